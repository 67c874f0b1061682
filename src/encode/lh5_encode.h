// The lh5 encoder: packs a member's bytes into the stream that the lh5
// decoder reads back, LZSS over the 8192-byte dictionary with Huffman codes
// sent anew for each block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "encode/encode_bit_output.h"

namespace glimo {

// How hard the encoder works. Every level gives a stream any lh5 decoder
// reads; they differ in size and time.
enum class Lh5Effort {
  kNormal,  // the lazy parse: many times faster than other lh5 packers
  kBest,    // a deep search, and a parse by code cost repeated on its own blocks
};

// A member is packed in sections of this size, each into its own blocks. A
// match reaches back at most 8192 bytes, so a section needs only its own
// bytes and the 8192 before it, and sections can be packed at the same time.
// Neither a match nor a block crosses a section's end, which costs a few
// bytes per section.
inline constexpr size_t kLh5SectionBytes = size_t{1} << 19;

// Packs data[begin, end), one section of a member that starts at most 8192
// bytes before begin in data. The member's stream is its sections' bits one
// after the other, with the last byte padded by 0 bits.
BitOutput EncodeLh5Section(std::span<const uint8_t> data, size_t begin, size_t end,
                           Lh5Effort effort = Lh5Effort::kNormal);

// Returns the lh5 stream for data. Empty data gives an empty stream. Large
// inputs are packed on up to `threads` threads (0: as many as the machine
// has); the result does not depend on the number of threads.
std::vector<uint8_t> EncodeLh5(std::span<const uint8_t> data, unsigned threads = 0,
                               Lh5Effort effort = Lh5Effort::kNormal);

}  // namespace glimo
