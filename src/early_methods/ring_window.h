// What the decoders of the small-ring methods (-lh1-, -lzs-, -lz5-) share:
// like the lh5 decoder they write a member's bytes into a power-of-two
// window buffer at their offset modulo its size, so the window is their
// history. The ring an LArc or LHarc encoder started from (spaces, or a
// fixed pattern) is laid into the window's last bytes, which the first
// bytes of the member then reach back into.
#pragma once

#include <cstdint>

#include "decode/lh5_bit_input.h"
#include "decode/lh5_decode.h"

namespace glimo {

// The windows these decoders need hold at least two rings: the initial
// ring at the window's end stays intact while the first ring's worth of
// bytes is produced, which is when it can be reached.
inline constexpr uint32_t kLeastRingWindow = 8192;

struct RingDecoder {
  BitInput bitInput;
  uint64_t produced = 0;       // bytes of the member produced so far
  uint32_t copyRemaining = 0;  // bytes of the current match not yet copied
  uint32_t copyDistance = 0;   // how far back the current match copies from (1 and up)
  Lh5Error error = Lh5Error::kNone;
};

// Starts a member of `packedSize` bytes whose data the refill function
// gives from its first byte on.
inline void StartRing(RingDecoder& decoder, uint64_t packedSize, RefillFn refill, void* context) {
  decoder.bitInput = BitInput{};
  decoder.bitInput.packedRemaining = packedSize;
  decoder.bitInput.refill = refill;
  decoder.bitInput.refillContext = context;
  decoder.produced = 0;
  decoder.copyRemaining = 0;
  decoder.copyDistance = 0;
  decoder.error = Lh5Error::kNone;
}

// Copies what is left of the current match into [*out, stop), a byte at a
// time (an overlapping match repeats bytes); the rest waits for the next
// call.
inline void CopyRingMatch(RingDecoder& decoder, uint8_t* window, uint32_t mask, uint32_t* out,
                          uint32_t stop) {
  uint32_t at = *out;
  const uint32_t distance = decoder.copyDistance;
  uint32_t left = decoder.copyRemaining;
  while (left > 0 && at < stop) {
    window[at] = window[(at - distance) & mask];
    ++at;
    --left;
  }
  decoder.copyRemaining = left;
  *out = at;
}

// True, with the error set, once the input has failed or a step has taken
// a bit past the member's packed data.
inline bool InputFailed(RingDecoder& decoder) {
  BitInput& in = decoder.bitInput;
  if (in.failed) {
    decoder.error = Lh5Error::kInput;
    return true;
  }
  if (in.pastEnd || lh5::PastEnd(in)) {
    in.pastEnd = true;
    decoder.error = Lh5Error::kPastEnd;
    return true;
  }
  return false;
}

}  // namespace glimo
