// The block layer of the lh5 encoder: cutting the codes of a member into
// blocks where a change of statistics pays for a new set of Huffman codes,
// and writing each block with its code tables as the lh5 decoder reads them.
#pragma once

#include <span>
#include <vector>

#include "encode/encode_bit_output.h"
#include "encode/encode_parse.h"

namespace glimo {

// A block's size field has 16 bits; the value 0 would stand for 65536 codes,
// a form not every decoder reads, so a block holds at most 65535.
constexpr size_t kLh5MaxBlockCodes = 65535;

// Splits tokens into blocks, returned as the number of codes in each, so as
// to make the whole stream small.
std::vector<size_t> ChooseBlocks(std::span<const Lh5Token> tokens);

// Writes one block (1 to 65535 codes): the size, the code-length code, the
// character/length code lengths, the position code and the codes.
void WriteBlock(std::span<const Lh5Token> tokens, BitOutput& out);

}  // namespace glimo
