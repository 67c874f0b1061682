/*
 * Runs member jobs on helper threads, each reading through its own reader of the same archive, and
 * gives them back in the order they were added. Add records every job in order_ but queues only
 * those to run; TakeDone returns the oldest once done, and while it waits it runs queued jobs on
 * the command's reader instead of idling. queued_ points into slots that order_ owns, and done
 * flags change only under the mutex.
 */
#include "read_ahead/member_jobs.h"

#include <system_error>
#include <utility>

#include "host/termination.h"

namespace glimo {

MemberJobs::MemberJobs(ArchiveReader& reader, unsigned threads) : reader_(reader) {
  // Starts at 1 because the command's thread counts among `threads`; the first reader that cannot
  // be opened ends the helpers there.
  for (unsigned i = 1; i < threads; ++i) {
    auto helper = std::make_unique<ArchiveReader>();
    if (!helper->OpenSame(reader_)) break;
    readers_.push_back(std::move(helper));
  }
  // The signals that end the program reach the command's thread only: its
  // handler removes the files being written on every thread. A fault in
  // reading the mapped archive stays with the thread that reads. Threads
  // start with the mask of the thread that makes them.
  {
    const host::TerminatingSignalsHeld held;
    for (const std::unique_ptr<ArchiveReader>& helper : readers_) {
      try {
        threads_.emplace_back([this, &helper] { Help(*helper); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  most_ = 2 * (threads_.size() + 1);
}

MemberJobs::~MemberJobs() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workCv_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void MemberJobs::Add(std::unique_ptr<MemberJob> job, bool run) {
  auto slot = std::make_unique<Slot>();
  slot->job = std::move(job);
  // Without helpers the job runs here at once; a job not to run is stored already done, so
  // TakeDone still returns it in order.
  if (run && threads_.empty()) {
    slot->job->Run(reader_, true);
    run = false;
  }
  if (!run) {
    slot->done = true;
    order_.push_back(std::move(slot));
    return;
  }
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queued_.push_back(slot.get());
    // Only an idle helper needs waking; a busy one finds the slot when it next checks the queue.
    wake = idle_ > 0;
  }
  order_.push_back(std::move(slot));
  if (wake) workCv_.notify_one();
}

std::unique_ptr<MemberJob> MemberJobs::TakeDone(bool wait) {
  if (order_.empty()) return nullptr;
  Slot& first = *order_.front();
  {
    std::unique_lock lock(mutex_);
    while (!first.done) {
      if (!wait) return nullptr;
      // Rather than block, the command runs the next queued job itself.
      if (!queued_.empty()) {
        Slot* mine = queued_.front();
        queued_.pop_front();
        lock.unlock();
        mine->job->Run(reader_, true);
        lock.lock();
        mine->done = true;
        continue;
      }
      waiting_ = true;
      doneCv_.wait(lock);
      waiting_ = false;
    }
  }
  std::unique_ptr<MemberJob> job = std::move(first.job);
  order_.pop_front();
  return job;
}

void MemberJobs::Help(ArchiveReader& reader) {
  host::NoteTerminatingSignalsBlocked();
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    workCv_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    --idle_;
    if (stopping_) return;
    Slot* slot = queued_.front();
    queued_.pop_front();
    lock.unlock();
    slot->job->Run(reader, false);
    lock.lock();
    slot->done = true;
    if (waiting_) doneCv_.notify_one();
  }
}

}  // namespace glimo
