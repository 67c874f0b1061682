// One face for the decoders of every coded method kvf reads: it starts the
// member's decoder and has it produce the member's bytes into a window, as
// the lh5 decoder does (see lh5_decode.h).
#pragma once

#include <cstdint>

#include "decode/lh5_decode.h"
#include "early_methods/lh1_decode.h"
#include "early_methods/lz5_decode.h"
#include "early_methods/ring_window.h"
#include "lha_reader/method_id.h"

namespace glimo {

struct MethodDecoder {
  ArchiveMethod method = ArchiveMethod::kLh5;
  Lh5Decoder blocks;  // -lh4- to -lhx-
  Lh1Decoder lh1;
  Lz5Decoder lz5;
  RingDecoder lzs;
};

// The format of a block method (-lh4- to -lhx-); -lh5-'s for any other.
BlockFormat BlockFormatOf(ArchiveMethod method);

// The least window a method's decoder takes: a power of two.
uint32_t LeastWindowFor(ArchiveMethod method);

// Starts a member of a coded method (not stored, not a folder, not
// unsupported); `window` must have LeastWindowFor(method) bytes or more, a
// power of two, and kWindowSlack after them. With `historyInFront` it also
// has windowSize / 2 bytes before it, which the block methods' decoder uses
// (see DecodeStart).
void StartMethod(MethodDecoder& decoder, ArchiveMethod method, uint64_t packedSize, RefillFn refill,
                 void* context, uint8_t* window, uint32_t windowSize, bool historyInFront = false);

// Decodes the next n bytes into window positions from MethodProduced modulo
// `windowSize`, not past the window's end. False when the data is damaged
// or cannot be read (MethodError tells).
bool DecodeMethod(MethodDecoder& decoder, uint32_t n, uint8_t* window, uint32_t windowSize);

uint64_t MethodProduced(const MethodDecoder& decoder);
Lh5Error MethodError(const MethodDecoder& decoder);

}  // namespace glimo
