// The -lh1- decoder (LHarc 1.x): LZSS over a 4096-byte history of spaces,
// with literals and match lengths in one adaptive Huffman code of 314
// symbols and the upper six bits of a match's distance in a fixed prefix
// code, the lower six sent as they are.
//
// The adaptive code is a tree of 627 nodes kept in slots sorted by weight,
// the two children of a node in adjacent slots; after each symbol its
// leaf's weight and its ancestors' grow by one, a node that outgrows the
// slots above it trading places with the last of them. When the root's
// weight reaches 32768 the weights are halved and the tree is built anew.
//
// Output goes into a window as for the lh5 decoder (see ring_window.h);
// the decoder never reads past the member's packed bytes, and a stream
// that needs a bit past them is damaged.
#pragma once

#include <cstdint>

#include "early_methods/ring_window.h"

namespace glimo {

inline constexpr unsigned kLh1Symbols = 314;  // 256 literals, then match lengths 3 to 60
inline constexpr unsigned kLh1Slots = 2 * kLh1Symbols - 1;

struct Lh1Decoder {
  RingDecoder ring;
  uint16_t weight[kLh1Slots] = {};
  // An internal node's first child slot (the second is the next one); a
  // leaf holds kLh1Slots + its symbol.
  uint16_t child[kLh1Slots] = {};
  uint16_t parent[kLh1Slots] = {};
  uint16_t leafSlot[kLh1Symbols] = {};
};

// Starts a member; lays the history of spaces into `window` (a power of
// two of at least kLeastRingWindow bytes).
void Lh1Start(Lh1Decoder& decoder, uint64_t packedSize, RefillFn refill, void* context,
              uint8_t* window, uint32_t windowSize);

// Decodes the next n bytes into window positions from the count produced
// so far modulo `windowSize`, not past the window's end. False when the
// stream is damaged or the input fails (`ring.error` tells).
bool Lh1DecodeChunk(Lh1Decoder& decoder, uint32_t n, uint8_t* window, uint32_t windowSize);

}  // namespace glimo
