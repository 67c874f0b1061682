#include "pack/lh5_encode.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "pack/encode_blocks.h"
#include "pack/encode_optimal.h"
#include "pack/encode_parse.h"

namespace glimo {

namespace {

// The parse by code cost: its search depth, the match length taken whole,
// and the most passes of pricing the blocks and parsing again. Each pass
// prices the blocks of the smallest stream so far; passes stop once one no
// longer makes the stream smaller. The normal effort searches briefly and
// parses once: most of the gain at a fraction of the time.
struct OptimalEffort {
  int chainLimit;
  int niceLength;
  int passes;
};

OptimalEffort EffortFor(Lh5Effort effort) {
  if (effort == Lh5Effort::kBest) return {128, kLh5MaxMatch, 2};
  return {16, 64, 1};
}

struct Packed {
  std::vector<Lh5Token> tokens;
  std::vector<size_t> blocks;
  BitOutput out;
};

Packed PackTokens(std::vector<Lh5Token> tokens) {
  Packed packed{std::move(tokens), {}, {}};
  packed.blocks = ChooseBlocks(packed.tokens);
  size_t at = 0;
  for (const size_t codes : packed.blocks) {
    WriteBlock(std::span<const Lh5Token>(packed.tokens).subspan(at, codes), packed.out);
    at += codes;
  }
  return packed;
}

}  // namespace

// The normal effort prices the blocks of a greedy parse over the same
// matches; the best effort those of the fast parse, whose stream it keeps
// when no pass does better.
BitOutput EncodeLh5Section(std::span<const uint8_t> data, size_t begin, size_t end,
                           Lh5Effort level) {
  const OptimalEffort effort = EffortFor(level);
  const MatchTable matches(data, begin, end, effort.chainLimit, effort.niceLength);
  std::vector<Lh5Token> tokens;
  tokens.reserve((end - begin) / 2);
  if (level == Lh5Effort::kNormal) {
    ParseGreedy(data, begin, matches, tokens);
    const std::vector<size_t> blocks = ChooseBlocks(tokens);
    std::vector<Lh5Token> next;
    next.reserve(tokens.size());
    ParseOptimal(data, begin, matches, PriceBlocks(tokens, blocks), next);
    return PackTokens(std::move(next)).out;
  }
  ParseRange(data, begin, end, tokens);
  Packed best = PackTokens(std::move(tokens));
  for (int pass = 0; pass < effort.passes; ++pass) {
    std::vector<Lh5Token> next;
    next.reserve(best.tokens.size());
    ParseOptimal(data, begin, matches, PriceBlocks(best.tokens, best.blocks), next);
    Packed packed = PackTokens(std::move(next));
    if (packed.out.BitCount() >= best.out.BitCount()) break;
    best = std::move(packed);
  }
  return std::move(best.out);
}

std::vector<uint8_t> EncodeLh5(std::span<const uint8_t> data, unsigned threads, Lh5Effort effort) {
  const size_t count = (data.size() + kLh5SectionBytes - 1) / kLh5SectionBytes;
  std::vector<BitOutput> sections(count);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t s = next++; s < count; s = next++) {
      const size_t begin = s * kLh5SectionBytes;
      sections[s] =
          EncodeLh5Section(data, begin, std::min(data.size(), begin + kLh5SectionBytes), effort);
    }
  };
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<size_t>(threads, count));
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& h : helpers) h.join();

  BitOutput out;
  for (const BitOutput& section : sections) out.Append(section);
  return out.Finish();
}

}  // namespace glimo
