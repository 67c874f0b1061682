// Decoding members on several threads ahead of the command that takes
// their data. The command reads the headers and handles its members one
// after the other, exactly as it would alone; it also reads the headers
// further ahead, through a second reader, and queues the members it will
// want for the helper threads, which keep each member's data until the
// command takes it. The command decodes a member itself when no helper has
// started it, and while it waits for a helper's member it decodes a later
// one into memory. What the command is given (the data, in order, then the
// outcome) is what ArchiveReader::ReadData would give it: only the time it
// takes differs.
//
// Memory stays bounded whatever the number of threads: decoded data that
// waits to be taken shares one budget, and a helper whose member does not
// fit waits. The member being taken may go a little past the budget, so
// that the command always goes on and nothing waits on itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lha_reader/member_reader.h"

namespace glimo {

// Says whether the command will ask for the data of the member `entry`.
using MemberWanted = std::function<bool(const MemberEntry& entry)>;

// What the command does with the data: uses the bytes, or (a test of the
// archive) only counts them. Counted members are decoded ahead without
// keeping their data, so that no budget holds the helpers back; the sink
// then gets the sizes of the pieces, with null data.
enum class AheadData { kBytes, kSizesOnly };

// The pieces decoded data is kept in; how many may wait untaken (the
// budget, 32 MiB of data; with the room each chunk has around it for
// being decoded into, 36 MiB of memory), and how many more of the member
// being taken (1 MiB).
inline constexpr size_t kAheadChunkSize = kReaderWindowSize;
inline constexpr size_t kAheadBudgetChunks = 512;
inline constexpr size_t kAheadTakenChunks = 16;
// Members packed smaller than this are decoded by the command as it meets
// them: handing them to another thread costs more than decoding them.
inline constexpr uint64_t kLeastAheadSize = 256;

class DecodeAhead {
 public:
  // `reader` is the command's own, open and not read yet; `threads` decode,
  // the command's among them. With fewer than 2 ReadData is the reader's.
  DecodeAhead(ArchiveReader& reader, unsigned threads, MemberWanted wanted,
              AheadData data = AheadData::kBytes);
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // What ArchiveReader::ReadData gives for `entry`, the member the
  // command's reader has just read the header of. Members are asked for in
  // archive order; those skipped are dropped.
  MemberOutcome ReadData(const MemberEntry& entry, const DataSink& sink);

 private:
  struct Chunk {
    uint8_t* bytes = nullptr;
    size_t size = 0;
  };
  struct Job {
    MemberEntry entry;
    std::deque<Chunk> ready;  // decoded, not taken yet
    MemberOutcome outcome;
    bool started = false;
    bool claimed = false;  // the command decodes it itself, as it asked for it
    bool done = false;
    bool taken = false;    // the command takes its data now
    bool dropped = false;  // the command will not take it
  };
  using JobPtr = std::shared_ptr<Job>;

  // Fills one member's chunks on one thread: lends them to the reader as
  // its windows where the member's method allows, which spares copying
  // the data; copies the pieces into them otherwise.
  class Filler final : public WindowLender {
   public:
    Filler(DecodeAhead& ahead, Job& job, bool wait);
    ~Filler() override;
    Filler(const Filler&) = delete;
    Filler& operator=(const Filler&) = delete;
    uint8_t* LendWindow() override;
    bool Keep(const uint8_t* data, size_t size);

   private:
    DecodeAhead& ahead_;
    Job& job_;
    const bool wait_;
    uint8_t* lent_[2] = {};  // lent, not handed over yet: the window, then the next
    size_t lentCount_ = 0;
  };

  bool OpenScanner();
  void StartHelpers();
  void ReservePool();
  void Stop();
  void ScanAhead(uint64_t through);
  void Help(ArchiveReader& reader);
  uint8_t* NewChunk(Job& job, bool wait);
  bool Hand(Job& job, uint8_t* chunk, size_t size);
  void Return(uint8_t* chunk);
  bool Keep(Job& job, const uint8_t* data, size_t size, bool wait);
  bool Count(Job& job, size_t size);
  bool HasRoom(const Job& job) const;
  uint8_t* TakeChunk();
  void GiveBack(uint8_t* chunk);
  void Drop(Job& job);
  JobPtr Find(const MemberEntry& entry);
  void DropStarted();
  JobPtr StartQueued();
  void DecodeInto(ArchiveReader& reader, Job& job, bool wait);
  MemberOutcome Take(Job& job, const DataSink& sink);

  ArchiveReader& reader_;
  MemberWanted wanted_;
  const bool keepBytes_;
  std::unique_ptr<ArchiveReader> scanner_;  // the command's reader of the headers ahead
  std::vector<std::unique_ptr<ArchiveReader>> readers_;  // one for each helper
  std::vector<std::thread> threads_;
  // The command's alone: the members it has not taken yet, in order.
  std::deque<JobPtr> pending_;
  size_t mostPending_ = 0;
  unsigned helpers_ = 0;  // the helper threads to start; 0 once none can help
  bool started_ = false;  // they have been started (those that could be)
  uint64_t scanned_ = 0;  // every header before this offset has been looked at
  bool scanEnded_ = false;

  std::mutex mutex_;
  std::condition_variable jobCv_;   // helpers: a member to start, or the end
  std::condition_variable roomCv_;  // helpers: room for data, a member dropped or taken
  std::condition_variable takeCv_;  // the command: data of the member it takes, or its end
  std::deque<JobPtr> queued_;       // members nobody has started yet, in order
  bool stopping_ = false;
  void* poolMap_ = nullptr;                         // where chunks are made
  uint8_t* pool_ = nullptr;                         // its first whole huge page
  size_t poolUsed_ = 0;                             // chunks made there
  std::vector<std::unique_ptr<uint8_t[]>> chunks_;  // and elsewhere, should it be full
  std::vector<uint8_t*> free_;                      // those not in use
  size_t chunksOut_ = 0;                            // those in use
  uint64_t reserved_ = 0;  // those the member the command decodes ahead may still take
};

}  // namespace glimo
