#include "kvf/pending_files.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "host/partial_file.h"
#include "kvf/extract_target.h"
#include "kvf/printable.h"

namespace glimo::kvf {
namespace {

// What the command does with a member's file on its own thread.
PendingResult Write(PendingFiles::Work& work, std::string* why) {
  MemberFile file;
  if (!host::BeginCreating()) {
    // The program is ending: the thread that ends it exits in a moment.
    for (;;) pause();
  }
  const bool created = file.Create(work.folder, work.file, why);
  host::EndCreating();
  if (!created) {
    *why = Printable(*why);
    return PendingResult::kFailed;
  }
  if (!work.notWritten.empty()) {
    file.Abandon();
    *why = work.notWritten;
    return work.notWrittenAs;
  }
  if (!file.Write(work.data.data(), work.data.size())) {
    *why = std::string("not written: ") + std::strerror(file.error());
    return PendingResult::kFailed;
  }
  if (!file.Finish(work.stamp, work.mode, why)) {
    *why = Printable(*why);
    return PendingResult::kFailed;
  }
  return PendingResult::kExtracted;
}

}  // namespace

PendingFiles::PendingFiles(Report report) : report_(std::move(report)) {
  // The writer never runs a signal's handler, which then need not wait for
  // itself (see BeginCreating); faults of its own stay its own.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  for (const int fault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL}) sigdelset(&all, fault);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  thread_ = std::thread([this] { Run(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

PendingFiles::~PendingFiles() {
  // What was queued is written all the same; nobody is told any more.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workCv_.notify_all();
  thread_.join();
}

void PendingFiles::Add(Work work) {
  // A full window waits for half of it, so that the threads wake each
  // other a few times a window rather than for every file.
  if (queued_ >= kPendingFiles) ReportDone(kPendingFiles / 2);
  auto slot = std::make_shared<Slot>();
  slot->work = std::move(work);
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.push_back(std::move(slot));
    wake = idle_;
  }
  ++queued_;
  if (wake) workCv_.notify_one();
}

void PendingFiles::Drain() {
  while (queued_ > 0) ReportDone(queued_);
}

void PendingFiles::ReportDone(size_t least) {
  std::vector<std::shared_ptr<Slot>> done;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    wanted_ = least;
    doneCv_.wait(lock, [this, least] { return next_ >= least; });
    wanted_ = 0;
    done.assign(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(next_));
    slots_.erase(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(next_));
    next_ = 0;
  }
  queued_ -= done.size();
  for (const std::shared_ptr<Slot>& slot : done) report_(slot->work.name, slot->result, slot->why);
}

void PendingFiles::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    idle_ = true;
    workCv_.wait(lock, [this] { return stopping_ || next_ < slots_.size(); });
    idle_ = false;
    // Stopping, the writer still writes what was queued.
    if (next_ >= slots_.size()) return;
    std::shared_ptr<Slot> slot = slots_[next_];
    lock.unlock();
    slot->result = Write(slot->work, &slot->why);
    slot->work.data = {};
    lock.lock();
    ++next_;
    if (wanted_ > 0 && next_ >= wanted_) doneCv_.notify_one();
  }
}

}  // namespace glimo::kvf
