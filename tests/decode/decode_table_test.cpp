// The decoding tables, checked against the canonical code for every
// possible 16-bit window: each window must resolve, through the entry
// layout documented in decode_table.h, to the symbol whose code begins it.
#include "decode/decode_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/lh5_writer.h"

namespace glimo {
namespace {

// One parameterized case: the code lengths per symbol, where 0 marks an unused symbol, and the
// number of leading window bits the first-level table indexes directly.
struct TableCase {
  std::string name;
  std::vector<uint8_t> lengths;
  unsigned directWidth;
};

// Lets gtest print a failing case by its name rather than by its bytes.
void PrintTo(const TableCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<TableCase> Cases() {
  std::vector<TableCase> cases;
  cases.push_back({"flat_510", testing::FlatLengths(510), 12});
  // Symbols 33, 66, …, 495 get lengths 1 to 15, and 7 and 500 get 16. The sum of 2^-length is 1 −
  // 2^-15 + 2·2^-16 = 1, so the code is complete and needs every link depth.
  std::vector<uint8_t> chain(510, 0);
  for (unsigned length = 1; length <= 15; ++length)
    chain[length * 33] = static_cast<uint8_t>(length);
  chain[7] = 16;
  chain[500] = 16;
  cases.push_back({"lengths_1_to_16", chain, 12});
  // Symbol 2 alone, 1 bit long: the half of the windows that starts with a 1 bit must come out
  // free.
  cases.push_back({"one_code_of_one_bit", std::vector<uint8_t>{0, 0, 1}, 8});
  std::vector<uint8_t> sparse(19, 0);
  sparse[18] = 2;
  sparse[3] = 9;
  sparse[4] = 16;
  cases.push_back({"incomplete_long_codes", sparse, 8});
  std::vector<uint8_t> aux = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16, 0, 0};
  cases.push_back({"aux_chain", aux, 8});
  // Random complete codes: lengths from a random Huffman-like split.
  std::mt19937 random(3);
  // Each step replaces a code of length L with two of length L+1, which keeps the code complete.
  // Skipping lengths of 16 keeps every code within 16 bits. From 2 codes this ends at exactly 300.
  for (int n = 0; n < 4; ++n) {
    std::vector<uint8_t> lengths = {1, 1};
    while (lengths.size() < 300) {
      const size_t pick = random() % lengths.size();
      if (lengths[pick] >= 16) continue;
      ++lengths[pick];
      lengths.push_back(lengths[pick]);
    }
    // Shuffling breaks the run of equal lengths into scattered symbols, and the padding adds
    // unused ones up to 510.
    std::shuffle(lengths.begin(), lengths.end(), random);
    lengths.resize(510, 0);
    cases.push_back({"random_complete_" + std::to_string(n), lengths, 12});
  }
  return cases;
}

class DecodeTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(DecodeTable, EveryWindowResolvesToTheSymbolWhoseCodeBeginsIt) {
  const TableCase& c = GetParam();
  const auto count = static_cast<unsigned>(c.lengths.size());
  std::vector<DecodeEntry> table(DecodeTableSize(count, c.directWidth));
  ASSERT_TRUE(BuildDecodeTable(count, c.lengths.data(), c.directWidth, table.data(), table.size()));
  const std::vector<uint32_t> codes = testing::CanonicalCodes(c.lengths);
  // Which symbol owns each 16-bit window, or -1 for free code space.
  std::vector<int> owner(65536, -1);
  for (unsigned s = 0; s < count; ++s) {
    const unsigned length = c.lengths[s];
    if (length == 0) continue;
    // For example, length 3 with code 101 gives first = 5 << 13 = 40960, and the symbol owns
    // windows 40960 to 49151.
    const uint32_t first = codes[s] << (16 - length);
    for (uint32_t w = first; w < first + (1u << (16 - length)); ++w) owner[w] = static_cast<int>(s);
  }
  for (uint32_t w = 0; w < 65536; ++w) {
    DecodeEntry entry = table[w >> (16 - c.directWidth)];
    // A link entry names its subtable's start and width. The mask drops the directWidth bits
    // already used, and the shift keeps the next `width` bits as the index into the subtable.
    if (entry & kDecodeLink) {
      const unsigned width = EntryBits(entry);
      const uint32_t below = (w << c.directWidth) & 0xFFFF;
      entry = table[EntrySymbol(entry) + (below >> (16 - width))];
    }
    if (owner[w] < 0) {
      ASSERT_TRUE(entry & kDecodeFree) << "window " << w;
    } else {
      ASSERT_FALSE(entry & (kDecodeFree | kDecodeLink)) << "window " << w;
      ASSERT_EQ(EntrySymbol(entry), static_cast<unsigned>(owner[w])) << "window " << w;
      ASSERT_EQ(EntryBits(entry), c.lengths[owner[w]]) << "window " << w;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, DecodeTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

TEST(DecodeTableBuild, RefusesOverFullCodesAndOverlongLengths) {
  std::vector<DecodeEntry> table(DecodeTableSize(510, 12));
  // The lengths 1, 1, 1 sum to 1.5 of the code space.
  const std::vector<uint8_t> overfull = {1, 1, 1};
  EXPECT_FALSE(BuildDecodeTable(3, overfull.data(), 8, table.data(), table.size()));
  std::vector<uint8_t> nearly = testing::FlatLengths(510);
  nearly[0] = 7;  // was 8: one more half-code than there is room for
  EXPECT_FALSE(BuildDecodeTable(510, nearly.data(), 12, table.data(), table.size()));
  const std::vector<uint8_t> overlong = {1, 17};
  EXPECT_FALSE(BuildDecodeTable(2, overlong.data(), 8, table.data(), table.size()));
}

}  // namespace
}  // namespace glimo
