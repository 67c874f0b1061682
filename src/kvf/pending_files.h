// Small extracted files made on a thread of their own. Creating, writing,
// stamping and closing a file costs the kernel more than decoding a small
// member; the command decodes each member in archive order and hands its
// whole data over, and a writer thread makes the files in the same order,
// with the same calls the command would have made, so that the tree comes
// out the same. The command takes the outcomes back in order too, and says
// what it would have said on one thread, once each file is complete.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace glimo::kvf {

// The most files waiting at once, and the most data each may bring: the
// window holds at most 4 MiB.
inline constexpr size_t kPendingFiles = 16;
inline constexpr uint64_t kPendingFileData = uint64_t{256} << 10;

// What became of a member handed to the writer.
enum class PendingResult { kExtracted, kFailed, kUnsupported };

class PendingFiles {
 public:
  // A member to write as `file` in `folder` (held open by the caller until
  // it is reported), with its data decoded, or with why its data is not to
  // be written (`notWritten`, after the file has been created and removed
  // again, as the command does on its own).
  struct Work {
    int folder = -1;
    std::string file;
    std::vector<uint8_t> data;
    std::optional<std::time_t> stamp;
    std::optional<mode_t> mode;
    std::string name;  // what messages call it
    std::string notWritten;
    PendingResult notWrittenAs = PendingResult::kFailed;
  };
  // Told, in order, each member's name, what became of it and why.
  using Report =
      std::function<void(const std::string& name, PendingResult result, const std::string& why)>;

  explicit PendingFiles(Report report);
  ~PendingFiles();
  PendingFiles(const PendingFiles&) = delete;
  PendingFiles& operator=(const PendingFiles&) = delete;

  // Queues `work`; when the window is full, first waits for the oldest
  // members and reports them.
  void Add(Work work);
  // Waits for every queued member and reports each.
  void Drain();

 private:
  struct Slot {
    Work work;
    PendingResult result = PendingResult::kExtracted;
    std::string why;
  };

  void Run();
  // Waits until the first `least` queued members are done, then reports
  // every member done.
  void ReportDone(size_t least);

  Report report_;
  std::mutex mutex_;
  std::condition_variable workCv_;           // the writer: a member to write, or the end
  std::condition_variable doneCv_;           // the command: the oldest member done
  std::deque<std::shared_ptr<Slot>> slots_;  // in archive order
  size_t next_ = 0;    // the first the writer has not done: those before it are
  size_t wanted_ = 0;  // how many done the command waits for (0: it does not)
  bool idle_ = false;  // the writer waits for work
  bool stopping_ = false;
  size_t queued_ = 0;  // the command's own count of slots_
  std::thread thread_;
};

}  // namespace glimo::kvf
