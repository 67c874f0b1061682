// The -lzs- decoder (LArc): LZSS over a 2048-byte ring, one flag bit per
// item. A 1 bit is followed by a literal byte; a 0 bit by an 11-bit
// absolute ring position and a 4-bit length (2 to 17 bytes). The ring
// starts as spaces, with writing at position 2031.
//
// Output goes into a window as for the lh5 decoder (see ring_window.h);
// the decoder never reads past the member's packed bytes, and a stream
// that needs a bit past them is damaged.
#pragma once

#include <cstdint>

#include "early_methods/ring_window.h"

namespace glimo {

// Starts a member; lays the initial ring into `window` (a power of two of
// at least kLeastRingWindow bytes).
void LzsStart(RingDecoder& decoder, uint64_t packedSize, RefillFn refill, void* context,
              uint8_t* window, uint32_t windowSize);

// Decodes the next n bytes into window positions from the count produced
// so far modulo `windowSize`, not past the window's end. False when the
// stream is damaged or the input fails (`error` tells).
bool LzsDecodeChunk(RingDecoder& decoder, uint32_t n, uint8_t* window, uint32_t windowSize);

}  // namespace glimo
