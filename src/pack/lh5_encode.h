// The lh5 encoder: packs a member's bytes into the stream that the lh5
// decoder reads back, LZSS over the 8192-byte dictionary with Huffman codes
// sent anew for each block.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace glimo {

// Returns the lh5 stream for data. Empty data gives an empty stream. Large
// inputs are packed on up to `threads` threads (0: as many as the machine
// has); the result does not depend on the number of threads.
std::vector<uint8_t> EncodeLh5(std::span<const uint8_t> data, unsigned threads = 0);

// The same for several inputs at once, sharing the threads among them.
std::vector<std::vector<uint8_t>> EncodeLh5All(std::span<const std::span<const uint8_t>> inputs,
                                               unsigned threads = 0);

}  // namespace glimo
