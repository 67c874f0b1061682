// Huffman code construction for the lh5 encoder: code lengths limited to the
// 16 bits the lh5 decoding tables can hold, and the canonical codes that a
// decoder derives from those lengths alone.
#pragma once

#include <cstdint>
#include <span>

namespace glimo {

constexpr int kLh5LongestCode = 16;

// Sets lengths[0..count-1] to optimal code lengths of at most maxLength bits
// for the given symbol frequencies. Symbols with frequency 0 get length 0; a
// lone used symbol gets length 1 (the caller chooses how to send that case).
void BuildCodeLengths(const uint32_t* freq, int count, int maxLength, uint8_t* lengths);

// Shortens the codes of `lengths` (a complete code) to at most maxLength
// bits: the deepest codes move up and shallower ones down until the code is
// complete again, and the lengths are then handed out anew along `order`,
// the used symbols most frequent first. Leaves lengths as they are when they
// already fit; maxLength must leave room for every used symbol.
void LimitCodeLengths(std::span<const uint16_t> order, int maxLength, uint8_t* lengths);

// Assigns canonical codes as the decoder builds them: shorter codes first,
// and within one length in order of symbol number.
void AssignCodes(const uint8_t* lengths, int count, uint16_t* codes);

}  // namespace glimo
