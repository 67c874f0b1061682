// Finding earlier occurrences of the bytes ahead within the 8192-byte
// dictionary, for both parses of the lh5 encoder.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "encode/encode_parse.h"

namespace glimo {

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

// One match: its length and how far back its source lies (1 to 8192).
struct Lh5Match {
  uint16_t length;
  uint16_t back;
};

// Hash chains over the last 8192 positions, keyed by the next four bytes, so
// that the chain holds few candidates that match only three; beside them, the
// latest position of each three-byte hash, for the short matches that pay
// only when they are close. Positions are kept relative to `base`, the first
// byte the dictionary may reach; `prev` is a ring indexed by position modulo
// the window, so an entry is only followed while its position is still inside
// the window, before a newer position reuses its slot.
class MatchFinder {
 public:
  // A chain is followed for at most `chainLimit` candidates; a match of
  // `niceLength` ends the search.
  MatchFinder(std::span<const uint8_t> data, size_t base, int chainLimit = 32, int niceLength = 96)
      : data_(data.data() + base),
        size_(data.size() - base),
        hashShift_(32 - std::clamp(static_cast<int>(std::bit_width(size_)), kFewestHashBits,
                                   kMostHashBits)),
        chainLimit_(chainLimit),
        niceLength_(niceLength),
        head_(size_t{1} << (32 - hashShift_), -1),
        head3_(size_t{1} << kHash3Bits, -1),
        prev_(new int32_t[kLh5Window]),
        prev3_(new int32_t[kLh5Window]) {}

  void Insert(int32_t p) {
    if (static_cast<size_t>(p) + 4 > size_) {
      if (static_cast<size_t>(p) + 3 <= size_) Insert3(p);
      return;
    }
    Insert3(p);
    const uint32_t h = Hash4(p);
    prev_[p & kWindowMask] = head_[h];
    head_[h] = p;
  }

  // The longest match at p that is longer than `shorter`, limited to `limit`
  // bytes; 0 when there is none. Sets `back` to the match's distance back.
  // Once a match of 16 bytes is in hand, a quarter of the chain is enough.
  int Find(int32_t p, int limit, int shorter, int& back) const {
    limit = std::min(limit, kLh5MaxMatch);
    if (limit < kLh5MinMatch || shorter >= limit || static_cast<size_t>(p) + 3 > size_) return 0;
    int best = std::max(shorter, kLh5MinMatch - 1);
    int found = 0;
    const uint8_t* here = data_ + p;
    const int32_t oldest = p - kLh5Window;
    if (limit >= 4) {
      int chain = best >= 16 ? chainLimit_ / 4 : chainLimit_;
      for (int32_t c = head_[Hash4(p)]; c >= 0 && c >= oldest && chain-- > 0;
           c = prev_[c & kWindowMask]) {
        const uint8_t* there = data_ + c;
        if (there[best] != here[best] || there[0] != here[0] || there[1] != here[1]) continue;
        const int length = CommonLength(there, here, limit);
        if (length > best) {
          best = length;
          found = length;
          back = p - c;
          if (length >= niceLength_ || length == limit) break;
        }
      }
    }
    if (found == 0 && best < kLh5MinMatch) found = FindNearest(p, limit, back);
    return found;
  }

  // The nearest match at p found by a few steps along the three-byte
  // chain, whatever its length; 0 when there is none.
  int FindNearest(int32_t p, int limit, int& back) const {
    limit = std::min(limit, kLh5MaxMatch);
    if (limit < kLh5MinMatch || static_cast<size_t>(p) + 3 > size_) return 0;
    const uint8_t* here = data_ + p;
    const int32_t oldest = p - kLh5Window;
    int steps = kHash3Steps;
    for (int32_t c = head3_[Hash3(p)]; c >= 0 && c >= oldest && steps-- > 0;
         c = prev3_[c & kWindowMask]) {
      const uint8_t* there = data_ + c;
      if (there[0] == here[0] && there[1] == here[1] && there[2] == here[2]) {
        back = p - c;
        return CommonLength(there, here, limit);
      }
    }
    return 0;
  }

  // Every match at p that is longer than all nearer ones, nearest first, so
  // that for each length the first match reaching it is the closest found.
  // Writes at most `room` matches to out and returns their number.
  int FindAll(int32_t p, int limit, Lh5Match* out, int room) const {
    limit = std::min(limit, kLh5MaxMatch);
    if (limit < kLh5MinMatch || static_cast<size_t>(p) + 3 > size_) return 0;
    int count = 0;
    int best = kLh5MinMatch - 1;
    const uint8_t* here = data_ + p;
    const int32_t oldest = p - kLh5Window;
    // The nearest three-byte match is at least as near as any candidate on
    // the four-byte chain; a few steps along the three-byte chain pass over
    // positions that only share the hash.
    int steps = kHash3Steps;
    for (int32_t c3 = head3_[Hash3(p)]; c3 >= 0 && c3 >= oldest && steps-- > 0;
         c3 = prev3_[c3 & kWindowMask]) {
      const uint8_t* there = data_ + c3;
      if (there[0] == here[0] && there[1] == here[1] && there[2] == here[2]) {
        best = CommonLength(there, here, limit);
        out[count++] = {static_cast<uint16_t>(best), static_cast<uint16_t>(p - c3)};
        break;
      }
    }
    if (limit < 4 || best >= niceLength_ || best == limit) return count;
    int chain = chainLimit_;
    const int32_t* prev = prev_.get();
    const uint8_t* data = data_;
    for (int32_t c = head_[Hash4(p)]; c >= 0 && c >= oldest && chain-- > 0;
         c = prev[c & kWindowMask]) {
      const uint8_t* there = data + c;
      if (there[best] != here[best] || there[0] != here[0] || there[1] != here[1]) continue;
      const int length = CommonLength(there, here, limit);
      if (length <= best) continue;
      // Once a fair match is in hand, only a quarter of the chain is left.
      if (best < 16 && length >= 16) chain /= 4;
      best = length;
      const Lh5Match m{static_cast<uint16_t>(length), static_cast<uint16_t>(p - c)};
      // When the list is full, the longest match found replaces the last.
      out[count < room ? count++ : room - 1] = m;
      if (length >= niceLength_ || length == limit) break;
    }
    return count;
  }

 private:
  // The chain heads: one per hash value, fewer for small inputs, which would
  // spend more time clearing a large table than searching it.
  static constexpr int kMostHashBits = 15;
  static constexpr int kFewestHashBits = 10;
  static constexpr int kHash3Bits = 12;
  static constexpr int kHash3Steps = 32;

  void Insert3(int32_t p) {
    const uint32_t h = Hash3(p);
    prev3_[p & kWindowMask] = head3_[h];
    head3_[h] = p;
  }
  static constexpr int kWindowMask = kLh5Window - 1;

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
  int chainLimit_;
  int niceLength_;
  std::vector<int32_t> head_;
  std::vector<int32_t> head3_;
  // Not cleared: a position's slot is written when it is inserted, and a
  // chain only reaches positions already inserted.
  std::unique_ptr<int32_t[]> prev_;
  std::unique_ptr<int32_t[]> prev3_;
};

}  // namespace glimo
