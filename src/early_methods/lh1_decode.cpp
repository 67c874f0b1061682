#include "early_methods/lh1_decode.h"

#include <array>
#include <cstring>

namespace glimo {
namespace {

constexpr unsigned kRoot = kLh1Slots - 1;
constexpr uint32_t kHistorySize = 4096;
constexpr uint16_t kRebuildWeight = 0x8000;
constexpr uint32_t kShortestMatch = 3;
constexpr unsigned kLowDistanceBits = 6;

// The fixed prefix code of a distance's upper six bits: how many values
// take each code length from 3 to 8, the codes being canonical.
constexpr unsigned kUpperCountOfLength[] = {0, 0, 0, 1, 3, 8, 12, 24, 16};
constexpr unsigned kUpperCodeBits = 8;

struct UpperEntry {
  uint8_t value = 0;
  uint8_t length = 0;
};

// Indexed by the next 8 bits: the upper distance bits they start with.
std::array<UpperEntry, 256> MakeUpperTable() {
  std::array<UpperEntry, 256> table{};
  unsigned code = 0;
  unsigned value = 0;
  for (unsigned length = 1; length <= kUpperCodeBits; ++length) {
    code <<= 1;
    for (unsigned k = 0; k < kUpperCountOfLength[length]; ++k, ++code, ++value) {
      const unsigned first = code << (kUpperCodeBits - length);
      for (unsigned fill = 0; fill < 1u << (kUpperCodeBits - length); ++fill) {
        table[first + fill] = {static_cast<uint8_t>(value), static_cast<uint8_t>(length)};
      }
    }
  }
  return table;
}
const std::array<UpperEntry, 256> kUpperTable = MakeUpperTable();

bool IsLeaf(const Lh1Decoder& d, unsigned slot) {
  return d.child[slot] >= kLh1Slots;
}

// Points the children (or the symbol) of the node in `slot` back at it.
void Adopt(Lh1Decoder& d, unsigned slot) {
  const unsigned child = d.child[slot];
  if (child >= kLh1Slots) {
    d.leafSlot[child - kLh1Slots] = static_cast<uint16_t>(slot);
  } else {
    d.parent[child] = static_cast<uint16_t>(slot);
    d.parent[child + 1] = static_cast<uint16_t>(slot);
  }
}

// Internal nodes over the leaves in slots 0..313, each pairing the next two
// nodes and going in after the last node that weighs no more than it.
void BuildInternalNodes(Lh1Decoder& d) {
  for (unsigned j = kLh1Symbols; j < kLh1Slots; ++j) {
    const unsigned first = 2 * (j - kLh1Symbols);
    const unsigned sum = d.weight[first] + d.weight[first + 1];
    unsigned at = j;
    while (d.weight[at - 1] > sum) --at;
    std::memmove(d.weight + at + 1, d.weight + at, (j - at) * sizeof d.weight[0]);
    std::memmove(d.child + at + 1, d.child + at, (j - at) * sizeof d.child[0]);
    d.weight[at] = static_cast<uint16_t>(sum);
    d.child[at] = static_cast<uint16_t>(first);
  }
  for (unsigned slot = 0; slot < kLh1Slots; ++slot) Adopt(d, slot);
}

void StartTree(Lh1Decoder& d) {
  for (unsigned s = 0; s < kLh1Symbols; ++s) {
    d.weight[s] = 1;
    d.child[s] = static_cast<uint16_t>(kLh1Slots + s);
  }
  BuildInternalNodes(d);
}

// Halves the leaves' weights (rounding up) and builds the tree again.
void RebuildTree(Lh1Decoder& d) {
  unsigned leaves = 0;
  for (unsigned slot = 0; slot < kLh1Slots; ++slot) {
    if (!IsLeaf(d, slot)) continue;
    d.weight[leaves] = static_cast<uint16_t>((d.weight[slot] + 1) / 2);
    d.child[leaves] = d.child[slot];
    ++leaves;
  }
  BuildInternalNodes(d);
}

// Counts one more `symbol`: its leaf and every ancestor weigh one more,
// and a node heavier than the slots above it trades places with the last
// of them, so that the slots stay sorted.
void CountSymbol(Lh1Decoder& d, unsigned symbol) {
  if (d.weight[kRoot] == kRebuildWeight) RebuildTree(d);
  unsigned slot = d.leafSlot[symbol];
  for (;;) {
    const unsigned weight = ++d.weight[slot];
    if (slot < kRoot && d.weight[slot + 1] < weight) {
      unsigned last = slot + 1;
      while (last < kRoot && d.weight[last + 1] < weight) ++last;
      d.weight[slot] = d.weight[last];
      d.weight[last] = static_cast<uint16_t>(weight);
      const uint16_t moved = d.child[slot];
      d.child[slot] = d.child[last];
      d.child[last] = moved;
      Adopt(d, slot);
      Adopt(d, last);
      slot = last;
    }
    if (slot == kRoot) return;
    slot = d.parent[slot];
  }
}

}  // namespace

void Lh1Start(Lh1Decoder& decoder, uint64_t packedSize, RefillFn refill, void* context,
              uint8_t* window, uint32_t windowSize) {
  StartRing(decoder.ring, packedSize, refill, context);
  StartTree(decoder);
  std::memset(window + windowSize - kHistorySize, ' ', kHistorySize);
}

bool Lh1DecodeChunk(Lh1Decoder& decoder, uint32_t n, uint8_t* window, uint32_t windowSize) {
  RingDecoder& ring = decoder.ring;
  if (ring.error != Lh5Error::kNone) return false;
  const uint32_t mask = windowSize - 1;
  uint32_t out = static_cast<uint32_t>(ring.produced & mask);
  const uint32_t stop = out + n;
  const uint32_t start = out;
  BitInput& in = ring.bitInput;
  CopyRingMatch(ring, window, mask, &out, stop);
  while (out < stop) {
    if (in.bitCount < lh5::kRefillBits) lh5::Refill(in);
    unsigned slot = kRoot;
    while (decoder.child[slot] < kLh1Slots) {
      // A tree of weights below 32768 is far shallower than the 56 bits a
      // refill gives; this only guards the bit count.
      if (in.bitCount == 0) lh5::Refill(in);
      slot = decoder.child[slot] + static_cast<unsigned>(in.window >> 63);
      lh5::DropBits(in, 1);
    }
    const unsigned symbol = decoder.child[slot] - kLh1Slots;
    CountSymbol(decoder, symbol);
    if (symbol < 256) {
      window[out++] = static_cast<uint8_t>(symbol);
    } else {
      if (in.bitCount < kUpperCodeBits + kLowDistanceBits) lh5::Refill(in);
      const UpperEntry upper = kUpperTable[lh5::PeekBits(in, kUpperCodeBits)];
      lh5::DropBits(in, upper.length);
      const uint32_t low = lh5::PeekBits(in, kLowDistanceBits);
      lh5::DropBits(in, kLowDistanceBits);
      ring.copyDistance = (uint32_t{upper.value} << kLowDistanceBits | low) + 1;
      ring.copyRemaining = symbol - 256 + kShortestMatch;
      CopyRingMatch(ring, window, mask, &out, stop);
    }
    if (lh5::PastEnd(in) || in.failed) break;
  }
  ring.produced += out - start;
  return !InputFailed(ring);
}

}  // namespace glimo
