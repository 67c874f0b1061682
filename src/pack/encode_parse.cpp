#include "pack/encode_parse.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <vector>

namespace glimo {
namespace {

// The chain heads: one per hash value, fewer for small inputs, which would
// spend more time clearing a large table than searching it.
constexpr int kMostHashBits = 15;
constexpr int kFewestHashBits = 10;
constexpr int kWindowMask = kLh5Window - 1;

// Search effort. A hash chain is followed for at most kChainLimit candidates,
// a quarter of that once a match of kGoodLength is in hand; a match of
// kNiceLength ends the search, and one of kLazyLimit is taken without looking
// one byte further for a longer one.
constexpr int kChainLimit = 32;
constexpr int kGoodLength = 16;
constexpr int kNiceLength = 96;
constexpr int kLazyLimit = 32;
// A match shorter than this is also held back for a longer one two bytes on.
constexpr int kLazyTwoLimit = 8;

// Number of equal leading bytes of a and b, at most max.
inline int CommonLength(const uint8_t* a, const uint8_t* b, int max) {
  int n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (n + 8 <= max) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (x != y) return n + (std::countr_zero(x ^ y) >> 3);
      n += 8;
    }
  }
  while (n < max && a[n] == b[n]) ++n;
  return n;
}

// Hash chains over the last 8192 positions, keyed by the next four bytes, so
// that the chain holds few candidates that match only three; beside them, the
// latest position of each three-byte hash, for the short matches that pay
// only when they are close. Positions are kept relative to `base`, the first
// byte the dictionary may reach; `prev` is a ring indexed by position modulo
// the window, so an entry is only followed while its position is still inside
// the window, before a newer position reuses its slot.
class MatchFinder {
 public:
  MatchFinder(std::span<const uint8_t> data, size_t base)
      : data_(data.data() + base),
        size_(data.size() - base),
        hashShift_(32 - std::clamp(static_cast<int>(std::bit_width(size_)), kFewestHashBits,
                                   kMostHashBits)),
        head_(size_t{1} << (32 - hashShift_), -1),
        head3_(size_t{1} << kHash3Bits, -1) {}

  void Insert(int32_t p) {
    if (static_cast<size_t>(p) + 4 > size_) {
      if (static_cast<size_t>(p) + 3 <= size_) head3_[Hash3(p)] = p;
      return;
    }
    head3_[Hash3(p)] = p;
    const uint32_t h = Hash4(p);
    prev_[p & kWindowMask] = head_[h];
    head_[h] = p;
  }

  // The longest match at p that is longer than `shorter`, limited to `limit`
  // bytes; 0 when there is none. Sets `back` to the match's distance back.
  int Find(int32_t p, int limit, int shorter, int& back) const {
    limit = std::min(limit, kLh5MaxMatch);
    if (limit < kLh5MinMatch || shorter >= limit || static_cast<size_t>(p) + 3 > size_) return 0;
    int best = std::max(shorter, kLh5MinMatch - 1);
    int found = 0;
    const uint8_t* here = data_ + p;
    const int32_t oldest = p - kLh5Window;
    if (limit >= 4) {
      int chain = best >= kGoodLength ? kChainLimit / 4 : kChainLimit;
      for (int32_t c = head_[Hash4(p)]; c >= 0 && c >= oldest && chain-- > 0;
           c = prev_[c & kWindowMask]) {
        const uint8_t* there = data_ + c;
        if (there[best] != here[best] || there[0] != here[0] || there[1] != here[1]) continue;
        const int length = CommonLength(there, here, limit);
        if (length > best) {
          best = length;
          found = length;
          back = p - c;
          if (length >= kNiceLength || length == limit) break;
        }
      }
    }
    if (found == 0 && best < kLh5MinMatch) {
      const int32_t c = head3_[Hash3(p)];
      if (c >= 0 && c >= oldest) {
        const uint8_t* there = data_ + c;
        if (there[0] == here[0] && there[1] == here[1] && there[2] == here[2]) {
          found = CommonLength(there, here, limit);
          back = p - c;
        }
      }
    }
    return found;
  }

 private:
  static constexpr int kHash3Bits = 12;

  uint32_t Hash4(int32_t p) const {
    uint32_t v;
    std::memcpy(&v, data_ + p, 4);
    return (v * 0x9E3779B1u) >> hashShift_;
  }

  uint32_t Hash3(int32_t p) const {
    const uint8_t* b = data_ + p;
    const uint32_t v = b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16);
    return (v * 0x9E3779B1u) >> (32 - kHash3Bits);
  }

  const uint8_t* data_;
  size_t size_;
  int hashShift_;
  std::vector<int32_t> head_;
  std::vector<int32_t> head3_;
  int32_t prev_[kLh5Window] = {};
};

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
  MatchFinder finder(data, base);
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
    if (length > 0 && length < 6 && price.Match(length, back) >= literals(p, length)) length = 0;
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
