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
// at most `chunk` bytes a call; stops at the first error. A decoder that
// keeps history in front of the window gets half the window's size there,
// filled with bytes no stream produces here, so that reading it before the
// decoder has written it shows.
inline Decoded DecodeAll(Lh5Decoder& decoder, size_t size, uint32_t windowSize, uint32_t chunk) {
  const size_t front = decoder.historyInFront ? windowSize / 2 : 0;
  std::vector<uint8_t> buffer(front + windowSize + kWindowSlack, 0xEE);
  const auto window = buffer.begin() + static_cast<std::ptrdiff_t>(front);
  Decoded result;
  while (result.bytes.size() < size) {
    const auto start = static_cast<uint32_t>(decoder.produced & (windowSize - 1));
    const uint32_t n = std::min<uint32_t>(
        {static_cast<uint32_t>(size - result.bytes.size()), chunk, windowSize - start});
    if (DecodeChunk(decoder, n, &*window, windowSize) == 0) {
      result.error = decoder.error;
      return result;
    }
    result.bytes.insert(result.bytes.end(), window + start, window + start + n);
  }
  return result;
}

}  // namespace glimo::testing
