// The thorough parse of the lh5 encoder: the cheapest sequence of codes for a
// range of bytes, priced by the code lengths of the blocks of an earlier
// parse of the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "encode/encode_match_finder.h"
#include "encode/encode_parse.h"

namespace glimo {

// What each code costs in bits within one block, the extra bits of a
// distance included, from the block's first byte on.
struct BlockPrices {
  size_t firstByte = 0;  // offset into the parsed range
  std::array<float, kLh5CharSymbols> chars{};
  std::array<float, kLh5PositionSymbols> positions{};
};

// The prices of the blocks `blockCodes` cuts tokens into, from the Huffman
// code each block would be sent with. A code a block does not use is priced
// a little above its longest one, so that a new parse may still choose it.
std::vector<BlockPrices> PriceBlocks(std::span<const Lh5Token> tokens,
                                     std::span<const size_t> blockCodes);

// The matches at every position of a range, found once and priced again on
// each pass.
class MatchTable {
 public:
  // Searches data[begin, end), with matches reaching back before begin.
  // `chainLimit` is the search depth; a match of `niceLength` or more is
  // taken whole, without searching the positions it covers.
  MatchTable(std::span<const uint8_t> data, size_t begin, size_t end, int chainLimit,
             int niceLength);

  size_t size() const { return first_.size() - 1; }
  std::span<const Lh5Match> At(size_t offset) const {
    return {matches_.data() + first_[offset], first_[offset + 1] - first_[offset]};
  }

 private:
  std::vector<Lh5Match> matches_;
  std::vector<uint32_t> first_;  // index into matches_ of each position's first match
};

// Appends to out the codes for data[begin, end) that cost least under the
// given block prices: a shortest path over the byte positions, each step a
// literal or a match of any length up to the longest found there.
void ParseOptimal(std::span<const uint8_t> data, size_t begin, const MatchTable& matches,
                  std::span<const BlockPrices> prices, std::vector<Lh5Token>& out);

}  // namespace glimo
