/*
 * Dispatches a member's decoding to one of the four decoders a MethodDecoder holds, chosen by the
 * method StartMethod records. StartMethod has to run first for each member, because DecodeMethod,
 * MethodProduced and MethodError switch on that recorded method to reach the state of the decoder
 * it started. The block decoder takes -lh4- to -lhx- and any method the switches do not name.
 */
#include "lha_reader/method_decoder.h"

#include "early_methods/lzs_decode.h"

namespace glimo {

BlockFormat BlockFormatOf(ArchiveMethod method) {
  switch (method) {
    case ArchiveMethod::kLh4:
      return kLh4Format;
    case ArchiveMethod::kLh6:
      return kLh6Format;
    case ArchiveMethod::kLh7:
      return kLh7Format;
    case ArchiveMethod::kLhx:
      return kLhxFormat;
    // -lh5- itself, and any method not named above, gets the -lh5- format.
    default:
      return kLh5Format;
  }
}

uint32_t LeastWindowFor(ArchiveMethod method) {
  if (IsBlockMethod(method)) return BlockReach(BlockFormatOf(method));
  return kLeastRingWindow;
}

void StartMethod(MethodDecoder& decoder, ArchiveMethod method, uint64_t packedSize, RefillFn refill,
                 void* context, uint8_t* window, uint32_t windowSize, bool historyInFront) {
  // Recorded before the decoder starts, so the later calls dispatch to this same decoder.
  decoder.method = method;
  switch (method) {
    case ArchiveMethod::kLh1:
      Lh1Start(decoder.lh1, packedSize, refill, context, window, windowSize);
      return;
    case ArchiveMethod::kLz5:
      Lz5Start(decoder.lz5, packedSize, refill, context, window, windowSize);
      return;
    case ArchiveMethod::kLzs:
      LzsStart(decoder.lzs, packedSize, refill, context, window, windowSize);
      return;
    default:
      DecodeStart(decoder.blocks, packedSize, refill, context, BlockFormatOf(method),
                  historyInFront && windowSize >= 2 * LeastWindowFor(method));
      return;
  }
}

bool DecodeMethod(MethodDecoder& decoder, uint32_t n, uint8_t* window, uint32_t windowSize) {
  switch (decoder.method) {
    case ArchiveMethod::kLh1:
      return Lh1DecodeChunk(decoder.lh1, n, window, windowSize);
    case ArchiveMethod::kLz5:
      return Lz5DecodeChunk(decoder.lz5, n, window, windowSize);
    case ArchiveMethod::kLzs:
      return LzsDecodeChunk(decoder.lzs, n, window, windowSize);
    default:
      // DecodeChunk reports success only as 1; any other value gives false.
      return DecodeChunk(decoder.blocks, n, window, windowSize) == 1;
  }
}

uint64_t MethodProduced(const MethodDecoder& decoder) {
  switch (decoder.method) {
    case ArchiveMethod::kLh1:
      return decoder.lh1.ring.produced;
    case ArchiveMethod::kLz5:
      return decoder.lz5.ring.produced;
    case ArchiveMethod::kLzs:
      return decoder.lzs.produced;
    default:
      return decoder.blocks.produced;
  }
}

Lh5Error MethodError(const MethodDecoder& decoder) {
  switch (decoder.method) {
    case ArchiveMethod::kLh1:
      return decoder.lh1.ring.error;
    case ArchiveMethod::kLz5:
      return decoder.lz5.ring.error;
    case ArchiveMethod::kLzs:
      return decoder.lzs.error;
    default:
      return decoder.blocks.error;
  }
}

}  // namespace glimo
