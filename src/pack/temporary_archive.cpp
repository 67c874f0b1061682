#include "pack/temporary_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "host/termination.h"

namespace glimo {
namespace {

// Writes leave in pieces this large; the buffer never grows beyond it.
constexpr size_t kBufferBytes = size_t{1} << 20;
// Names tried for the temporary archive before giving up: a folder would
// have to hold that many files of the form kvftemp-xxxxxx.$$$ already.
constexpr int kNameAttempts = 100;

bool WriteAllAt(int fd, const uint8_t* data, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t put = pwrite(fd, data, size, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    data += put;
    size -= static_cast<size_t>(put);
    offset += static_cast<uint64_t>(put);
  }
  return true;
}

// Reads exactly size bytes at offset; a file that ends first is an I/O error:
// it was cut short while it was being copied.
bool ReadAllAt(int fd, uint8_t* buffer, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t got = pread(fd, buffer, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    buffer += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace

TemporaryArchive::~TemporaryArchive() {
  if (named_) RemoveOwnName();
  if (fd_ >= 0) close(fd_);
}

bool TemporaryArchive::Fail(const std::string& what) {
  error_ = what + ": " + std::strerror(errno);
  return false;
}

// Removes the name this file was given, if it still leads to this file:
// never a file that someone else put there meanwhile.
void TemporaryArchive::RemoveOwnName() {
  named_ = false;
  if (partial_.marked()) {
    partial_.Discard();
    return;
  }
  struct stat mine;
  struct stat named;
  if (fstat(fd_, &mine) == 0 && fstatat(folder_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
    unlinkat(folder_, name_.c_str(), 0);
  }
}

std::string TemporaryArchive::Shown() const {
  return named_ ? shownFolder_ + "/" + name_ : "the temporary archive in " + shownFolder_;
}

bool TemporaryArchive::Create(int folder, const std::string& shownFolder) {
  folder_ = folder;
  shownFolder_ = shownFolder;
  fd_ = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    if (!TakeFreeName([this](const char* name) {
          fd_ = openat(folder_, name, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
          return fd_ >= 0;
        })) {
      return Fail("cannot create " + Shown());
    }
  }
  buffer_.reserve(kBufferBytes);
  return true;
}

// Tries the usual name and then unusual ones until `take` succeeds with one
// that no file or folder has. The name is only ever taken exclusively, so
// whatever is already in the folder under it stays as it is.
bool TemporaryArchive::TakeFreeName(const std::function<bool(const char*)>& take) {
  // A signal waits while a name is taken and marked, or the file would
  // stay under it.
  const host::TerminatingSignalsHeld held;
  std::random_device random;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = kTemporaryArchiveName;
    if (attempt > 0) {
      static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
      std::string unusual = "kvftemp-";
      for (int i = 0; i < 6; ++i) unusual += kLetters[random() % (sizeof kLetters - 1)];
      name = unusual + ".$$$";
    }
    if (take(name.c_str())) {
      name_ = name;
      named_ = true;
      partial_.Mark(folder_, name_.c_str(), fd_);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool TemporaryArchive::Flush() {
  if (buffer_.empty()) return true;
  if (!WriteAllAt(fd_, buffer_.data(), buffer_.size(), flushed_)) {
    return Fail("cannot write " + Shown());
  }
  flushed_ += buffer_.size();
  buffer_.clear();
  return true;
}

bool TemporaryArchive::Write(const uint8_t* data, size_t size) {
  if (buffer_.size() + size > kBufferBytes && !Flush()) return false;
  if (size >= kBufferBytes) {
    if (!WriteAllAt(fd_, data, size, flushed_)) return Fail("cannot write " + Shown());
    flushed_ += size;
    return true;
  }
  buffer_.insert(buffer_.end(), data, data + size);
  return true;
}

bool TemporaryArchive::Overwrite(uint64_t offset, const std::vector<uint8_t>& data) {
  if (offset >= flushed_) {
    std::copy(data.begin(), data.end(), buffer_.begin() + static_cast<long>(offset - flushed_));
    return true;
  }
  if (!Flush()) return false;
  if (!WriteAllAt(fd_, data.data(), data.size(), offset)) {
    return Fail("cannot write " + Shown());
  }
  return true;
}

bool TemporaryArchive::CutTo(uint64_t size) {
  if (size >= flushed_) {
    buffer_.resize(static_cast<size_t>(size - flushed_));
    return true;
  }
  buffer_.clear();
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return Fail("cannot write " + Shown());
  flushed_ = size;
  return true;
}

// The kernel copies without the data passing through the process where it
// can (and shares the blocks where the file system allows); elsewhere the
// bytes go through a buffer.
bool TemporaryArchive::CopyFrom(int fd, uint64_t offset, uint64_t size) {
  if (!Flush()) return false;
  loff_t in = static_cast<loff_t>(offset);
  loff_t out = static_cast<loff_t>(flushed_);
  uint64_t left = size;
  errno = 0;
  while (left > 0) {
    const ssize_t moved = copy_file_range(fd, &in, fd_, &out, left, 0);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) break;
    left -= static_cast<uint64_t>(moved);
  }
  flushed_ += size - left;
  if (left == 0) return true;
  if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
      errno != EBADF && errno != ETXTBSY && errno != 0) {
    return Fail(errno == ENOSPC || errno == EFBIG || errno == EDQUOT ? "cannot write " + Shown()
                                                                     : "cannot read");
  }
  std::vector<uint8_t> piece(std::min<uint64_t>(left, kBufferBytes));
  for (uint64_t at = static_cast<uint64_t>(in); left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
    errno = 0;
    if (!ReadAllAt(fd, piece.data(), n, at)) return Fail("cannot read");
    if (!WriteAllAt(fd_, piece.data(), n, flushed_)) return Fail("cannot write " + Shown());
    at += n;
    flushed_ += n;
    left -= n;
  }
  return true;
}

bool TemporaryArchive::GiveName() {
  if (named_) return true;
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  // Linking by descriptor needs a privilege that the path through /proc does not.
  const bool named = TakeFreeName([&](const char* name) {
    if (linkat(fd_, "", folder_, name, AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    return linkat(AT_FDCWD, self.c_str(), folder_, name, AT_SYMLINK_FOLLOW) == 0;
  });
  return named || Fail("cannot name " + Shown());
}

bool TemporaryArchive::Replace(const std::string& name, int mode) {
  if (!Flush()) return false;
  if (mode >= 0) fchmod(fd_, static_cast<mode_t>(mode));
  if (fsync(fd_) != 0) return Fail("cannot write " + Shown());
  if (!GiveName()) return false;
  if (renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) {
    return Fail("cannot replace the archive");
  }
  named_ = false;  // it is the archive now
  partial_.Keep();
  fsync(folder_);
  return true;
}

}  // namespace glimo
