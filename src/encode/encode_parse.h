// Turning bytes into lh5 codes: literals and matches found over the 8192-byte
// sliding dictionary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace glimo {

constexpr int kLh5Window = 8192;
constexpr int kLh5MinMatch = 3;
constexpr int kLh5MaxMatch = 256;
constexpr int kLh5CharSymbols = 510;     // 256 literals, then lengths 3 to 256
constexpr int kLh5PositionSymbols = 14;  // one per bit length of a distance, 0 to 13

// One character/length code of the stream. For a match, `symbol` is the
// length + 253 and `distance` is what the stream carries: the number of bytes
// between the match's source and the current byte, 0 to 8191.
struct Lh5Token {
  uint16_t symbol;
  uint16_t distance;
};

inline bool IsMatch(Lh5Token t) {
  return t.symbol > 255;
}
inline int MatchLength(Lh5Token t) {
  return t.symbol - 253;
}

// The position symbol for a distance: its bit length.
inline int PositionSymbol(unsigned distance) {
  return distance == 0 ? 0 : 32 - __builtin_clz(distance);
}

// Appends to `out` the codes that produce data[begin, end). Matches reach
// back at most 8192 bytes but may take their source from before `begin`, so
// a member can be cut into ranges parsed independently of one another.
void ParseRange(std::span<const uint8_t> data, size_t begin, size_t end,
                std::vector<Lh5Token>& out);

}  // namespace glimo
