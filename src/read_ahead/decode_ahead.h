// Decoding members on several threads ahead of the command that takes
// their data. The command reads the headers and handles its members one
// after the other, exactly as it would alone; a scanning thread reads the
// same headers ahead of it, in order, and hands the members the command
// will want to the decoding threads, which keep each member's data until
// the command takes it. What the command is given (the data, in order,
// then the outcome) is what ArchiveReader::ReadData would give it: only
// the time it takes differs.
//
// Memory stays bounded whatever the number of threads: decoded data that
// waits to be taken shares one budget, and a thread whose member does not
// fit waits. The member being taken is never held back by the budget, only
// by how much of it waits untaken, so that the command always goes on and
// nothing waits on itself.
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
// Called on the scanning thread: it must touch nothing the command changes.
using MemberWanted = std::function<bool(const MemberEntry& entry)>;

// The pieces decoded data is kept in, and how many may wait untaken (the
// budget, 16 MiB) and how many of the member being taken (1 MiB).
inline constexpr size_t kAheadChunkSize = kReaderWindowSize;
inline constexpr size_t kAheadBudgetChunks = 256;
inline constexpr size_t kAheadTakenChunks = 16;

class DecodeAhead {
 public:
  // `reader` is the command's own, open and not read yet. With `threads`
  // below 2 nothing runs ahead: ReadData is the reader's.
  DecodeAhead(ArchiveReader& reader, unsigned threads, MemberWanted wanted);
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
    bool done = false;
    bool taken = false;    // the command takes its data now
    bool dropped = false;  // the command will not take it
  };
  using JobPtr = std::shared_ptr<Job>;

  void Start(unsigned threads);
  void Stop();
  void Scan(ArchiveReader& reader);
  void Decode(ArchiveReader& reader);
  bool Keep(Job& job, const uint8_t* data, size_t size);
  bool HasRoom(const Job& job) const;
  uint8_t* TakeChunk();
  void GiveBack(uint8_t* chunk);
  void Drop(Job& job);
  void PopTaken();
  JobPtr Find(const MemberEntry& entry);
  MemberOutcome Take(Job& job, const DataSink& sink);

  ArchiveReader& reader_;
  MemberWanted wanted_;
  size_t mostPending_ = 0;
  std::vector<std::unique_ptr<ArchiveReader>> readers_;  // the scanner's, then one per decoder
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable jobCv_;   // decoders: a job to start, or the end
  std::condition_variable roomCv_;  // decoders: room for data, a member dropped or taken
  std::condition_variable takeCv_;  // the command: data, a member done, the scan gone on
  std::condition_variable scanCv_;  // the scanner: room for another member
  std::deque<JobPtr> pending_;      // members the command has not taken yet, in order
  std::deque<JobPtr> queued_;       // members no decoder has started yet, in order
  uint64_t scanned_ = 0;            // every header before this offset has been looked at
  bool scanEnded_ = false;
  bool stopping_ = false;
  std::vector<std::unique_ptr<uint8_t[]>> chunks_;  // every chunk made
  std::vector<uint8_t*> free_;                      // those not in use
  size_t chunksOut_ = 0;                            // those in use
};

}  // namespace glimo
