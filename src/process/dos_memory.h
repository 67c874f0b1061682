// A model of DOS conventional memory: the allocator behind functions 48h, 49h
// and 4Ah. Blocks are counted in 16-byte paragraphs, addressed by segment
// numbers, and live inside one fixed arena whose size the user chooses, so
// that running out of memory is a real, testable event.
#pragma once

#include <cstdint>
#include <optional>

namespace glimo::dos {

using Segment = uint16_t;

inline constexpr uint32_t kDefaultMemoryKb = 640;
inline constexpr uint32_t kMaxMemoryKb = 1000;  // keeps every segment below FFFFh

// Starts a fresh arena of `sizeKb` kilobytes. As under DOS, the whole arena
// first belongs to the program, whose block begins with its 256-byte program
// segment prefix (the segment `ProgramSegment` returns).
void ResetMemory(uint32_t sizeKb = kDefaultMemoryKb);

// Function 48h: a block of `paragraphs` units, or nothing when no free block
// is large enough.
std::optional<Segment> AllocateMemory(uint16_t paragraphs);

// Function 49h: false when `segment` is not the start of an allocated block.
bool FreeMemory(Segment segment);

// Function 4Ah: grows or shrinks an allocated block in place; false when the
// block does not exist or cannot grow that far.
bool ResizeMemory(Segment segment, uint16_t paragraphs);

// The host address of the first byte of `segment`; the block's bytes follow.
uint8_t* SegmentPointer(Segment segment);

// Size in paragraphs of the allocated block starting at `segment`, 0 if none.
uint16_t BlockParagraphs(Segment segment);

// Segment of the program's own block (its program segment prefix).
Segment ProgramSegment();

// Largest block that function 48h could hand out now, in paragraphs.
uint16_t LargestFreeBlock();

}  // namespace glimo::dos
