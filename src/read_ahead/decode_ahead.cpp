#include "read_ahead/decode_ahead.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "host/termination.h"
#include "read_ahead/job_count.h"

namespace glimo {
namespace {

// The ahead reader's header and the command's are read from the same
// bytes; a file changed between the two readings must not give the command
// data decoded for another member.
bool SameMember(const MemberEntry& a, const MemberEntry& b) {
  return a.headerOffset == b.headerOffset && a.dataOffset == b.dataOffset &&
         a.header.packedSize == b.header.packedSize &&
         a.header.unpackedSize == b.header.unpackedSize && a.header.crc == b.header.crc &&
         a.header.hasCrc == b.header.hasCrc &&
         std::memcmp(a.header.method, b.header.method, sizeof a.header.method) == 0;
}

// The most chunks a member's data can take: pieces end at window and
// mapping boundaries, and each starts a chunk.
uint64_t MostChunks(const MemberEntry& entry) {
  const uint64_t size = entry.header.unpackedSize;
  return size / kAheadChunkSize + size / kReaderMapSize + 2;
}

// The chunks there may be at once: the budget, the member being taken past
// it, and two being filled by each thread (the reader's window and the
// next one, while the window's last bytes are copied into it).
constexpr size_t kPoolChunks =
    kAheadBudgetChunks + kAheadTakenChunks + 2 * kMostDecodingThreads + 1;
// Chunks lent to a reader as its window have room in front of them for the
// decoder's history and slack after them for its whole-word copies; a
// cache line keeps the next chunk aligned.
constexpr size_t kChunkFront = kLentWindowFront;
constexpr size_t kChunkStride = kChunkFront + kAheadChunkSize + 64;
static_assert(kChunkStride - kChunkFront - kAheadChunkSize >= kWindowSlack);
constexpr size_t kPoolSize = kPoolChunks * kChunkStride;
constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

DecodeAhead::DecodeAhead(ArchiveReader& reader, unsigned threads, MemberWanted wanted,
                         AheadData data)
    : reader_(reader),
      wanted_(std::move(wanted)),
      keepBytes_(data == AheadData::kBytes),
      helpers_(threads >= 2 ? threads - 1 : 0) {
  mostPending_ = 8 * (helpers_ + 1) + 8;
}

DecodeAhead::~DecodeAhead() {
  Stop();
  if (poolMap_ != nullptr) munmap(poolMap_, kPoolSize + kHugePage);
}

// The chunks come from one reserved stretch of memory that the kernel may
// back with huge pages: filling 32 MiB a page at a time would cost more
// than a tenth of the decoding. Memory is only used as chunks are.
void DecodeAhead::ReservePool() {
  void* map = mmap(nullptr, kPoolSize + kHugePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) return;
  poolMap_ = map;
  const auto at = reinterpret_cast<uintptr_t>(map);
  pool_ = reinterpret_cast<uint8_t*>((at + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1));
  // The first few chunks, all that small members take, stay in small
  // pages, which keeps the memory of a run of them small.
#ifdef MADV_HUGEPAGE
  madvise(pool_ + kHugePage, kPoolSize - kHugePage, MADV_HUGEPAGE);
#endif
}

// The reader of the headers ahead, on the command's first member; false
// (and nobody helps) when it cannot be had.
bool DecodeAhead::OpenScanner() {
  scanner_ = std::make_unique<ArchiveReader>();
  if (scanner_->OpenSame(reader_)) return true;
  scanner_.reset();
  helpers_ = 0;
  return false;
}

// The helpers start when the headers ahead first show a member for them,
// so that an archive of one member (or of members too small to hand
// over) costs no threads, readers or pool. Each helper reads through its
// own reader of the same open file. Where that or a thread cannot be had,
// fewer help; with none, the command decodes every member itself as it
// comes to it.
void DecodeAhead::StartHelpers() {
  started_ = true;
  for (unsigned i = 0; i < helpers_; ++i) {
    auto reader = std::make_unique<ArchiveReader>();
    if (!reader->OpenSame(reader_)) break;
    readers_.push_back(std::move(reader));
  }
  if (keepBytes_ && !readers_.empty()) ReservePool();
  // The signals that end the program reach the command's thread only, as
  // they did before there were others: its handler removes the file being
  // written, which only that thread creates. Threads start with the mask
  // of the thread that makes them.
  const host::TerminatingSignalsHeld held;
  for (const std::unique_ptr<ArchiveReader>& reader : readers_) {
    try {
      threads_.emplace_back([this, &reader] { Help(*reader); });
    } catch (const std::system_error&) {
      break;
    }
  }
  if (threads_.empty()) helpers_ = 0;
}

void DecodeAhead::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const JobPtr& job : pending_) Drop(*job);
  }
  jobCv_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

// Reads the headers ahead of the command's reader, through the header at
// `through` at least, and queues the members the command will want. Once
// half of mostPending_ have been taken it fills the queue up again, so that
// helpers are woken for several members at a time, not one by one.
void DecodeAhead::ScanAhead(uint64_t through) {
  if (scanEnded_ || (scanned_ > through && pending_.size() > mostPending_ / 2)) return;
  MemberEntry entry;
  bool queued = false;
  while (!scanEnded_ && (scanned_ <= through || pending_.size() < mostPending_)) {
    if (scanner_->Next(entry) != HeaderStatus::kRead) {
      scanEnded_ = true;
      break;
    }
    scanned_ = scanner_->Offset();
    if (entry.header.packedSize < kLeastAheadSize || !wanted_(entry)) continue;
    auto job = std::make_shared<Job>();
    job->entry = entry;
    pending_.push_back(job);
    // The member the command asks for now is the command's to decode: a
    // helper woken for it would only make the command wait.
    if (entry.headerOffset == through) {
      job->started = true;
      job->claimed = true;
      continue;
    }
    std::lock_guard lock(mutex_);
    DropStarted();
    queued_.push_back(std::move(job));
    queued = true;
  }
  if (!queued) return;
  if (!started_) StartHelpers();
  jobCv_.notify_all();
}

void DecodeAhead::Help(ArchiveReader& reader) {
  for (;;) {
    JobPtr job;
    {
      std::unique_lock lock(mutex_);
      jobCv_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
      if (stopping_) return;
      job = std::move(queued_.front());
      queued_.pop_front();
      if (job->started || job->dropped) continue;
      job->started = true;
    }
    DecodeInto(reader, *job, true);
  }
}

// Decodes the member into chunks; `wait` for room in the budget, or (the
// command, which must never wait on itself) go on regardless.
void DecodeAhead::DecodeInto(ArchiveReader& reader, Job& job, bool wait) {
  MemberOutcome outcome;
  if (keepBytes_) {
    Filler filler(*this, job, wait);
    outcome = reader.ReadData(
        job.entry, [&filler](const uint8_t* data, size_t size) { return filler.Keep(data, size); },
        &filler);
  } else {
    outcome = reader.ReadData(
        job.entry, [this, &job](const uint8_t*, size_t size) { return Count(job, size); });
  }
  bool taken = false;
  {
    std::lock_guard lock(mutex_);
    job.outcome = outcome;
    job.done = true;
    taken = job.taken;
    if (!wait) reserved_ = 0;
  }
  if (taken) takeCv_.notify_one();
  if (!wait) roomCv_.notify_all();
}

bool DecodeAhead::HasRoom(const Job& job) const {
  return chunksOut_ + reserved_ < kAheadBudgetChunks ||
         (job.taken && job.ready.size() < kAheadTakenChunks);
}

uint8_t* DecodeAhead::TakeChunk() {
  ++chunksOut_;
  if (!free_.empty()) {
    uint8_t* chunk = free_.back();
    free_.pop_back();
    return chunk;
  }
  if (pool_ != nullptr && poolUsed_ < kPoolChunks) {
    return pool_ + kChunkStride * poolUsed_++ + kChunkFront;
  }
  chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(kChunkStride));
  return chunks_.back().get() + kChunkFront;
}

void DecodeAhead::GiveBack(uint8_t* chunk) {
  if (chunk == nullptr) return;  // a count of bytes not kept
  free_.push_back(chunk);
  --chunksOut_;
}

// A chunk for the member's data, once the budget has room for it (`wait`)
// or at once (the command, which must never wait on itself); null when the
// member has been dropped.
uint8_t* DecodeAhead::NewChunk(Job& job, bool wait) {
  std::unique_lock lock(mutex_);
  if (wait) roomCv_.wait(lock, [this, &job] { return job.dropped || HasRoom(job); });
  if (job.dropped) return nullptr;
  if (!wait && reserved_ > 0) --reserved_;
  return TakeChunk();
}

// Hands the first `size` bytes of `chunk` over to the member's data; false
// (the chunk back in the pool) when the member has been dropped.
bool DecodeAhead::Hand(Job& job, uint8_t* chunk, size_t size) {
  bool taken = false;
  {
    std::lock_guard lock(mutex_);
    if (job.dropped) {
      GiveBack(chunk);
      roomCv_.notify_all();
      return false;
    }
    job.ready.push_back({chunk, size});
    taken = job.taken;
  }
  if (taken) takeCv_.notify_one();
  return true;
}

void DecodeAhead::Return(uint8_t* chunk) {
  {
    std::lock_guard lock(mutex_);
    GiveBack(chunk);
  }
  roomCv_.notify_all();
}

// Keeps a copy of a piece the reader decoded into its own window, a chunk
// at a time; false when the member has been dropped.
bool DecodeAhead::Keep(Job& job, const uint8_t* data, size_t size, bool wait) {
  while (size > 0) {
    uint8_t* chunk = NewChunk(job, wait);
    if (chunk == nullptr) return false;
    const size_t part = std::min(size, kAheadChunkSize);
    std::memcpy(chunk, data, part);
    if (!Hand(job, chunk, part)) return false;
    data += part;
    size -= part;
  }
  return true;
}

DecodeAhead::Filler::Filler(DecodeAhead& ahead, Job& job, bool wait)
    : ahead_(ahead), job_(job), wait_(wait) {}

// The chunks lent and not handed over: the member failed or was dropped.
DecodeAhead::Filler::~Filler() {
  for (size_t i = 0; i < lentCount_; ++i) ahead_.Return(lent_[i]);
}

uint8_t* DecodeAhead::Filler::LendWindow() {
  if (lentCount_ == std::size(lent_)) return nullptr;  // the reader lends no more
  uint8_t* chunk = ahead_.NewChunk(job_, wait_);
  if (chunk != nullptr) lent_[lentCount_++] = chunk;
  return chunk;
}

// The reader's sink: a piece in the chunk lent first is handed over as it
// is; any other is copied.
bool DecodeAhead::Filler::Keep(const uint8_t* data, size_t size) {
  if (lentCount_ == 0 || data != lent_[0]) return ahead_.Keep(job_, data, size, wait_);
  uint8_t* chunk = lent_[0];
  std::copy(lent_ + 1, lent_ + lentCount_, lent_);
  --lentCount_;
  return ahead_.Hand(job_, chunk, size);
}

// The sink of a member whose bytes are not kept: its pieces' sizes only,
// added up while the command has not taken them.
bool DecodeAhead::Count(Job& job, size_t size) {
  bool taken = false;
  {
    std::lock_guard lock(mutex_);
    if (job.dropped) return false;
    if (!job.ready.empty()) {
      job.ready.back().size += size;
    } else {
      job.ready.push_back({nullptr, size});
    }
    taken = job.taken;
  }
  if (taken) takeCv_.notify_one();
  return true;
}

// With the lock held: the member will not be taken; its data goes.
void DecodeAhead::Drop(Job& job) {
  job.dropped = true;
  for (const Chunk& chunk : job.ready) GiveBack(chunk.bytes);
  job.ready.clear();
  roomCv_.notify_all();
}

// The member `entry` among those queued; none when it was passed over (or
// nobody helps). Members before it are dropped.
DecodeAhead::JobPtr DecodeAhead::Find(const MemberEntry& entry) {
  std::lock_guard lock(mutex_);
  while (!pending_.empty() && pending_.front()->entry.headerOffset < entry.headerOffset) {
    Drop(*pending_.front());
    pending_.pop_front();
  }
  if (pending_.empty() || pending_.front()->entry.headerOffset != entry.headerOffset) {
    return nullptr;
  }
  JobPtr job = pending_.front();
  if (!SameMember(job->entry, entry)) {
    Drop(*job);
    pending_.pop_front();
    return nullptr;
  }
  job->taken = true;
  roomCv_.notify_all();
  return job;
}

// With the lock held: forgets the members at the queue's front that the
// command has started or dropped, so that the queue holds no more than the
// members that wait.
void DecodeAhead::DropStarted() {
  while (!queued_.empty() && (queued_.front()->started || queued_.front()->dropped)) {
    queued_.pop_front();
  }
}

// With the lock held: the first member nobody has started, if all its data
// fits in the budget: taken off the queue, with room kept for it.
DecodeAhead::JobPtr DecodeAhead::StartQueued() {
  DropStarted();
  if (queued_.empty()) return nullptr;
  const uint64_t most = keepBytes_ ? MostChunks(queued_.front()->entry) : 0;
  if (chunksOut_ + most > kAheadBudgetChunks) return nullptr;
  reserved_ = most;  // which the helpers leave to the command
  JobPtr job = std::move(queued_.front());
  queued_.pop_front();
  job->started = true;
  return job;
}

// Hands the member's data to `sink` as a helper decodes it. While the
// helper is behind, the command decodes a later member into memory rather
// than wait.
MemberOutcome DecodeAhead::Take(Job& job, const DataSink& sink) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!job.ready.empty()) {
      const Chunk chunk = job.ready.front();
      job.ready.pop_front();
      lock.unlock();
      const bool more = sink(chunk.bytes, chunk.size);
      lock.lock();
      GiveBack(chunk.bytes);
      roomCv_.notify_all();
      if (more) continue;
      Drop(job);
      MemberOutcome stopped;
      stopped.result = MemberResult::kStopped;
      return stopped;
    }
    if (job.done) return job.outcome;
    if (const JobPtr later = StartQueued()) {
      lock.unlock();
      DecodeInto(reader_, *later, false);
      lock.lock();
      continue;
    }
    takeCv_.wait(lock);
  }
}

MemberOutcome DecodeAhead::ReadData(const MemberEntry& entry, const DataSink& sink) {
  if (helpers_ == 0 || (!scanner_ && !OpenScanner())) return reader_.ReadData(entry, sink);
  ScanAhead(entry.headerOffset);
  const JobPtr job = Find(entry);
  if (job == nullptr) return reader_.ReadData(entry, sink);
  bool mine = job->claimed;
  if (!mine) {
    std::lock_guard lock(mutex_);
    mine = !job->started;
    job->started = true;
  }
  // Nobody has started it: decoded here, straight to the command.
  const MemberOutcome outcome = mine ? reader_.ReadData(entry, sink) : Take(*job, sink);
  pending_.pop_front();
  return outcome;
}

}  // namespace glimo
