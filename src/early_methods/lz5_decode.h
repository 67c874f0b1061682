// The -lz5- decoder (LArc): LZSS over a 4096-byte ring, byte oriented. A
// flag byte governs the next eight items, lowest bit first: a 1 is a
// literal byte, a 0 two bytes of a 12-bit absolute ring position and a
// 4-bit length (3 to 18 bytes). The ring starts with a fixed pattern
// (runs of every byte value, both byte ramps, zeros, spaces) and writing
// at position 4078; encoders do refer to it.
//
// Output goes into a window as for the lh5 decoder (see ring_window.h);
// the decoder never reads past the member's packed bytes, and a stream
// that needs a byte past them is damaged.
#pragma once

#include <cstdint>

#include "early_methods/ring_window.h"

namespace glimo {

struct Lz5Decoder {
  RingDecoder ring;
  uint32_t flags = 0;  // the current flag byte's unused bits, above a 1 bit that marks their end
};

// Starts a member; lays the initial ring into `window` (a power of two of
// at least kLeastRingWindow bytes).
void Lz5Start(Lz5Decoder& decoder, uint64_t packedSize, RefillFn refill, void* context,
              uint8_t* window, uint32_t windowSize);

// Decodes the next n bytes into window positions from the count produced
// so far modulo `windowSize`, not past the window's end. False when the
// stream is damaged or the input fails (`ring.error` tells).
bool Lz5DecodeChunk(Lz5Decoder& decoder, uint32_t n, uint8_t* window, uint32_t windowSize);

}  // namespace glimo
