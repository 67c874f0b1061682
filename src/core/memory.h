// Texts, memory blocks and the pool of scratch text buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "process/dos_memory.h"

namespace glimo {

// A text is 8-bit characters ended by a 0 byte, in a fixed buffer.
inline constexpr size_t kTextBufSize = 128;  // scratch buffers, temporaries, list entries
inline constexpr size_t kTextVarSize = 129;  // the install procedure's text variables
using TextBuf = char[kTextBufSize];
using TextVar = char[kTextVarSize];

// ---- Memory blocks ----

// A block of ceil(size / 16) paragraphs; its handle is its segment. Size 0
// allocates nothing and returns 0 with `failed` set. A refusal by the
// system ends the program through AllocationError.
dos::Segment AllocBlock(uint16_t size, bool* failed = nullptr);
// False when the system refuses.
bool FreeBlock(dos::Segment handle);
// Host address of a block's first byte.
inline uint8_t* BlockBytes(dos::Segment handle) {
  return dos::SegmentPointer(handle);
}

// Writes "MAKEKIT Allocation Error" to standard output, no line end, and
// ends the program with exit code 8. The screen is left as it is.
[[noreturn]] void AllocationError();

// ---- The scratch pool ----

inline constexpr int kPoolEntries = 21;
inline constexpr int kPoolBuffersInBlock = 5;
inline constexpr uint16_t kPoolTableBytes = 64;
inline constexpr uint16_t kPoolBlockBytes = kPoolTableBytes + kPoolBuffersInBlock * kTextBufSize;

enum PoolEntryState : uint8_t { kEntryUnused = 0, kEntryFree = 1, kEntryInUse = 2 };

// The pool's bookkeeping. The table itself lives in the first 64 bytes of
// the pool block, three bytes an entry: state, then the handle low byte
// first.
struct ScratchPool {
  dos::Segment block = 0;  // 0 until the first ScratchBuffer call
};
ScratchPool& ThePool();

// Handle 0 takes a buffer and returns its handle; a nonzero handle gives
// that buffer back and returns it, with `failed` set when no buffer in use
// has that handle.
uint16_t ScratchBuffer(uint16_t handle, bool* failed = nullptr);
inline char* ScratchText(uint16_t handle) {
  return reinterpret_cast<char*>(dos::SegmentPointer(handle));
}

// One entry of the pool table, for tests and diagnostics.
struct PoolEntry {
  uint8_t state;
  uint16_t handle;
};
PoolEntry PoolTableEntry(int index);

// A scratch buffer taken for the length of a scope and given back on every
// path out of it.
class ScopedScratch {
 public:
  ScopedScratch() : handle_(ScratchBuffer(0)) {}
  ~ScopedScratch() { ScratchBuffer(handle_); }
  ScopedScratch(const ScopedScratch&) = delete;
  ScopedScratch& operator=(const ScopedScratch&) = delete;
  char* text() const { return ScratchText(handle_); }
  // Clears all 128 bytes, for callers that need the buffer clear.
  char* Cleared() const;
  uint16_t handle() const { return handle_; }

 private:
  uint16_t handle_;
};

// Forgets the pool, for a fresh machine state (the arena is reset apart).
void ResetScratchPool();

}  // namespace glimo
