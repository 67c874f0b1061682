#include "process/dos_memory.h"

#include <algorithm>
#include <vector>

namespace glimo::dos {
namespace {

// The first paragraph of the arena; below it DOS itself would live. Nonzero,
// so that segment 0 never names a block.
constexpr Segment kArenaBase = 0x0060;

// Every block is preceded by a one-paragraph memory control block, as under
// DOS, so a request costs its size plus one paragraph of the arena.
struct ArenaBlock {
  Segment control;      // segment of the control paragraph
  uint16_t paragraphs;  // size of the block itself
  bool allocated;
};

struct Arena {
  std::vector<uint8_t> bytes;
  std::vector<ArenaBlock> chain;  // in address order, covering the arena
  Segment program = 0;
};

Arena& TheArena() {
  static Arena arena;
  return arena;
}

Segment DataSegment(const ArenaBlock& block) {
  return static_cast<Segment>(block.control + 1);
}

std::vector<ArenaBlock>::iterator FindAllocated(Segment segment) {
  auto& chain = TheArena().chain;
  return std::find_if(chain.begin(), chain.end(), [segment](const ArenaBlock& block) {
    return block.allocated && DataSegment(block) == segment;
  });
}

// Joins neighbouring free blocks, as DOS does when it walks the chain.
void MergeFree() {
  auto& chain = TheArena().chain;
  for (size_t i = 0; i + 1 < chain.size();) {
    if (!chain[i].allocated && !chain[i + 1].allocated) {
      chain[i].paragraphs =
          static_cast<uint16_t>(chain[i].paragraphs + 1 + chain[i + 1].paragraphs);
      chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    } else {
      ++i;
    }
  }
}

// Cuts `paragraphs` off the front of the block at `index`; the rest, less
// its own control paragraph, becomes a free block after it.
void Split(size_t index, uint16_t paragraphs) {
  auto& chain = TheArena().chain;
  ArenaBlock& block = chain[index];
  if (block.paragraphs <= paragraphs) return;
  const uint16_t rest = static_cast<uint16_t>(block.paragraphs - paragraphs);
  block.paragraphs = paragraphs;
  const ArenaBlock tail{static_cast<Segment>(block.control + 1 + paragraphs),
                        static_cast<uint16_t>(rest - 1), false};
  chain.insert(chain.begin() + static_cast<std::ptrdiff_t>(index) + 1, tail);
  MergeFree();
}

}  // namespace

void ResetMemory(uint32_t sizeKb) {
  sizeKb = std::clamp<uint32_t>(sizeKb, 1, kMaxMemoryKb);
  Arena& arena = TheArena();
  const uint32_t totalParagraphs = sizeKb * 64;
  arena.bytes.assign(static_cast<size_t>(totalParagraphs) * 16, 0);
  arena.chain.clear();
  arena.chain.push_back({kArenaBase, static_cast<uint16_t>(totalParagraphs - 1), true});
  arena.program = DataSegment(arena.chain.front());
}

std::optional<Segment> AllocateMemory(uint16_t paragraphs) {
  auto& chain = TheArena().chain;
  if (chain.empty()) ResetMemory();
  for (size_t i = 0; i < chain.size(); ++i) {
    if (chain[i].allocated || chain[i].paragraphs < paragraphs) continue;
    // A remainder of exactly one paragraph cannot hold a control block, so
    // the block is handed out whole, as DOS would.
    chain[i].allocated = true;
    if (chain[i].paragraphs > paragraphs) Split(i, paragraphs);
    const Segment segment = DataSegment(chain[i]);
    std::fill_n(SegmentPointer(segment), static_cast<size_t>(chain[i].paragraphs) * 16,
                uint8_t{0xCC});
    return segment;
  }
  return std::nullopt;
}

bool FreeMemory(Segment segment) {
  auto it = FindAllocated(segment);
  if (it == TheArena().chain.end()) return false;
  it->allocated = false;
  MergeFree();
  return true;
}

bool ResizeMemory(Segment segment, uint16_t paragraphs) {
  auto& chain = TheArena().chain;
  auto it = FindAllocated(segment);
  if (it == chain.end()) return false;
  const size_t index = static_cast<size_t>(it - chain.begin());
  if (paragraphs <= it->paragraphs) {
    Split(index, paragraphs);
    return true;
  }
  // Growing takes from a free block directly behind this one.
  if (index + 1 >= chain.size() || chain[index + 1].allocated) return false;
  const uint32_t available =
      static_cast<uint32_t>(it->paragraphs) + 1 + chain[index + 1].paragraphs;
  if (available < paragraphs) return false;
  chain[index].paragraphs = static_cast<uint16_t>(available);
  chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(index) + 1);
  Split(index, paragraphs);
  return true;
}

uint8_t* SegmentPointer(Segment segment) {
  Arena& arena = TheArena();
  if (arena.bytes.empty()) ResetMemory();
  const size_t offset = static_cast<size_t>(segment - kArenaBase) * 16;
  return arena.bytes.data() + std::min(offset, arena.bytes.size());
}

uint16_t BlockParagraphs(Segment segment) {
  auto it = FindAllocated(segment);
  return it == TheArena().chain.end() ? 0 : it->paragraphs;
}

Segment ProgramSegment() {
  if (TheArena().chain.empty()) ResetMemory();
  return TheArena().program;
}

uint16_t LargestFreeBlock() {
  uint16_t largest = 0;
  for (const ArenaBlock& block : TheArena().chain) {
    if (!block.allocated) largest = std::max(largest, block.paragraphs);
  }
  return largest;
}

}  // namespace glimo::dos
