#include "core/memory.h"

#include <cstring>

#include "process/exit.h"

namespace glimo {
namespace {

constexpr uint16_t ParagraphsFor(uint32_t bytes) {
  return static_cast<uint16_t>((bytes + 15) / 16);
}

uint8_t* TableEntry(int index) {
  return BlockBytes(ThePool().block) + index * 3;
}

void WriteEntry(int index, uint8_t state, uint16_t handle) {
  uint8_t* entry = TableEntry(index);
  entry[0] = state;
  entry[1] = static_cast<uint8_t>(handle & 0xFF);
  entry[2] = static_cast<uint8_t>(handle >> 8);
}

// The pool block holds the table and then five buffers, each starting on a
// paragraph, so that a buffer's handle is a segment number like any other.
void CreatePool() {
  const std::optional<dos::Segment> block = dos::AllocateMemory(ParagraphsFor(kPoolBlockBytes));
  if (!block) AllocationError();
  ThePool().block = *block;
  std::memset(BlockBytes(*block), 0, kPoolBlockBytes);
  for (int i = 0; i < kPoolBuffersInBlock; ++i) {
    const auto handle =
        static_cast<uint16_t>(*block + kPoolTableBytes / 16 + i * (kTextBufSize / 16));
    WriteEntry(i, i == 0 ? kEntryInUse : kEntryFree, handle);
  }
}

uint16_t TakeBuffer() {
  for (int i = 0; i < kPoolEntries; ++i) {
    const PoolEntry entry = PoolTableEntry(i);
    if (entry.state == kEntryFree) {
      WriteEntry(i, kEntryInUse, entry.handle);
      return entry.handle;
    }
    if (entry.state == kEntryInUse) continue;
    const std::optional<dos::Segment> buffer = dos::AllocateMemory(ParagraphsFor(kTextBufSize));
    if (!buffer) AllocationError();
    std::memset(BlockBytes(*buffer), 0, kTextBufSize);
    WriteEntry(i, kEntryInUse, *buffer);
    return *buffer;
  }
  // All 21 entries hold buffers in use: deeper nesting than the program
  // ever reaches. Growing the table would move it out of its 64 bytes, so
  // this counts as running out of memory.
  AllocationError();
}

bool GiveBack(uint16_t handle) {
  for (int i = 0; i < kPoolEntries; ++i) {
    const PoolEntry entry = PoolTableEntry(i);
    if (entry.state == kEntryUnused) return false;
    if (entry.state == kEntryInUse && entry.handle == handle) {
      WriteEntry(i, kEntryFree, handle);
      return true;
    }
  }
  return false;
}

}  // namespace

dos::Segment AllocBlock(uint16_t size, bool* failed) {
  if (failed != nullptr) *failed = false;
  if (size == 0) {
    if (failed != nullptr) *failed = true;
    return 0;
  }
  const std::optional<dos::Segment> block = dos::AllocateMemory(ParagraphsFor(size));
  if (!block) AllocationError();
  return *block;
}

bool FreeBlock(dos::Segment handle) {
  return dos::FreeMemory(handle);
}

void AllocationError() {
  dos::DisplayString("MAKEKIT Allocation Error");
  dos::TerminateProcess(8);
}

ScratchPool& ThePool() {
  static ScratchPool pool;
  return pool;
}

void ResetScratchPool() {
  ThePool() = ScratchPool{};
}

PoolEntry PoolTableEntry(int index) {
  if (ThePool().block == 0 || index < 0 || index >= kPoolEntries) return {kEntryUnused, 0};
  const uint8_t* entry = TableEntry(index);
  return {entry[0], static_cast<uint16_t>(entry[1] | (entry[2] << 8))};
}

uint16_t ScratchBuffer(uint16_t handle, bool* failed) {
  if (failed != nullptr) *failed = false;
  if (ThePool().block == 0) {
    CreatePool();
    // Creating the pool hands out its first buffer, whatever was asked.
    return PoolTableEntry(0).handle;
  }
  if (handle == 0) return TakeBuffer();
  if (!GiveBack(handle) && failed != nullptr) *failed = true;
  return handle;
}

char* ScopedScratch::Cleared() const {
  char* buffer = text();
  std::memset(buffer, 0, kTextBufSize);
  return buffer;
}

}  // namespace glimo
