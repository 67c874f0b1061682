#include "pack/pack_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "decode/crc16.h"
#include "dos/dos_files.h"
#include "encode/encode_parse.h"
#include "encode/lh5_encode.h"
#include "host/host_beneath.h"

namespace glimo {
namespace {

// A section's matches reach this far into the bytes before it.
constexpr size_t kHistoryBytes = kLh5Window;
// Sections read but not yet written, per packing thread: enough that no
// thread waits for the reading, few enough that memory stays small. Threads
// beyond a few add little and cost memory.
constexpr size_t kJobsPerThread = 3;
constexpr uint64_t kLargestMember = 0xFFFFFFFFu;  // the sizes in a header have 32 bits

// One section of a file, with the bytes before it that its matches may reach.
struct Job {
  Job() : bytes(kHistoryBytes + kLh5SectionBytes) {}
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() {
    if (fd >= 0) close(fd);
  }

  size_t member = 0;
  bool first = false;
  bool last = false;
  int fd = -1;  // the last section of a file of several keeps it open, to read it again if stored
  std::vector<uint8_t> bytes;  // never shrinks, so that it is not cleared again for each use
  size_t begin = 0;            // the section is bytes[begin, end)
  size_t end = 0;
  BitOutput packed;
  bool done = false;
};

// The packing threads, and the sections in the order they are written.
class Pipeline {
 public:
  Pipeline(unsigned threads, Lh5Effort effort) : effort_(effort) {
    for (unsigned t = 0; t < threads; ++t) threads_.emplace_back([this] { Work(); });
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  ~Pipeline() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  std::unique_ptr<Job> FreeJob() {
    if (free_.empty()) return std::make_unique<Job>();
    std::unique_ptr<Job> job = std::move(free_.back());
    free_.pop_back();
    job->done = false;
    job->packed = BitOutput();
    return job;
  }

  void Submit(std::unique_ptr<Job> job) {
    {
      const std::lock_guard lock(mutex_);
      waiting_.push_back(job.get());
      inOrder_.push_back(std::move(job));
    }
    ready_.notify_one();
  }

  size_t InFlight() const { return inOrder_.size(); }

  bool FrontDone() {
    const std::lock_guard lock(mutex_);
    return !inOrder_.empty() && inOrder_.front()->done;
  }

  std::unique_ptr<Job> TakeFront() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return inOrder_.front()->done; });
    std::unique_ptr<Job> job = std::move(inOrder_.front());
    inOrder_.pop_front();
    return job;
  }

  void Recycle(std::unique_ptr<Job> job) {
    if (job->fd >= 0) close(job->fd);
    job->fd = -1;
    free_.push_back(std::move(job));
  }

 private:
  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
      if (stop_) return;
      Job* job = waiting_.front();
      waiting_.pop_front();
      lock.unlock();
      if (job->end > job->begin) {
        // The bytes end where the section ends, as they would for a member
        // packed whole: the same codes either way.
        job->packed = EncodeLh5Section(std::span<const uint8_t>(job->bytes.data(), job->end),
                                       job->begin, job->end, effort_);
      }
      lock.lock();
      job->done = true;
      finished_.notify_one();
    }
  }

  Lh5Effort effort_;
  std::mutex mutex_;
  std::condition_variable ready_;     // a section waits for a thread
  std::condition_variable finished_;  // a section is packed
  std::deque<Job*> waiting_;
  std::deque<std::unique_ptr<Job>> inOrder_;
  std::vector<std::unique_ptr<Job>> free_;
  std::vector<std::thread> threads_;
  bool stop_ = false;
};

// Reads up to size bytes, fewer only at the end of the file; -1 on an error.
ssize_t ReadUpTo(int fd, uint8_t* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(fd, buffer + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// Opens a file to add, and gives its time stamp. Without O_NONBLOCK,
// opening a pipe would wait for a writer; only regular files are read at
// all, since a device such as /dev/zero never ends.
class InputOpener {
 public:
  InputOpener() = default;
  InputOpener(const InputOpener&) = delete;
  InputOpener& operator=(const InputOpener&) = delete;
  ~InputOpener() {
    if (top_ >= 0) close(top_);
  }

  int Open(const FileToAdd& file, uint32_t& dosStamp, std::string& error) {
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = -1;
    if (file.walkedFrom == 0) {
      fd = open(file.path.c_str(), kFlags);
    } else if (OpenTop(file.path.substr(0, file.walkedFrom))) {
      fd = host::OpenBeneath(top_, SplitPath(file.path.substr(file.walkedFrom + 1)), kFlags);
    }
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
      error = std::string("cannot read: ") + std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
      error = "is a folder, not a file";
    } else if (!S_ISREG(info.st_mode)) {
      error = "is not a regular file (a device, a pipe or a socket), so it is not added";
    } else if (static_cast<uint64_t>(info.st_size) > kLargestMember) {
      error = "is larger than the 4 GiB a member can hold";
    } else {
      const dos::FileStamp stamp = dos::StampFromTime(info.st_mtim.tv_sec);
      dosStamp = stamp.time | (uint32_t{stamp.date} << 16);
      return fd;
    }
    if (fd >= 0) close(fd);
    return -1;
  }

 private:
  // The folder named on the command line, kept open for the files below it.
  bool OpenTop(const std::string& path) {
    if (top_ >= 0 && path == topPath_) return true;
    if (top_ >= 0) close(top_);
    topPath_ = path;
    top_ = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return top_ >= 0;
  }

  static std::vector<std::string> SplitPath(const std::string& relative) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= relative.size();) {
      const size_t slash = std::min(relative.find('/', at), relative.size());
      parts.push_back(relative.substr(at, slash - at));
      at = slash + 1;
    }
    return parts;
  }

  int top_ = -1;
  std::string topPath_;
};

// Writes the packed sections as members, in order.
class MemberWriter {
 public:
  MemberWriter(const std::vector<FileToAdd>& files, TemporaryArchive& out,
               std::vector<NewMember>& added, PackFailure& failure, const BeforeMemberFn& before)
      : files_(files), out_(out), added_(added), failure_(failure), before_(before) {}

  bool Write(Job& job) {
    NewMember& member = added_[job.member];
    if (job.first && before_) {
      std::string error;
      if (!before_(job.member, error)) {
        failure_ = {"", error};
        return false;
      }
    }
    if (job.first && job.last) return WriteWhole(job, member);
    if (job.first) {
      headerAt_ = out_.Size();
      if (!Put(MemberHeaderBytes(member))) return false;  // its sizes come at the end
      dataAt_ = out_.Size();
      bits_ = BitOutput();
    }
    bits_.Append(job.packed);
    const std::span<const uint8_t> whole = bits_.WholeBytes();
    if (!Put(whole.data(), whole.size())) return false;
    bits_.DropWholeBytes();
    if (!job.last) return true;
    if (!Put(bits_.Finish())) return false;
    const uint64_t packed = out_.Size() - dataAt_;
    if (packed >= member.unpackedSize) {
      if (!out_.CutTo(dataAt_)) return OutputFailed();
      if (!CopyStored(job, member)) return false;
    } else {
      member.packedSize = static_cast<uint32_t>(packed);
    }
    if (!out_.Overwrite(headerAt_, MemberHeaderBytes(member))) return OutputFailed();
    return true;
  }

 private:
  // A file of one section: all its bytes are at hand.
  bool WriteWhole(Job& job, NewMember& member) {
    const std::vector<uint8_t> bits = job.packed.Finish();
    const size_t size = job.end - job.begin;
    member.stored = bits.size() >= size;
    member.packedSize = static_cast<uint32_t>(member.stored ? size : bits.size());
    return Put(MemberHeaderBytes(member)) &&
           (member.stored ? Put(job.bytes.data() + job.begin, size) : Put(bits));
  }

  // A file of several sections that packing did not shrink is read again
  // and stored; its bytes must be the ones that were packed.
  bool CopyStored(Job& job, NewMember& member) {
    member.stored = true;
    member.packedSize = member.unpackedSize;
    uint16_t crc = 0;
    uint64_t size = 0;
    for (;;) {
      const ssize_t got =
          pread(job.fd, job.bytes.data(), job.bytes.size(), static_cast<off_t>(size));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return InputFailed(job, std::string("cannot read: ") + std::strerror(errno));
      if (got == 0 || size + static_cast<uint64_t>(got) > member.unpackedSize) break;
      crc = UpdateCrc16(crc, job.bytes.data(), static_cast<size_t>(got));
      if (!Put(job.bytes.data(), static_cast<size_t>(got))) return false;
      size += static_cast<uint64_t>(got);
    }
    if (size != member.unpackedSize || crc != member.crc) {
      return InputFailed(job, "changed while it was being added");
    }
    return true;
  }

  bool Put(const uint8_t* data, size_t size) { return out_.Write(data, size) || OutputFailed(); }
  bool Put(const std::vector<uint8_t>& data) { return Put(data.data(), data.size()); }

  bool OutputFailed() {
    failure_ = {"", out_.error()};
    return false;
  }
  bool InputFailed(const Job& job, const std::string& text) {
    failure_ = {files_[job.member].path, text};
    return false;
  }

  const std::vector<FileToAdd>& files_;
  TemporaryArchive& out_;
  std::vector<NewMember>& added_;
  PackFailure& failure_;
  const BeforeMemberFn& before_;
  uint64_t headerAt_ = 0;  // of the member of several sections being written
  uint64_t dataAt_ = 0;
  BitOutput bits_;
};

}  // namespace

bool PackFiles(const std::vector<FileToAdd>& files, TemporaryArchive& out,
               std::vector<NewMember>& added, PackFailure& failure, unsigned threads,
               Lh5Effort effort, const BeforeMemberFn& before) {
  if (threads == 0) threads = std::thread::hardware_concurrency();
  threads =
      std::clamp(threads, 1u, effort == Lh5Effort::kBest ? kMostBestPackThreads : kMostPackThreads);
  added.assign(files.size(), {});
  for (size_t m = 0; m < files.size(); ++m) added[m].name = files[m].name;

  Pipeline pipeline(threads, effort);
  MemberWriter writer(files, out, added, failure, before);
  InputOpener opener;
  // Writes what is packed, waiting while more than `most` sections are out.
  auto writeOut = [&](size_t most) {
    while (pipeline.InFlight() > most || pipeline.FrontDone()) {
      std::unique_ptr<Job> job = pipeline.TakeFront();
      if (!writer.Write(*job)) return false;
      pipeline.Recycle(std::move(job));
    }
    return true;
  };
  const size_t window = threads * kJobsPerThread;
  std::vector<uint8_t> history;
  for (size_t m = 0; m < files.size(); ++m) {
    std::string error;
    int fd = opener.Open(files[m], added[m].dosStamp, error);
    if (fd < 0) {
      failure = {files[m].path, error};
      return false;
    }
    uint16_t crc = 0;
    uint64_t size = 0;
    for (bool first = true;; first = false) {
      if (!writeOut(window - 1)) {
        close(fd);
        return false;
      }
      std::unique_ptr<Job> job = pipeline.FreeJob();
      job->member = m;
      job->first = first;
      job->begin = first ? 0 : history.size();
      std::copy(history.begin(), history.begin() + static_cast<long>(job->begin),
                job->bytes.data());
      const ssize_t got = ReadUpTo(fd, job->bytes.data() + job->begin, kLh5SectionBytes);
      if (got < 0 || size + static_cast<uint64_t>(got) > kLargestMember) {
        failure = {files[m].path, got < 0 ? std::string("cannot read: ") + std::strerror(errno)
                                          : "is larger than the 4 GiB a member can hold"};
        close(fd);
        return false;
      }
      job->end = job->begin + static_cast<size_t>(got);
      crc = UpdateCrc16(crc, job->bytes.data() + job->begin, static_cast<size_t>(got));
      size += static_cast<uint64_t>(got);
      job->last = static_cast<size_t>(got) < kLh5SectionBytes;
      if (job->last) {
        added[m].crc = crc;
        added[m].unpackedSize = static_cast<uint32_t>(size);
        if (first) {
          close(fd);
        } else {
          job->fd = fd;
        }
        pipeline.Submit(std::move(job));
        break;
      }
      history.assign(job->bytes.begin() + static_cast<long>(job->end - kHistoryBytes),
                     job->bytes.begin() + static_cast<long>(job->end));
      pipeline.Submit(std::move(job));
    }
  }
  return writeOut(0);
}

}  // namespace glimo
