// Reproducible test data: the same bytes on every machine and every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace glimo::testing {

// A xorshift step: fast, and fixed by its starting value.
inline uint32_t NextRandom(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Bytes that no lh5 coder can shrink.
inline std::vector<uint8_t> RandomBytes(size_t size, uint32_t start) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& x : bytes) x = static_cast<uint8_t>(NextRandom(start) >> 24);
  return bytes;
}

}  // namespace glimo::testing
