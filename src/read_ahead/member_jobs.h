// Work on members done on several threads and taken back in the order it
// was given. The command hands over each member's work as it meets it;
// helper threads, each with its own reader of the archive, run the work in
// the order given, and the command takes every piece back, done, in that
// same order, so that what it then says comes out as on one thread. While
// it waits for the first piece, the command runs pieces nobody has started
// itself rather than sit idle.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lha_reader/member_reader.h"

namespace glimo {

class MemberJob {
 public:
  virtual ~MemberJob() = default;
  // Does the work, reading member data through `reader`; `commandThread`
  // when the command's own thread runs it.
  virtual void Run(ArchiveReader& reader, bool commandThread) = 0;
};

class MemberJobs {
 public:
  // `reader` is the command's own, open; `threads` run jobs, the command's
  // among them (at least 2; fewer help when no more can be had).
  MemberJobs(ArchiveReader& reader, unsigned threads);
  ~MemberJobs();
  MemberJobs(const MemberJobs&) = delete;
  MemberJobs& operator=(const MemberJobs&) = delete;

  // Puts `job` behind the others; `run` false when it has nothing left to
  // do and only waits for its turn to be taken back.
  void Add(std::unique_ptr<MemberJob> job, bool run);
  // The first job given and not taken yet, once it is done: with `wait`
  // the command waits for it (running jobs nobody has started meanwhile);
  // without, null when it is not done. Null when there is none.
  std::unique_ptr<MemberJob> TakeDone(bool wait);

  // The jobs given and not taken back yet, and how many of them there may
  // be before the command should take the first one back: each holds an
  // open file and what it says.
  size_t given() const { return order_.size(); }
  size_t most() const { return most_; }

 private:
  struct Slot {
    std::unique_ptr<MemberJob> job;
    bool done = false;
  };

  void Help(ArchiveReader& reader);

  ArchiveReader& reader_;
  std::vector<std::unique_ptr<ArchiveReader>> readers_;  // one for each helper
  std::vector<std::thread> threads_;
  size_t most_ = 0;
  std::deque<std::unique_ptr<Slot>> order_;  // the command's alone: every job not taken back

  std::mutex mutex_;
  std::condition_variable workCv_;  // helpers: a job to run, or the end
  std::condition_variable doneCv_;  // the command: a job done
  std::deque<Slot*> queued_;        // jobs nobody has started, in order
  unsigned idle_ = 0;               // helpers waiting for a job
  bool waiting_ = false;            // the command waits for a job to be done
  bool stopping_ = false;
};

}  // namespace glimo
