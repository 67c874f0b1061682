#include "read_ahead/decode_ahead.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "host/termination.h"

namespace glimo {
namespace {

// The signals that end the program reach the command's thread only, as
// they did before there were others: its handler removes the file being
// written, which only that thread creates.
sigset_t TerminatingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : host::kTerminatingSignals) sigaddset(&set, signal);
  return set;
}

// The scanner's header and the command's are read from the same bytes; a
// file changed between the two readings must not give the command data
// decoded for another member.
bool SameMember(const MemberEntry& a, const MemberEntry& b) {
  return a.headerOffset == b.headerOffset && a.dataOffset == b.dataOffset &&
         a.header.packedSize == b.header.packedSize &&
         a.header.unpackedSize == b.header.unpackedSize && a.header.crc == b.header.crc &&
         a.header.hasCrc == b.header.hasCrc &&
         std::memcmp(a.header.method, b.header.method, sizeof a.header.method) == 0;
}

}  // namespace

DecodeAhead::DecodeAhead(ArchiveReader& reader, unsigned threads, MemberWanted wanted)
    : reader_(reader), wanted_(std::move(wanted)) {
  if (threads >= 2) Start(threads);
}

DecodeAhead::~DecodeAhead() { Stop(); }

// Each thread reads through its own reader of the same open file. Where
// that or a thread cannot be had, fewer decode; with none, the command's
// thread does it all.
void DecodeAhead::Start(unsigned threads) {
  for (unsigned i = 0; i <= threads; ++i) {
    auto reader = std::make_unique<ArchiveReader>();
    if (!reader->OpenSame(reader_)) break;
    readers_.push_back(std::move(reader));
  }
  if (readers_.size() < 2) {
    readers_.clear();
    return;
  }
  mostPending_ = 4 * readers_.size() + 4;
  const sigset_t terminating = TerminatingSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &terminating, &previous);
  try {
    threads_.emplace_back([this] { Scan(*readers_[0]); });
    for (size_t i = 1; i < readers_.size(); ++i) {
      threads_.emplace_back([this, i] { Decode(*readers_[i]); });
    }
  } catch (const std::system_error&) {
    // With the scanner and at least one decoder it works; otherwise the
    // scanner alone would wait for ever.
    if (threads_.size() < 2) Stop();
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void DecodeAhead::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const JobPtr& job : pending_) job->dropped = true;
  }
  jobCv_.notify_all();
  roomCv_.notify_all();
  scanCv_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  readers_.clear();
}

// Reads the headers in order, as the command's reader does, and queues the
// members the command will want, never more than mostPending_ of them.
void DecodeAhead::Scan(ArchiveReader& reader) {
  MemberEntry entry;
  while (reader.Next(entry) == HeaderStatus::kRead) {
    const bool wanted = wanted_(entry);
    {
      std::unique_lock lock(mutex_);
      if (wanted) {
        scanCv_.wait(lock, [this] { return stopping_ || pending_.size() < mostPending_; });
        if (stopping_) return;
        auto job = std::make_shared<Job>();
        job->entry = entry;
        pending_.push_back(job);
        queued_.push_back(std::move(job));
        jobCv_.notify_one();
      }
      scanned_ = reader.Offset();
      if (stopping_) return;
    }
    takeCv_.notify_one();
  }
  {
    std::lock_guard lock(mutex_);
    scanEnded_ = true;
  }
  takeCv_.notify_one();
}

void DecodeAhead::Decode(ArchiveReader& reader) {
  for (;;) {
    JobPtr job;
    {
      std::unique_lock lock(mutex_);
      jobCv_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
      if (stopping_) return;
      job = std::move(queued_.front());
      queued_.pop_front();
      if (job->dropped) continue;
    }
    const MemberOutcome outcome = reader.ReadData(
        job->entry, [this, &job](const uint8_t* data, size_t size) { return Keep(*job, data, size); });
    {
      std::lock_guard lock(mutex_);
      job->outcome = outcome;
      job->done = true;
    }
    takeCv_.notify_one();
  }
}

bool DecodeAhead::HasRoom(const Job& job) const {
  return job.taken ? job.ready.size() < kAheadTakenChunks : chunksOut_ < kAheadBudgetChunks;
}

uint8_t* DecodeAhead::TakeChunk() {
  ++chunksOut_;
  if (!free_.empty()) {
    uint8_t* chunk = free_.back();
    free_.pop_back();
    return chunk;
  }
  chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(kAheadChunkSize));
  return chunks_.back().get();
}

void DecodeAhead::GiveBack(uint8_t* chunk) {
  free_.push_back(chunk);
  --chunksOut_;
}

// The decoder's sink: keeps a copy of the piece, a chunk at a time; false
// when the member has been dropped.
bool DecodeAhead::Keep(Job& job, const uint8_t* data, size_t size) {
  while (size > 0) {
    uint8_t* chunk = nullptr;
    {
      std::unique_lock lock(mutex_);
      roomCv_.wait(lock, [this, &job] { return job.dropped || HasRoom(job); });
      if (job.dropped) return false;
      chunk = TakeChunk();
    }
    const size_t part = std::min(size, kAheadChunkSize);
    std::memcpy(chunk, data, part);
    bool taken = false;
    {
      std::lock_guard lock(mutex_);
      if (job.dropped) {
        GiveBack(chunk);
        return false;
      }
      job.ready.push_back({chunk, part});
      taken = job.taken;
    }
    if (taken) takeCv_.notify_one();
    data += part;
    size -= part;
  }
  return true;
}

// With the lock held: the member will not be taken; its data goes.
void DecodeAhead::Drop(Job& job) {
  job.dropped = true;
  for (const Chunk& chunk : job.ready) GiveBack(chunk.bytes);
  job.ready.clear();
  roomCv_.notify_all();
}

// With the lock held: the member at the front is done with.
void DecodeAhead::PopTaken() {
  pending_.pop_front();
  scanCv_.notify_one();
}

// The member `entry` among those queued; none when the scanner passed it
// over (or the threads are not running). Members before it are dropped.
DecodeAhead::JobPtr DecodeAhead::Find(const MemberEntry& entry) {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!pending_.empty() && pending_.front()->entry.headerOffset < entry.headerOffset) {
      Drop(*pending_.front());
      PopTaken();
    }
    if (!pending_.empty()) {
      if (pending_.front()->entry.headerOffset != entry.headerOffset) return nullptr;
      if (!SameMember(pending_.front()->entry, entry)) {
        Drop(*pending_.front());
        PopTaken();
        return nullptr;
      }
      JobPtr job = pending_.front();
      job->taken = true;
      roomCv_.notify_all();
      return job;
    }
    if (stopping_ || scanEnded_ || scanned_ > entry.headerOffset) return nullptr;
    takeCv_.wait(lock);
  }
}

MemberOutcome DecodeAhead::Take(Job& job, const DataSink& sink) {
  for (;;) {
    Chunk chunk;
    {
      std::unique_lock lock(mutex_);
      takeCv_.wait(lock, [&job] { return !job.ready.empty() || job.done; });
      if (job.ready.empty()) {
        const MemberOutcome outcome = job.outcome;
        PopTaken();
        return outcome;
      }
      chunk = job.ready.front();
      job.ready.pop_front();
    }
    const bool more = sink(chunk.bytes, chunk.size);
    std::lock_guard lock(mutex_);
    GiveBack(chunk.bytes);
    roomCv_.notify_all();
    if (!more) {
      Drop(job);
      PopTaken();
      MemberOutcome stopped;
      stopped.result = MemberResult::kStopped;
      return stopped;
    }
  }
}

MemberOutcome DecodeAhead::ReadData(const MemberEntry& entry, const DataSink& sink) {
  const JobPtr job = threads_.empty() ? nullptr : Find(entry);
  if (job == nullptr) return reader_.ReadData(entry, sink);
  return Take(*job, sink);
}

}  // namespace glimo
