// Canonical Huffman decoding tables for the lh5 decoder.
//
// lh5 codes are read most significant bit first, so a table is indexed by
// the top bits of the bit window. Codes are assigned in order of length
// and, within a length, in order of symbol number. Codes no longer than the
// table's direct width are resolved by one lookup; a longer code's direct
// entry links to a second-level table indexed by the next bits, as wide as
// the longest code below that entry needs (at most 16 - direct width bits).
//
// Entry layout (32 bits):
//   bits  0-4   the code length in bits (the bits to drop after decoding);
//               for a link, the index width of the second-level table.
//               In the low bits, the entry itself can be the shift count.
//   bits  8-23  the symbol; for a link, the index of the second-level table
//   bit  29     link to a second-level table
//   bit  30     free code space: the code does not fill all of it, and a
//               stream that reaches such a code is damaged
#pragma once

#include <cstddef>
#include <cstdint>

namespace glimo {

using DecodeEntry = uint32_t;

inline constexpr DecodeEntry kDecodeLink = 1u << 29;
inline constexpr DecodeEntry kDecodeFree = 1u << 30;
inline constexpr int kLongestCode = 16;
inline constexpr unsigned kMostTableSymbols = 510;

inline constexpr DecodeEntry LeafEntry(unsigned symbol, unsigned length) {
  return static_cast<DecodeEntry>(symbol << 8 | length);
}
inline constexpr DecodeEntry LinkEntry(size_t index, unsigned width) {
  return kDecodeLink | static_cast<DecodeEntry>(index << 8 | width);
}
inline constexpr unsigned EntrySymbol(DecodeEntry entry) {
  return (entry >> 8) & 0xFFFF;
}
inline constexpr unsigned EntryBits(DecodeEntry entry) {
  return entry & 0x1F;
}

// Room a table needs: the direct part, plus for each symbol that may own a
// second-level table one of the widest kind.
inline constexpr size_t DecodeTableSize(unsigned symbolCount, unsigned directWidth) {
  return (size_t{1} << directWidth) + symbolCount * (size_t{1} << (kLongestCode - directWidth));
}

// Builds the table for `symbolCount` code lengths (0 = the symbol does not
// occur, else 1 to 16). False when the lengths over-fill the code space,
// which no well-formed stream sends. `capacity` is the table's size in
// entries, at least DecodeTableSize(symbolCount, directWidth).
// `leaves`, when given, holds for each symbol its leaf entry less the code
// length, which the builder adds: a caller may put other things than the
// symbol above the length (bits 6 and 7 must stay 0 after the sum).
// Without it a symbol's leaf is LeafEntry(symbol, length).
bool BuildDecodeTable(unsigned symbolCount, const uint8_t* lengths, unsigned directWidth,
                      DecodeEntry* table, size_t capacity, const DecodeEntry* leaves = nullptr);

// A code's lengths counted: how many codes each length has (1 to 16; the
// count of 0 is not kept), and which symbols have each length, as bits.
// Canonical codes go to the symbols of each length in symbol order, so a
// table is built by walking these bits, length by length, with no lookup
// of a running code per symbol.
inline constexpr size_t kSymbolWords = (kMostTableSymbols + 63) / 64;
struct CodeCounts {
  uint16_t count[kLongestCode + 1] = {};
  uint64_t symbols[kLongestCode + 1][kSymbolWords] = {};

  void Add(unsigned symbol, unsigned length) {
    ++count[length];
    symbols[length][symbol / 64] |= uint64_t{1} << (symbol % 64);
  }
};

// BuildDecodeTable for lengths already counted (all of them at most 16;
// the symbols of length 0 left out), as a reader of the lengths can count
// them while it stores them.
bool BuildCountedDecodeTable(unsigned symbolCount, const uint8_t* lengths, const CodeCounts& counts,
                             unsigned directWidth, DecodeEntry* table, size_t capacity,
                             const DecodeEntry* leaves = nullptr);

// A code with one symbol, sent as a count of 0: every entry gives `symbol`
// (`leaves[symbol]` when given) and no bits are taken.
void FillSingleSymbol(unsigned symbol, unsigned directWidth, DecodeEntry* table,
                      const DecodeEntry* leaves = nullptr);

}  // namespace glimo
