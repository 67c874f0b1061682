#include "decode/decode_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace glimo {
namespace {

constexpr unsigned kMostSymbols = kMostTableSymbols;
constexpr unsigned kWidestDirect = 12;

// Writes `entry` into the `n` entries from `at`, n a power of two. Most
// codes of a block own runs of 1 to 16 entries, and a table is rebuilt for
// every block: a run of four or more goes out in 16-byte stores, which
// keeps the 4096-entry fill from costing more than the rest of the build.
inline void FillRun(DecodeEntry* at, size_t n, DecodeEntry entry) {
  if (n < 4) {
    at[0] = entry;
    if (n == 2) at[1] = entry;
    return;
  }
  using Four = DecodeEntry __attribute__((vector_size(16)));
  const Four four = {entry, entry, entry, entry};
  for (size_t i = 0; i < n; i += 4) std::memcpy(at + i, &four, sizeof four);
}

// Calls visit(symbol) for each symbol in the set, in order.
template <typename Visit>
inline void ForEachSymbol(const uint64_t* words, size_t wordCount, Visit visit) {
  for (size_t w = 0; w < wordCount; ++w) {
    for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
      visit(static_cast<unsigned>(w * 64 + static_cast<unsigned>(std::countr_zero(bits))));
    }
  }
}

}  // namespace

bool BuildDecodeTable(unsigned symbolCount, const uint8_t* lengths, unsigned directWidth,
                      DecodeEntry* table, size_t capacity, const DecodeEntry* leaves) {
  if (symbolCount > kMostSymbols || directWidth > kWidestDirect ||
      capacity < DecodeTableSize(symbolCount, directWidth)) {
    return false;
  }
  CodeCounts counts;
  for (unsigned s = 0; s < symbolCount; ++s) {
    const unsigned length = lengths[s];
    if (length > kLongestCode) return false;
    if (length != 0) counts.Add(s, length);
  }
  return BuildCountedDecodeTable(symbolCount, lengths, counts, directWidth, table, capacity,
                                 leaves);
}

bool BuildCountedDecodeTable(unsigned symbolCount, const uint8_t* lengths, const CodeCounts& counts,
                             unsigned directWidth, DecodeEntry* table, size_t capacity,
                             const DecodeEntry* leaves) {
  if (symbolCount > kMostSymbols || directWidth > kWidestDirect ||
      capacity < DecodeTableSize(symbolCount, directWidth)) {
    return false;
  }
  const uint16_t* const count = counts.count;
  const size_t words = (symbolCount + 63) / 64;
  // A code may leave part of its space free (those entries stay marked
  // free) but never claim more than all of it.
  int32_t left = 1;
  for (int length = 1; length <= kLongestCode; ++length) {
    left = left * 2 - static_cast<int32_t>(count[length]);
    if (left < 0) return false;
  }
  // The first code of each length, as the canonical order assigns them.
  uint32_t next[kLongestCode + 1] = {};
  uint32_t code = 0;
  for (int length = 1; length <= kLongestCode; ++length) {
    code = (code + (length > 1 ? count[length - 1] : 0)) << 1;
    next[length] = code;
  }
  // A complete code covers every entry it builds, so only an incomplete
  // one needs its free space marked first.
  const bool complete = left == 0;
  const size_t direct = size_t{1} << directWidth;
  if (!complete) std::fill(table, table + direct, kDecodeFree);

  // Codes that fit the direct part are filled in at once; longer ones are
  // kept until the second-level tables they need have their places.
  uint16_t longCodes[kMostSymbols];
  uint16_t longSymbols[kMostSymbols];
  size_t longCount = 0;
  // The codes that fit the direct part fill its first entries, in
  // canonical order; only the entries after them can link.
  const size_t firstLinkable = next[directWidth] + count[directWidth];
  uint8_t linkWidth[size_t{1} << kWidestDirect];
  if (firstLinkable < direct) std::fill(linkWidth + firstLinkable, linkWidth + direct, uint8_t{0});
  uint16_t linked[kMostSymbols];  // direct entries that get a second-level table
  size_t linkCount = 0;
  const auto leaf = [leaves](unsigned symbol, unsigned length) {
    return leaves != nullptr ? leaves[symbol] + length : LeafEntry(symbol, length);
  };
  // The codes that fit the direct part, shortest first: each code's
  // entries follow the previous code's.
  size_t position = 0;
  for (unsigned length = 1; length <= directWidth; ++length) {
    if (count[length] == 0) continue;
    const size_t run = size_t{1} << (directWidth - length);
    ForEachSymbol(counts.symbols[length], words, [&](unsigned s) {
      FillRun(table + position, run, leaf(s, length));
      position += run;
    });
  }
  for (unsigned length = directWidth + 1; length <= kLongestCode; ++length) {
    if (count[length] == 0) continue;
    uint32_t longCode = next[length];
    const auto width = static_cast<uint8_t>(length - directWidth);
    ForEachSymbol(counts.symbols[length], words, [&](unsigned s) {
      longCodes[longCount] = static_cast<uint16_t>(longCode);
      longSymbols[longCount++] = static_cast<uint16_t>(s);
      const unsigned prefix = longCode >> width;
      if (linkWidth[prefix] == 0) linked[linkCount++] = static_cast<uint16_t>(prefix);
      linkWidth[prefix] = std::max(linkWidth[prefix], width);
      ++longCode;
    });
  }
  size_t used = direct;
  for (size_t i = 0; i < linkCount; ++i) {
    const unsigned prefix = linked[i];
    const size_t size = size_t{1} << linkWidth[prefix];
    table[prefix] = LinkEntry(used, linkWidth[prefix]);
    if (!complete) std::fill(table + used, table + used + size, kDecodeFree);
    used += size;
  }
  for (size_t i = 0; i < longCount; ++i) {
    const unsigned s = longSymbols[i];
    const unsigned length = lengths[s];
    const unsigned extra = length - directWidth;
    const DecodeEntry link = table[longCodes[i] >> extra];
    const unsigned width = EntryBits(link);
    const size_t suffix = longCodes[i] & ((1u << extra) - 1);
    const size_t first = EntrySymbol(link) + (suffix << (width - extra));
    FillRun(table + first, size_t{1} << (width - extra), leaf(s, length));
  }
  return true;
}

void FillSingleSymbol(unsigned symbol, unsigned directWidth, DecodeEntry* table,
                      const DecodeEntry* leaves) {
  const DecodeEntry entry = leaves != nullptr ? leaves[symbol] : LeafEntry(symbol, 0);
  std::fill_n(table, size_t{1} << directWidth, entry);
}

}  // namespace glimo
