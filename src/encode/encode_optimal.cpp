/*
 * Re-parses a byte range at least cost, priced by the Huffman code lengths of an earlier parse's
 * blocks. PriceBlocks counts each block's symbols and turns them into per-symbol bit prices.
 * MatchTable searches every position once, so repeated passes only re-price the same matches.
 * ParseOptimal relaxes costs forward over byte positions, then walks back along the chosen steps
 * to emit tokens.
 */
#include "encode/encode_optimal.h"

#include <algorithm>
#include <limits>

#include "encode/encode_huffman.h"

namespace glimo {
namespace {

// Each position keeps at most this many matches; more are rare, and the last
// slot always holds the longest.
constexpr int kMostMatchesPerPosition = 24;

// A symbol with no code is priced two bits above the block's longest code, capped at 18. For
// example, a longest code of 12 gives 14, and a longest code of 16 gives 18.
template <size_t N>
void PriceCode(const std::array<uint32_t, N>& freq, std::array<float, N>& bits) {
  std::array<uint8_t, N> lengths{};
  BuildCodeLengths(freq.data(), static_cast<int>(N), kLh5LongestCode, lengths.data());
  const int longest = *std::max_element(lengths.begin(), lengths.end());
  for (size_t s = 0; s < N; ++s) {
    bits[s] = lengths[s] ? lengths[s] : static_cast<float>(std::min(longest + 2, 18));
  }
}

}  // namespace

std::vector<BlockPrices> PriceBlocks(std::span<const Lh5Token> tokens,
                                     std::span<const size_t> blockCodes) {
  std::vector<BlockPrices> prices;
  size_t at = 0;
  size_t byte = 0;
  for (const size_t codes : blockCodes) {
    std::array<uint32_t, kLh5CharSymbols> chars{};
    std::array<uint32_t, kLh5PositionSymbols> positions{};
    BlockPrices& block = prices.emplace_back();
    block.firstByte = byte;
    for (const Lh5Token t : tokens.subspan(at, codes)) {
      ++chars[t.symbol];
      if (IsMatch(t)) {
        ++positions[PositionSymbol(t.distance)];
        byte += MatchLength(t);
      } else {
        ++byte;
      }
    }
    at += codes;
    PriceCode(chars, block.chars);
    PriceCode(positions, block.positions);
    // Position symbol p of 2 or more sends p-1 extra bits after its code. For example, back 100
    // has distance 99, which is 7 bits long, so it costs 6 extra bits.
    for (int p = 2; p < kLh5PositionSymbols; ++p) block.positions[p] += p - 1;
  }
  return prices;
}

MatchTable::MatchTable(std::span<const uint8_t> data, size_t begin, size_t end, int chainLimit,
                       int niceLength) {
  // The base is at most one window before begin, clamped to 0 near the start of data.
  const size_t base = begin - std::min<size_t>(begin, kLh5Window);
  MatchFinder finder(data, base, chainLimit, niceLength);
  const int32_t first = static_cast<int32_t>(begin - base);
  const int32_t stop = static_cast<int32_t>(end - base);
  // The window bytes before begin are inserted so that matches can reach them.
  for (int32_t q = 0; q < first; ++q) finder.Insert(q);
  first_.reserve(end - begin + 1);
  matches_.reserve(end - begin);
  Lh5Match found[kMostMatchesPerPosition];
  for (int32_t p = first; p < stop;) {
    first_.push_back(static_cast<uint32_t>(matches_.size()));
    const int count = finder.FindAll(p, stop - p, found, kMostMatchesPerPosition);
    matches_.insert(matches_.end(), found, found + count);
    finder.Insert(p++);
    // A long match is as good as certain: its bytes are not searched again,
    // and they offer no matches of their own.
    if (count > 0 && found[count - 1].length >= niceLength) {
      // Bytes covered by a long match get empty entries, so At still indexes by byte offset. The
      // count starts at 1 because p was already advanced once.
      for (int i = 1; i < found[count - 1].length; ++i) {
        first_.push_back(static_cast<uint32_t>(matches_.size()));
        finder.Insert(p++);
      }
    }
  }
  // This closing index lets At read the end of the last position's matches.
  first_.push_back(static_cast<uint32_t>(matches_.size()));
}

void ParseOptimal(std::span<const uint8_t> data, size_t begin, const MatchTable& matches,
                  std::span<const BlockPrices> prices, std::vector<Lh5Token>& out) {
  const size_t n = matches.size();
  const uint8_t* bytes = data.data() + begin;
  // cost[i]: the fewest bits that produce the first i bytes; step[i]: the
  // last code on that path, as a length (1 for a literal) and a distance.
  struct Step {
    uint16_t length;
    uint16_t back;
  };
  std::vector<float> cost(n + 1, std::numeric_limits<float>::infinity());
  std::vector<Step> step(n + 1, Step{1, 0});
  cost[0] = 0;
  size_t block = 0;
  for (size_t i = 0; i < n; ++i) {
    while (block + 1 < prices.size() && prices[block + 1].firstByte <= i) ++block;
    const BlockPrices& price = prices[block];
    const float here = cost[i];
    const float literal = here + price.chars[bytes[i]];
    if (literal < cost[i + 1]) {
      cost[i + 1] = literal;
      step[i + 1] = {1, 0};
    }
    // Matches arrive in rising length, so length carries over between them. Each length is priced
    // once, with the nearest match that reaches it. For example, matches (5, 40) and (9, 900) give
    // lengths 3–5 at back 40 and lengths 6–9 at back 900.
    int length = kLh5MinMatch;
    for (const Lh5Match m : matches.At(i)) {
      const float position = here + price.positions[PositionSymbol(m.back - 1u)];
      for (; length <= m.length; ++length) {
        const float c = position + price.chars[length + 253];
        if (c < cost[i + length]) {
          cost[i + length] = c;
          step[i + length] = {static_cast<uint16_t>(length), m.back};
        }
      }
    }
  }
  const size_t first = out.size();
  // Tokens are collected backwards from the end, and only the appended part is reversed.
  for (size_t i = n; i > 0;) {
    const Step s = step[i];
    if (s.length == 1) {
      out.push_back({bytes[i - 1], 0});
    } else {
      out.push_back({static_cast<uint16_t>(s.length + 253), static_cast<uint16_t>(s.back - 1)});
    }
    i -= s.length;
  }
  std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

}  // namespace glimo
