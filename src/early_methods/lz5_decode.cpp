#include "early_methods/lz5_decode.h"

#include <cstring>

namespace glimo {
namespace {

constexpr uint32_t kRingSize = 4096;
constexpr uint32_t kFirstWriteIndex = 4078;
constexpr uint32_t kShortestMatch = 3;

// The ring as LArc starts it: 13 copies of each byte value, the values
// rising, the values falling, 128 zeros, 110 spaces, and 18 zeros where
// writing starts.
void FillInitialRing(uint8_t* ring) {
  uint32_t at = 0;
  for (uint32_t value = 0; value < 256; ++value) {
    std::memset(ring + at, static_cast<int>(value), 13);
    at += 13;
  }
  for (uint32_t value = 0; value < 256; ++value) ring[at++] = static_cast<uint8_t>(value);
  for (uint32_t value = 256; value-- > 0;) ring[at++] = static_cast<uint8_t>(value);
  std::memset(ring + at, 0, 128);
  at += 128;
  std::memset(ring + at, ' ', 110);
  at += 110;
  std::memset(ring + at, 0, kRingSize - at);
}

}  // namespace

void Lz5Start(Lz5Decoder& decoder, uint64_t packedSize, RefillFn refill, void* context,
              uint8_t* window, uint32_t windowSize) {
  StartRing(decoder.ring, packedSize, refill, context);
  decoder.flags = 0;
  // Window position p (in the last ring's worth) stands for the byte
  // 4096 - (p - base) before the member's first, which is ring index
  // (4078 + p) mod 4096.
  uint8_t ring[kRingSize];
  FillInitialRing(ring);
  uint8_t* base = window + windowSize - kRingSize;
  for (uint32_t p = 0; p < kRingSize; ++p) base[p] = ring[(kFirstWriteIndex + p) & (kRingSize - 1)];
}

bool Lz5DecodeChunk(Lz5Decoder& decoder, uint32_t n, uint8_t* window, uint32_t windowSize) {
  RingDecoder& ring = decoder.ring;
  if (ring.error != Lh5Error::kNone) return false;
  const uint32_t mask = windowSize - 1;
  uint32_t out = static_cast<uint32_t>(ring.produced & mask);
  const uint32_t stop = out + n;
  const uint32_t start = out;
  BitInput& in = ring.bitInput;
  uint32_t flags = decoder.flags;
  CopyRingMatch(ring, window, mask, &out, stop);
  while (out < stop) {
    // A flag byte and one item take at most 24 bits.
    if (in.bitCount < 24) lh5::Refill(in);
    if (flags <= 1) {
      flags = lh5::PeekBits(in, 8) | 0x100;
      lh5::DropBits(in, 8);
    }
    const bool literal = (flags & 1) != 0;
    flags >>= 1;
    if (literal) {
      window[out++] = static_cast<uint8_t>(lh5::PeekBits(in, 8));
      lh5::DropBits(in, 8);
    } else {
      const uint32_t low = lh5::PeekBits(in, 8);
      const uint32_t high = lh5::PeekBits(in, 16) & 0xFF;
      lh5::DropBits(in, 16);
      const uint32_t position = low | (high >> 4) << 8;
      const uint64_t member = ring.produced + (out - start);
      const auto writeIndex = static_cast<uint32_t>((kFirstWriteIndex + member) & (kRingSize - 1));
      ring.copyDistance = ((writeIndex - position - 1) & (kRingSize - 1)) + 1;
      ring.copyRemaining = (high & 15) + kShortestMatch;
      CopyRingMatch(ring, window, mask, &out, stop);
    }
    if (lh5::PastEnd(in) || in.failed) break;
  }
  decoder.flags = flags;
  ring.produced += out - start;
  return !InputFailed(ring);
}

}  // namespace glimo
