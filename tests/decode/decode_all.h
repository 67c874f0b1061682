// Draining a started block decoder into bytes, the way its callers do: a
// chunk at a time, each chunk ending at the window's end at the latest.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/lh5_decode.h"

namespace glimo::testing {

struct Decoded {
  std::vector<uint8_t> bytes;
  Lh5Error error = Lh5Error::kNone;
};

// Decodes `size` bytes through a window of `windowSize` bytes, asking for
// at most `chunk` bytes a call; stops at the first error.
inline Decoded DecodeAll(Lh5Decoder& decoder, size_t size, uint32_t windowSize, uint32_t chunk) {
  std::vector<uint8_t> window(windowSize + kWindowSlack);
  Decoded result;
  while (result.bytes.size() < size) {
    const auto start = static_cast<uint32_t>(decoder.produced & (windowSize - 1));
    const uint32_t n = std::min<uint32_t>(
        {static_cast<uint32_t>(size - result.bytes.size()), chunk, windowSize - start});
    if (DecodeChunk(decoder, n, window.data(), windowSize) == 0) {
      result.error = decoder.error;
      return result;
    }
    result.bytes.insert(result.bytes.end(), window.begin() + start, window.begin() + start + n);
  }
  return result;
}

}  // namespace glimo::testing
