#include "encode/encode_parse.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <vector>

#include "encode/encode_match_finder.h"

namespace glimo {
namespace {

// Search effort of the fast parse. A hash chain is followed for at most
// kChainLimit candidates, a quarter of that once a match of 16 bytes is in
// hand; only a match of the greatest length ends the search early, and
// every match but one of that length is held back while the next byte is
// searched for a cheaper cover. (A shorter search, 32 candidates and a match
// of 96 or 32 bytes taken at once, is some 10% faster on machine code and
// makes archives 0.1-0.4% larger.)
constexpr int kChainLimit = 128;
constexpr int kNiceLength = kLh5MaxMatch;
constexpr int kLazyLimit = kLh5MaxMatch;
// A match shorter than this is also held back for a longer one two bytes on.
constexpr int kLazyTwoLimit = 8;
// A match shorter than this is sent only when it costs less than its bytes
// as literals.
constexpr int kPricedLimit = 8;

// Running estimate of what each code costs, in bits, from the codes chosen so
// far: a symbol seen f times among n costs about log2(n / f) bits. Counts are
// halved from time to time so that the estimate follows the data.
class PriceModel {
 public:
  PriceModel() : log2_(Log2Table()) {
    chars_.fill(1);
    positions_.fill(1);
    charTotal_ = kLh5CharSymbols;
    positionTotal_ = kLh5PositionSymbols;
  }

  float Literal(uint8_t byte) const { return log2_[charTotal_] - log2_[chars_[byte]]; }

  float Match(int length, int back) const {
    const int p = PositionSymbol(back - 1);
    return log2_[charTotal_] - log2_[chars_[length + 253]] + log2_[positionTotal_] -
           log2_[positions_[p]] + (p > 1 ? p - 1 : 0);
  }

  void AddLiteral(uint8_t byte) { AddChar(byte); }

  void AddMatch(int length, int back) {
    AddChar(length + 253);
    ++positions_[PositionSymbol(back - 1)];
    if (++positionTotal_ >= kLogTableSize) {
      positionTotal_ = 0;
      for (uint32_t& c : positions_) positionTotal_ += c = (c + 1) / 2;
    }
  }

 private:
  static constexpr int kLogTableSize = 1 << 14;

  void AddChar(int symbol) {
    ++chars_[symbol];
    if (++charTotal_ >= kLogTableSize) {
      charTotal_ = 0;
      for (uint32_t& c : chars_) charTotal_ += c = (c + 1) / 2;
    }
  }

  static const std::array<float, kLogTableSize>& Log2Table() {
    static const std::array<float, kLogTableSize> table = [] {
      std::array<float, kLogTableSize> t{};
      for (int i = 1; i < kLogTableSize; ++i) t[i] = static_cast<float>(std::log2(double(i)));
      return t;
    }();
    return table;
  }

  const std::array<float, kLogTableSize>& log2_;
  std::array<uint32_t, kLh5CharSymbols> chars_;
  std::array<uint32_t, kLh5PositionSymbols> positions_;
  uint32_t charTotal_;
  uint32_t positionTotal_;
};

}  // namespace

// Lazy evaluation: a match found at p is held back while a match one or two
// bytes on covers its bytes more cheaply, in which case the bytes before it
// go out as literals. Costs come from the running price model.
void ParseRange(std::span<const uint8_t> data, size_t begin, size_t end,
                std::vector<Lh5Token>& out) {
  const size_t base = begin - std::min<size_t>(begin, kLh5Window);
  assert(end - base < (size_t{1} << 31));
  MatchFinder finder(data, base, kChainLimit, kNiceLength);
  const int32_t first = static_cast<int32_t>(begin - base);
  const int32_t stop = static_cast<int32_t>(end - base);
  for (int32_t q = 0; q < first; ++q) finder.Insert(q);
  const uint8_t* bytes = data.data() + base;
  PriceModel price;
  auto literals = [&](int32_t at, int count) {
    float bits = 0;
    for (int i = 0; i < count; ++i) bits += price.Literal(bytes[at + i]);
    return bits;
  };
  auto literal = [&](int32_t at) {
    out.push_back({bytes[at], 0});
    price.AddLiteral(bytes[at]);
  };
  int32_t p = first;
  while (p < stop) {
    int back = 0;
    int length = finder.Find(p, stop - p, 0, back);
    finder.Insert(p);
    int32_t inserted = p + 1;
    // A short match far back can cost more than its bytes as literals.
    if (length > 0 && length < kPricedLimit && price.Match(length, back) >= literals(p, length))
      length = 0;
    if (length == 0) {
      literal(p);
      ++p;
      continue;
    }
    while (length < kLazyLimit && p + 1 < stop) {
      // Compare the cost per byte covered of the match here with that of a
      // literal followed by a match one byte on; for a short match, also
      // with two literals followed by a match two bytes on.
      const float here = price.Match(length, back) / length;
      int nextBack = 0;
      const int next = finder.Find(p + 1, stop - p - 1, length - 1, nextBack);
      finder.Insert(p + 1);
      inserted = p + 2;
      int skip = 1;
      int candidate = next;
      float later =
          next == 0 ? here : (price.Literal(bytes[p]) + price.Match(next, nextBack)) / (next + 1);
      if (next == 0 && length < kLazyTwoLimit && p + 2 < stop) {
        const int far = finder.Find(p + 2, stop - p - 2, length, nextBack);
        finder.Insert(p + 2);
        inserted = p + 3;
        if (far > 0) {
          later = (literals(p, 2) + price.Match(far, nextBack)) / (far + 2);
          skip = 2;
          candidate = far;
        }
      }
      if (later >= here) break;
      for (int i = 0; i < skip; ++i) literal(p++);
      length = candidate;
      back = nextBack;
    }
    out.push_back({static_cast<uint16_t>(length + 253), static_cast<uint16_t>(back - 1)});
    price.AddMatch(length, back);
    for (int32_t q = inserted; q < p + length; ++q) finder.Insert(q);
    p += length;
  }
}

}  // namespace glimo
