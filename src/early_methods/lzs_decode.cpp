/*
 * Decodes -lzs- members into a power-of-two window. LzsStart resets the shared ring state and lays
 * 2048 spaces at the window's end. LzsDecodeChunk first finishes any match that an earlier chunk
 * cut off, then decodes items until n bytes are out or the input ends.
 */
#include "early_methods/lzs_decode.h"

#include <cstring>

namespace glimo {
namespace {

constexpr uint32_t kRingSize = 2048;
constexpr uint32_t kFirstWriteIndex = 2031;
constexpr unsigned kPositionBits = 11;
constexpr unsigned kLengthBits = 4;
constexpr uint32_t kShortestMatch = 2;

}  // namespace

void LzsStart(RingDecoder& decoder, uint64_t packedSize, RefillFn refill, void* context,
              uint8_t* window, uint32_t windowSize) {
  StartRing(decoder, packedSize, refill, context);
  // Output begins at window offset 0, so a match that reaches back wraps through the mask into
  // these spaces.
  std::memset(window + windowSize - kRingSize, ' ', kRingSize);
}

bool LzsDecodeChunk(RingDecoder& decoder, uint32_t n, uint8_t* window, uint32_t windowSize) {
  if (decoder.error != Lh5Error::kNone) return false;
  const uint32_t mask = windowSize - 1;
  uint32_t out = static_cast<uint32_t>(decoder.produced & mask);
  const uint32_t stop = out + n;
  BitInput& in = decoder.bitInput;
  const uint32_t start = out;
  CopyRingMatch(decoder, window, mask, &out, stop);
  while (out < stop) {
    // One item takes at most 16 bits.
    if (in.bitCount < 16) lh5::Refill(in);
    if (lh5::PeekBits(in, 1) != 0) {
      // The nine peeked bits are the flag and the literal; the cast keeps only the literal.
      window[out++] = static_cast<uint8_t>(lh5::PeekBits(in, 9));
      lh5::DropBits(in, 9);
    } else {
      const uint32_t item = lh5::PeekBits(in, 16);
      lh5::DropBits(in, 16);
      const uint32_t position = (item >> kLengthBits) & ((1u << kPositionBits) - 1);
      // The ring index of the byte about to be written; the match starts
      // that far behind it (a whole ring when the two are the same).
      const uint64_t member = decoder.produced + (out - start);
      const auto writeIndex = static_cast<uint32_t>((kFirstWriteIndex + member) & (kRingSize - 1));
      // At the member's start writeIndex is 2031, so position 2030 gives distance 1 and position
      // 2031 gives 2048.
      decoder.copyDistance = ((writeIndex - position - 1) & (kRingSize - 1)) + 1;
      decoder.copyRemaining = (item & ((1u << kLengthBits) - 1)) + kShortestMatch;
      CopyRingMatch(decoder, window, mask, &out, stop);
    }
    if (lh5::PastEnd(in) || in.failed) break;
  }
  decoder.produced += out - start;
  return !InputFailed(decoder);
}

}  // namespace glimo
