#include "encode/encode_blocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <queue>
#include <utility>
#include <vector>

#include "encode/encode_huffman.h"

namespace glimo {
namespace {

constexpr int kLengthSymbols = 19;  // the code that sends the character/length code lengths
constexpr int kLengthCountBits = 5;
constexpr int kPositionCountBits = 4;
constexpr int kCharCountBits = 9;
constexpr int kLengthZeroRunIndex = 3;  // after this many code-length lengths, a 2-bit zero run

// A Huffman code ready to write. A code with a single symbol is sent in the
// short form (a count of 0, then the symbol), and then takes no bits at all:
// its lengths stay 0 so that writing a code writes nothing.
template <int N>
struct CodeSet {
  std::array<uint8_t, N> lengths{};
  std::array<uint16_t, N> codes{};
  int single = -1;  // the one symbol of a code sent in the short form

  void Put(int symbol, BitOutput& out) const { out.Put(codes[symbol], lengths[symbol]); }
};

template <int N>
CodeSet<N> MakeCode(const std::array<uint32_t, N>& freq) {
  CodeSet<N> code;
  BuildCodeLengths(freq.data(), N, kLh5LongestCode, code.lengths.data());
  int used = 0;
  int last = 0;
  for (int s = 0; s < N; ++s) {
    if (code.lengths[s]) {
      ++used;
      last = s;
    }
  }
  if (used <= 1) {
    code.single = last;  // with no symbol used at all, symbol 0 stands in
    code.lengths.fill(0);
  }
  AssignCodes(code.lengths.data(), N, code.codes.data());
  return code;
}

// The short form is not read alike by every decoder: some refuse it for the
// character/length code, and some misread it for the code-length code. Those
// two codes therefore give a lone symbol a neighbour that never occurs, so
// that both have 1-bit codes and the code is complete.
template <int N>
CodeSet<N> MakeFullCode(const std::array<uint32_t, N>& freq) {
  CodeSet<N> code = MakeCode<N>(freq);
  if (code.single >= 0) {
    const int s = code.single;
    code.single = -1;
    code.lengths[s] = 1;
    code.lengths[s + 1 < N ? s + 1 : s - 1] = 1;
    AssignCodes(code.lengths.data(), N, code.codes.data());
  }
  return code;
}

// One code length in the form the decoder reads: 0 to 6 in three bits; 7 and
// more as three 1 bits, one further 1 bit per step above 7, and a 0 bit.
void PutCodeLength(int length, BitOutput& out) {
  if (length < 7) {
    out.Put(length, 3);
  } else {
    out.Put(7, 3);
    out.Put(((1u << (length - 7)) - 1) << 1, length - 6);
  }
}

// Sends the lengths of the code-length code or the position code.
template <int N>
void PutAuxCode(const CodeSet<N>& code, int countBits, int zeroRunIndex, BitOutput& out) {
  if (code.single >= 0) {
    out.Put(0, countBits);
    out.Put(code.single, countBits);
    return;
  }
  int count = N;
  while (count > 0 && code.lengths[count - 1] == 0) --count;
  out.Put(count, countBits);
  for (int i = 0; i < count; ++i) {
    PutCodeLength(code.lengths[i], out);
    if (i + 1 == zeroRunIndex) {
      int zeros = 0;
      while (zeros < 3 && i + 1 + zeros < count && code.lengths[i + 1 + zeros] == 0) ++zeros;
      out.Put(zeros, 2);
      i += zeros;
    }
  }
}

// The character/length code lengths as symbols of the code-length code:
// 0 is one zero length, 1 is 3 to 18 zeros (4 more bits), 2 is 20 to 531
// zeros (9 more bits), and 3 to 18 are the lengths 1 to 16.
struct LengthRun {
  uint8_t symbol;
  uint16_t extra;
};

// Calls put(run) for each symbol that sends lengths[0, count).
template <typename Put>
void ForEachLengthRun(const std::array<uint8_t, kLh5CharSymbols>& lengths, int count, Put put) {
  for (int i = 0; i < count;) {
    if (lengths[i] != 0) {
      put(LengthRun{static_cast<uint8_t>(lengths[i] + 2), 0});
      ++i;
      continue;
    }
    int zeros = 0;
    while (i + zeros < count && lengths[i + zeros] == 0) ++zeros;
    i += zeros;
    if (zeros <= 2) {
      for (int z = 0; z < zeros; ++z) put(LengthRun{0, 0});
    } else if (zeros <= 18) {
      put(LengthRun{1, static_cast<uint16_t>(zeros - 3)});
    } else if (zeros == 19) {
      put(LengthRun{0, 0});
      put(LengthRun{1, 15});
    } else {
      put(LengthRun{2, static_cast<uint16_t>(zeros - 20)});
    }
  }
}

std::vector<LengthRun> CharLengthRuns(const std::array<uint8_t, kLh5CharSymbols>& lengths,
                                      int count) {
  std::vector<LengthRun> runs;
  ForEachLengthRun(lengths, count, [&runs](LengthRun r) { runs.push_back(r); });
  return runs;
}

// Bits that PutAuxCode spends on the lengths of a code, without its count.
template <int N>
int AuxCodeBits(const CodeSet<N>& code, int zeroRunIndex) {
  int count = N;
  while (count > 0 && code.lengths[count - 1] == 0) --count;
  int bits = 0;
  for (int i = 0; i < count; ++i) {
    bits += code.lengths[i] < 7 ? 3 : code.lengths[i] - 3;
    if (i + 1 == zeroRunIndex) {
      bits += 2;
      while (i + 1 < count && i + 1 < zeroRunIndex + 3 && code.lengths[i + 1] == 0) ++i;
    }
  }
  return bits;
}

// What a block spends on its character/length codes and on the table that
// sends their lengths, the code-length code included.
uint64_t CharCodeBits(const std::array<uint32_t, kLh5CharSymbols>& freq,
                      const std::array<uint8_t, kLh5CharSymbols>& lengths,
                      std::span<const uint16_t> used) {
  uint64_t bits = 0;
  int count = 0;
  for (const uint16_t s : used) {
    bits += uint64_t{freq[s]} * lengths[s];
    count = std::max(count, s + 1);
  }
  std::array<uint32_t, kLengthSymbols> runFreq{};
  ForEachLengthRun(lengths, count, [&](LengthRun r) {
    ++runFreq[r.symbol];
    bits += r.symbol == 1 ? 4 : r.symbol == 2 ? 9 : 0;
  });
  const CodeSet<kLengthSymbols> lengthCode = MakeFullCode<kLengthSymbols>(runFreq);
  for (int s = 0; s < kLengthSymbols; ++s) bits += uint64_t{runFreq[s]} * lengthCode.lengths[s];
  return bits + AuxCodeBits(lengthCode, kLengthZeroRunIndex);
}

// A number of codes for each length, 1 to 16.
using LengthCounts = std::array<int, kLh5LongestCode + 2>;

// Joins two codes of length join + 1 into one of length join and splits one
// code of length split into two of length split + 1: the code stays
// complete with one code less at one place and one more at another. False
// when there are not the codes to move.
bool MoveCodes(int join, int split, LengthCounts& per) {
  if (join == split || per[join + 1] < 2) return false;
  per[join + 1] -= 2;
  per[join] += 1;
  if (per[split] < 1) return false;
  per[split] -= 1;
  per[split + 1] += 2;
  return true;
}

// Moves codes between lengths while the block's character/length codes and
// the table that sends their lengths cost less together; the lengths are
// then handed out along `order`, the most frequent symbol first. Each move
// is chosen with the length code's current lengths as its prices, and kept
// only when the exact cost, the length code built again, goes down. Which
// lengths the table sends matters, not where: the zero runs stay as they
// are.
class LengthShaper {
 public:
  LengthShaper(const std::array<uint32_t, kLh5CharSymbols>& freq, std::span<const uint16_t> order,
               const std::array<uint8_t, kLh5CharSymbols>& lengths)
      : prefix_(order.size() + 1, 0) {
    for (size_t r = 0; r < order.size(); ++r) prefix_[r + 1] = prefix_[r] + freq[order[r]];
    int count = 0;
    for (const uint16_t s : order) count = std::max(count, s + 1);
    ForEachLengthRun(lengths, count, [this](LengthRun r) {
      if (r.symbol >= 3) return;
      ++zeroRuns_[r.symbol];
      zeroBits_ += r.symbol == 1 ? 4 : r.symbol == 2 ? 9 : 0;
    });
  }

  LengthCounts Shape(LengthCounts per) {
    uint64_t best = Cost(per);
    for (int moves = 0; moves < kMostMoves; ++moves) {
      const LengthCounts next = CheapestMove(per);
      if (next == per) break;
      const uint64_t bits = Cost(next);
      if (bits >= best) break;
      best = bits;
      per = next;
    }
    return per;
  }

 private:
  static constexpr int kMostMoves = 32;

  // Bits of the character/length codes, the shortest codes to the most
  // frequent symbols.
  uint64_t DataBits(const LengthCounts& per) const {
    uint64_t bits = 0;
    size_t rank = 0;
    for (int k = 1; k <= kLh5LongestCode; ++k) {
      bits += uint64_t(k) * (prefix_[rank + per[k]] - prefix_[rank]);
      rank += per[k];
    }
    return bits;
  }

  // The exact cost; sets the prices of the lengths for the next move.
  uint64_t Cost(const LengthCounts& per) {
    std::array<uint32_t, kLengthSymbols> runFreq = zeroRuns_;
    for (int k = 1; k <= kLh5LongestCode; ++k) runFreq[k + 2] = per[k];
    const CodeSet<kLengthSymbols> code = MakeFullCode<kLengthSymbols>(runFreq);
    uint64_t bits = zeroBits_ + DataBits(per) + AuxCodeBits(code, kLengthZeroRunIndex);
    const int longest = *std::max_element(code.lengths.begin(), code.lengths.end());
    for (int t = 0; t < kLengthSymbols; ++t) {
      bits += uint64_t{runFreq[t]} * code.lengths[t];
      price_[t] = code.lengths[t] ? code.lengths[t] : longest + 3;
    }
    return bits;
  }

  // The move that saves most by the current prices; per itself when none
  // saves anything.
  LengthCounts CheapestMove(const LengthCounts& per) const {
    const int64_t data = static_cast<int64_t>(DataBits(per));
    int64_t bestGain = 0;
    LengthCounts best = per;
    for (int join = 1; join < kLh5LongestCode; ++join) {
      for (int split = 1; split < kLh5LongestCode; ++split) {
        LengthCounts next = per;
        if (!MoveCodes(join, split, next)) continue;
        // Length k is sent as symbol k + 2 of the length code.
        const int64_t gain = data - static_cast<int64_t>(DataBits(next)) + 2 * price_[join + 3] -
                             price_[join + 2] + price_[split + 2] - 2 * price_[split + 3];
        if (gain > bestGain) {
          bestGain = gain;
          best = next;
        }
      }
    }
    return best;
  }

  std::vector<uint64_t> prefix_;  // frequencies summed along the order
  std::array<uint32_t, kLengthSymbols> zeroRuns_{};
  uint64_t zeroBits_ = 0;
  std::array<int, kLengthSymbols> price_{};
};

void ShapeLengths(const std::array<uint32_t, kLh5CharSymbols>& freq,
                  std::span<const uint16_t> order, std::array<uint8_t, kLh5CharSymbols>& lengths) {
  LengthCounts per{};
  for (const uint16_t s : order) ++per[lengths[s]];
  per = LengthShaper(freq, order, lengths).Shape(per);
  size_t next = 0;
  for (int k = 1; k <= kLh5LongestCode; ++k) {
    for (int i = 0; i < per[k]; ++i) lengths[order[next++]] = static_cast<uint8_t>(k);
  }
}

// The character/length code. Its lengths are sent with the block, and a
// code whose longest length is held down costs the rarest symbols a bit
// more but often makes the lengths cheaper to send, which pays in small
// blocks: each limit below the optimal code's longest length is tried while
// it saves bits, and the best code's lengths are then shaped further.
CodeSet<kLh5CharSymbols> MakeCharCode(const std::array<uint32_t, kLh5CharSymbols>& freq) {
  CodeSet<kLh5CharSymbols> code = MakeFullCode<kLh5CharSymbols>(freq);
  std::vector<uint16_t> order;
  int longest = 0;
  for (int s = 0; s < kLh5CharSymbols; ++s) {
    if (code.lengths[s] == 0) continue;
    order.push_back(static_cast<uint16_t>(s));
    longest = std::max<int>(longest, code.lengths[s]);
  }
  std::sort(order.begin(), order.end(), [&freq](uint16_t a, uint16_t b) {
    return freq[a] != freq[b] ? freq[a] > freq[b] : a < b;
  });
  const int shortest = std::bit_width(order.size() - 1);
  uint64_t best = CharCodeBits(freq, code.lengths, order);
  std::array<uint8_t, kLh5CharSymbols> lengths = code.lengths;
  for (int limit = longest - 1; limit >= shortest; --limit) {
    LimitCodeLengths(order, limit, lengths.data());
    const uint64_t bits = CharCodeBits(freq, lengths, order);
    if (bits > best) break;
    if (bits < best) {
      best = bits;
      code.lengths = lengths;
    }
  }
  if (order.size() > 2) ShapeLengths(freq, order, code.lengths);
  AssignCodes(code.lengths.data(), kLh5CharSymbols, code.codes.data());
  return code;
}

// ---- choosing block boundaries ----

// The first cut of a member's codes into blocks, before merging. (Pieces of
// 2048 codes left machine code 0.15% larger; 512 gain another 0.02% for 6%
// more time.)
constexpr size_t kPieceCodes = 1024;
constexpr int kHistogramSize = kLh5CharSymbols + kLh5PositionSymbols;

using Histogram = std::array<uint32_t, kHistogramSize>;

// f * log2(f) for every count a block can hold.
const std::vector<float>& FLogF() {
  static const std::vector<float> table = [] {
    std::vector<float> t(kLh5MaxBlockCodes + 2);
    for (size_t f = 1; f < t.size(); ++f) t[f] = static_cast<float>(f * std::log2(double(f)));
    return t;
  }();
  return table;
}

// Estimated size in bits of a block with this histogram: the entropy of its
// codes plus the usual cost of its tables. Extra position bits are left out,
// as they do not depend on the cut. The table's share is a fixed part (the
// size, the code-length code, the position code) and a few bits for each
// length sent, less for a run of unused symbols. These weights were fitted
// to the real sizes of text, machine code and small files: they come out
// lower than a count of the table's bits would suggest, because the entropy
// already overstates what a block's own Huffman code spends on rare symbols.
double BlockCost(const Histogram& h, uint32_t codes) {
  const std::vector<float>& flogf = FLogF();
  double bits = 0;
  uint32_t matches = 0;
  int zeroRuns = 0;
  int used = 0;
  bool inZeros = false;
  for (int s = 0; s < kLh5CharSymbols; ++s) {
    bits -= flogf[h[s]];
    if (s > 255) matches += h[s];
    if (h[s]) {
      ++used;
      inZeros = false;
    } else if (!inZeros) {
      ++zeroRuns;
      inZeros = true;
    }
  }
  bits += flogf[codes];
  for (int s = kLh5CharSymbols; s < kHistogramSize; ++s) bits -= flogf[h[s]];
  bits += flogf[matches];
  return bits + 80 + 3.0 * used + 2.0 * zeroRuns;
}

}  // namespace

namespace {

void Count(const Lh5Token t, Histogram& h, int step) {
  h[t.symbol] += step;
  if (IsMatch(t)) h[kLh5CharSymbols + PositionSymbol(t.distance)] += step;
}

struct Block {
  size_t start = 0;
  uint32_t codes = 0;
  Histogram histogram{};
  double cost = 0;
  int prev = -1;
  int next = -1;
  int version = 0;
};

// Merges neighbouring blocks, the most profitable pair first, while a merge
// saves bits and the result fits a block.
std::vector<Block> MergeBlocks(std::vector<Block> blocks) {
  struct Candidate {
    double gain;
    int left;
    int leftVersion;
    int rightVersion;
    bool operator<(const Candidate& o) const { return gain < o.gain; }
  };
  std::priority_queue<Candidate> queue;
  auto consider = [&](int left) {
    if (left < 0 || blocks[left].next < 0) return;
    const Block& a = blocks[left];
    const Block& b = blocks[a.next];
    if (a.codes + b.codes > kLh5MaxBlockCodes) return;
    Histogram merged;
    for (int s = 0; s < kHistogramSize; ++s) merged[s] = a.histogram[s] + b.histogram[s];
    const double gain = a.cost + b.cost - BlockCost(merged, a.codes + b.codes);
    if (gain > 0) queue.push({gain, left, a.version, b.version});
  };
  for (int i = 0; i < static_cast<int>(blocks.size()); ++i) {
    blocks[i].prev = i - 1;
    blocks[i].next = i + 1 < static_cast<int>(blocks.size()) ? i + 1 : -1;
  }
  for (int i = 0; i < static_cast<int>(blocks.size()); ++i) consider(i);
  while (!queue.empty()) {
    const Candidate c = queue.top();
    queue.pop();
    Block& a = blocks[c.left];
    if (a.version != c.leftVersion || a.next < 0 || blocks[a.next].version != c.rightVersion) {
      continue;
    }
    Block& b = blocks[a.next];
    for (int s = 0; s < kHistogramSize; ++s) a.histogram[s] += b.histogram[s];
    a.codes += b.codes;
    a.cost = BlockCost(a.histogram, a.codes);
    ++a.version;
    b.version = -1;  // gone
    a.next = b.next;
    if (b.next >= 0) blocks[b.next].prev = c.left;
    consider(a.prev);
    consider(c.left);
  }
  std::vector<Block> kept;
  for (int i = blocks.empty() ? -1 : 0; i >= 0; i = blocks[i].next) kept.push_back(blocks[i]);
  return kept;
}

// Moves the cut between two neighbouring blocks, in steps finer than the
// pieces they were built from, to where the two cost least together.
void RefineCut(std::span<const Lh5Token> tokens, Block& left, Block& right) {
  constexpr size_t kStep = 128;
  const size_t cut = right.start;
  const size_t end = right.start + right.codes;
  size_t lo = cut;
  while (lo >= left.start + 2 * kStep && cut - lo < kPieceCodes) lo -= kStep;
  size_t hi = cut;
  while (hi + 2 * kStep <= end && hi - cut < kPieceCodes) hi += kStep;
  Histogram a = left.histogram;
  Histogram b = right.histogram;
  for (size_t i = lo; i < cut; ++i) {
    Count(tokens[i], a, -1);
    Count(tokens[i], b, +1);
  }
  double best = left.cost + right.cost;
  size_t bestCut = cut;
  for (size_t at = lo; at <= hi; at += kStep) {
    const size_t leftCodes = at - left.start;
    const size_t rightCodes = end - at;
    if (at != cut && leftCodes <= kLh5MaxBlockCodes && rightCodes <= kLh5MaxBlockCodes) {
      const double cost = BlockCost(a, static_cast<uint32_t>(leftCodes)) +
                          BlockCost(b, static_cast<uint32_t>(rightCodes));
      if (cost < best) {
        best = cost;
        bestCut = at;
      }
    }
    for (size_t i = at; i < std::min(at + kStep, hi); ++i) {
      Count(tokens[i], a, +1);
      Count(tokens[i], b, -1);
    }
  }
  if (bestCut == cut) return;
  for (size_t i = std::min(cut, bestCut); i < std::max(cut, bestCut); ++i) {
    const int toLeft = bestCut > cut ? +1 : -1;
    Count(tokens[i], left.histogram, toLeft);
    Count(tokens[i], right.histogram, -toLeft);
  }
  left.codes = static_cast<uint32_t>(bestCut - left.start);
  right.start = bestCut;
  right.codes = static_cast<uint32_t>(end - bestCut);
  left.cost = BlockCost(left.histogram, left.codes);
  right.cost = BlockCost(right.histogram, right.codes);
}

}  // namespace

// Blocks are first cut into pieces of a fixed number of codes; neighbouring
// pieces are merged while one set of code tables for both is cheaper than
// two; then each cut is moved to its best place nearby, and blocks that have
// become alike are merged once more.
std::vector<size_t> ChooseBlocks(std::span<const Lh5Token> tokens) {
  std::vector<Block> blocks;
  for (size_t at = 0; at < tokens.size(); at += kPieceCodes) {
    Block piece;
    piece.start = at;
    const size_t end = std::min(tokens.size(), at + kPieceCodes);
    for (size_t i = at; i < end; ++i) Count(tokens[i], piece.histogram, +1);
    piece.codes = static_cast<uint32_t>(end - at);
    piece.cost = BlockCost(piece.histogram, piece.codes);
    blocks.push_back(piece);
  }
  blocks = MergeBlocks(std::move(blocks));
  for (size_t i = 1; i < blocks.size(); ++i) RefineCut(tokens, blocks[i - 1], blocks[i]);
  if (blocks.size() > 1) blocks = MergeBlocks(std::move(blocks));
  std::vector<size_t> sizes;
  for (const Block& b : blocks) sizes.push_back(b.codes);
  return sizes;
}

void WriteBlock(std::span<const Lh5Token> tokens, BitOutput& out) {
  std::array<uint32_t, kLh5CharSymbols> charFreq{};
  std::array<uint32_t, kLh5PositionSymbols> positionFreq{};
  for (const Lh5Token t : tokens) {
    ++charFreq[t.symbol];
    if (IsMatch(t)) ++positionFreq[PositionSymbol(t.distance)];
  }
  const CodeSet<kLh5CharSymbols> charCode = MakeCharCode(charFreq);
  const CodeSet<kLh5PositionSymbols> positionCode = MakeCode<kLh5PositionSymbols>(positionFreq);

  int charCount = kLh5CharSymbols;
  while (charCode.lengths[charCount - 1] == 0) --charCount;
  const std::vector<LengthRun> runs = CharLengthRuns(charCode.lengths, charCount);
  std::array<uint32_t, kLengthSymbols> runFreq{};
  for (const LengthRun& r : runs) ++runFreq[r.symbol];
  const CodeSet<kLengthSymbols> lengthCode = MakeFullCode<kLengthSymbols>(runFreq);

  out.Put(static_cast<uint32_t>(tokens.size()), 16);
  PutAuxCode(lengthCode, kLengthCountBits, kLengthZeroRunIndex, out);
  out.Put(charCount, kCharCountBits);
  for (const LengthRun& r : runs) {
    lengthCode.Put(r.symbol, out);
    if (r.symbol == 1) out.Put(r.extra, 4);
    if (r.symbol == 2) out.Put(r.extra, 9);
  }
  PutAuxCode(positionCode, kPositionCountBits, -1, out);

  for (const Lh5Token t : tokens) {
    charCode.Put(t.symbol, out);
    if (!IsMatch(t)) continue;
    const int p = PositionSymbol(t.distance);
    positionCode.Put(p, out);
    if (p > 1) out.Put(t.distance, p - 1);  // the bits below the leading 1
  }
}

}  // namespace glimo
