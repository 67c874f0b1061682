// Small encoders for the methods no archiver on this machine writes: LArc's
// -lzs- and -lz5- and LHarc's -lh1-. They make test members and benchmark
// archives, so they are plain rather than good: greedy matches from a short
// hash chain. Each may be told to reach into the history a decoder starts
// with (the rings of spaces and patterns), which real archives do.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "support/lh5_writer.h"

namespace glimo::testing {

struct Match {
  uint32_t distance = 0;  // 1 = the previous byte
  uint32_t length = 0;    // 0: no match here
};

// Finds the longest match (greedy, a few candidates) for each position of
// `data` preceded by `history`, the bytes a decoder holds before the first.
class MatchFinder {
 public:
  MatchFinder(const std::vector<uint8_t>& history, const std::vector<uint8_t>& data,
              uint32_t maxDistance, uint32_t minLength, uint32_t maxLength)
      : maxDistance_(maxDistance), minLength_(minLength), maxLength_(maxLength) {
    all_ = history;
    all_.insert(all_.end(), data.begin(), data.end());
    start_ = history.size();
    head_.assign(kHashSize, kNone);
    previous_.assign(all_.size(), kNone);
    for (size_t at = 0; at < start_; ++at) Insert(at);
  }

  // The match at data offset `offset`; then it and the bytes up to
  // `offset + advance` are entered as candidates.
  Match At(size_t offset) {
    const size_t at = start_ + offset;
    Match best;
    if (at + 3 > all_.size()) return best;
    const size_t longest = std::min<size_t>(maxLength_, all_.size() - at);
    uint32_t candidate = head_[Hash(at)];
    for (int tries = 0; tries < 48 && candidate != kNone; ++tries) {
      const size_t distance = at - candidate;
      if (distance > maxDistance_) break;
      size_t length = 0;
      // Byte by byte, as a decoder copies: an overlapping match repeats.
      while (length < longest && all_[candidate + length] == all_[at + length]) ++length;
      if (length > best.length) {
        best = {static_cast<uint32_t>(distance), static_cast<uint32_t>(length)};
        if (length == longest) break;
      }
      candidate = previous_[candidate];
    }
    if (best.length < minLength_) best = {};
    return best;
  }
  void Enter(size_t offset, size_t count) {
    for (size_t i = 0; i < count; ++i) Insert(start_ + offset + i);
  }

 private:
  static constexpr uint32_t kNone = ~0u;
  static constexpr size_t kHashSize = 1 << 15;
  size_t Hash(size_t at) const {
    if (at + 3 > all_.size()) return 0;
    return (all_[at] * 2654435761u ^ all_[at + 1] * 40503u ^ all_[at + 2]) & (kHashSize - 1);
  }
  void Insert(size_t at) {
    const size_t hash = Hash(at);
    previous_[at] = head_[hash];
    head_[hash] = static_cast<uint32_t>(at);
  }
  std::vector<uint8_t> all_;
  size_t start_ = 0;
  std::vector<uint32_t> head_, previous_;
  uint32_t maxDistance_, minLength_, maxLength_;
};

// The ring LArc's -lz5- starts with, oldest byte first: the byte k places
// before the first one written is ring[(4078 - k) mod 4096].
inline std::vector<uint8_t> Lz5History() {
  std::vector<uint8_t> ring;
  for (int v = 0; v < 256; ++v) ring.insert(ring.end(), 13, static_cast<uint8_t>(v));
  for (int v = 0; v < 256; ++v) ring.push_back(static_cast<uint8_t>(v));
  for (int v = 255; v >= 0; --v) ring.push_back(static_cast<uint8_t>(v));
  ring.insert(ring.end(), 128, 0);
  ring.insert(ring.end(), 110, ' ');
  ring.insert(ring.end(), 18, 0);
  std::vector<uint8_t> history(4096);
  for (size_t k = 0; k < 4096; ++k) history[k] = ring[(4078 + k) % 4096];
  return history;
}

// -lz5-: flag bytes (lowest bit first, 1 = literal), a match as two bytes
// of its absolute ring position and its length less 3.
inline std::vector<uint8_t> EncodeLz5(const std::vector<uint8_t>& data, bool matches = true) {
  MatchFinder finder(Lz5History(), data, 4095, 3, 18);
  std::vector<uint8_t> out;
  size_t flagAt = 0;
  unsigned items = 8;
  for (size_t at = 0; at < data.size();) {
    if (items == 8) {
      flagAt = out.size();
      out.push_back(0);
      items = 0;
    }
    const Match match = matches ? finder.At(at) : Match{};
    if (match.length == 0) {
      out[flagAt] = static_cast<uint8_t>(out[flagAt] | 1u << items);
      out.push_back(data[at]);
      finder.Enter(at, 1);
      ++at;
    } else {
      const uint32_t position = static_cast<uint32_t>(4078 + at - match.distance) % 4096;
      out.push_back(static_cast<uint8_t>(position));
      out.push_back(static_cast<uint8_t>((position >> 8) << 4 | (match.length - 3)));
      finder.Enter(at, match.length);
      at += match.length;
    }
    ++items;
  }
  return out;
}

// -lzs-: a 1 bit and a literal byte, or a 0 bit, an 11-bit absolute ring
// position and the length less 2 in 4 bits.
inline std::vector<uint8_t> EncodeLzs(const std::vector<uint8_t>& data, bool matches = true) {
  MatchFinder finder(std::vector<uint8_t>(2048, ' '), data, 2047, 2, 17);
  BitWriter out;
  for (size_t at = 0; at < data.size();) {
    const Match match = matches ? finder.At(at) : Match{};
    if (match.length == 0) {
      out.Put(1, 1);
      out.Put(data[at], 8);
      finder.Enter(at, 1);
      ++at;
    } else {
      out.Put(0, 1);
      out.Put(static_cast<uint32_t>(2031 + at - match.distance) % 2048, 11);
      out.Put(match.length - 2, 4);
      finder.Enter(at, match.length);
      at += match.length;
    }
  }
  return out.Bytes();
}

// The adaptive Huffman code of -lh1-, kept as LHarc keeps it: nodes in
// slots sorted by weight, siblings in adjacent slots.
class Lh1Code {
 public:
  static constexpr unsigned kSymbols = 314;
  static constexpr unsigned kSlots = 2 * kSymbols - 1;
  static constexpr unsigned kRoot = kSlots - 1;

  Lh1Code() {
    for (unsigned s = 0; s < kSymbols; ++s) nodes_[s] = {1, true, s};
    Pair();
  }

  // Writes the code of `symbol` (the path from the root to its leaf), then
  // counts the symbol.
  void Put(BitWriter& out, unsigned symbol) {
    std::vector<unsigned> path;
    for (unsigned slot = leafOf_[symbol]; slot != kRoot; slot = parentOf_[slot]) {
      path.push_back(slot == nodes_[parentOf_[slot]].first ? 0 : 1);
    }
    for (size_t i = path.size(); i-- > 0;) out.Put(path[i], 1);
    Count(symbol);
  }

 private:
  struct Node {
    unsigned weight = 0;
    bool leaf = false;
    unsigned first = 0;  // a leaf's symbol, or the slot of the first child
  };

  // Internal nodes over the leaves in slots 0..313, two nodes at a time,
  // each put after the last node no heavier than it.
  void Pair() {
    for (unsigned j = kSymbols; j < kSlots; ++j) {
      const unsigned i = 2 * (j - kSymbols);
      const Node node{nodes_[i].weight + nodes_[i + 1].weight, false, i};
      unsigned at = j;
      while (nodes_[at - 1].weight > node.weight) {
        nodes_[at] = nodes_[at - 1];
        --at;
      }
      nodes_[at] = node;
    }
    for (unsigned slot = 0; slot < kSlots; ++slot) Link(slot);
  }
  void Link(unsigned slot) {
    const Node& node = nodes_[slot];
    if (node.leaf) {
      leafOf_[node.first] = slot;
    } else {
      parentOf_[node.first] = slot;
      parentOf_[node.first + 1] = slot;
    }
  }
  void Count(unsigned symbol) {
    if (nodes_[kRoot].weight == 0x8000) {
      unsigned leaves = 0;
      for (unsigned slot = 0; slot < kSlots; ++slot) {
        if (!nodes_[slot].leaf) continue;
        nodes_[leaves] = nodes_[slot];
        nodes_[leaves].weight = (nodes_[leaves].weight + 1) / 2;
        ++leaves;
      }
      Pair();
    }
    unsigned c = leafOf_[symbol];
    for (;;) {
      const unsigned w = ++nodes_[c].weight;
      if (c + 1 < kSlots && nodes_[c + 1].weight < w) {
        unsigned h = c + 1;
        while (h + 1 < kSlots && nodes_[h + 1].weight < w) ++h;
        std::swap(nodes_[c], nodes_[h]);
        Link(c);
        Link(h);
        c = h;
      }
      if (c == kRoot) return;
      c = parentOf_[c];
    }
  }

  std::array<Node, kSlots> nodes_{};
  std::array<unsigned, kSymbols> leafOf_{};
  std::array<unsigned, kSlots> parentOf_{};
};

// -lh1-: literals and match lengths (3 to 60) in the adaptive code; a
// match's distance less 1 as six upper bits in a fixed prefix code and
// six lower bits as they are. 4096 spaces precede the data.
inline std::vector<uint8_t> EncodeLh1(const std::vector<uint8_t>& data, bool matches = true) {
  // The prefix code of the upper six bits: lengths 3 to 8, canonical.
  std::array<uint8_t, 64> upperLength{};
  unsigned value = 0;
  const unsigned countOfLength[] = {0, 0, 0, 1, 3, 8, 12, 24, 16};
  for (unsigned length = 3; length <= 8; ++length) {
    for (unsigned k = 0; k < countOfLength[length]; ++k) upperLength[value++] = length;
  }
  const std::vector<uint32_t> upperCode =
      CanonicalCodes(std::vector<uint8_t>(upperLength.begin(), upperLength.end()));
  MatchFinder finder(std::vector<uint8_t>(4096, ' '), data, 4096, 3, 60);
  Lh1Code code;
  BitWriter out;
  for (size_t at = 0; at < data.size();) {
    const Match match = matches ? finder.At(at) : Match{};
    if (match.length == 0) {
      code.Put(out, data[at]);
      finder.Enter(at, 1);
      ++at;
    } else {
      code.Put(out, 253 + match.length);
      const uint32_t p = match.distance - 1;
      out.Put(upperCode[p >> 6], upperLength[p >> 6]);
      out.Put(p & 63, 6);
      finder.Enter(at, match.length);
      at += match.length;
    }
  }
  return out.Bytes();
}

}  // namespace glimo::testing
