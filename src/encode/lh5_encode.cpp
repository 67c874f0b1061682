#include "encode/lh5_encode.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "encode/encode_blocks.h"
#include "encode/encode_optimal.h"
#include "encode/encode_parse.h"

namespace glimo {

namespace {

// The parse by code cost: its search depth and the most passes of pricing
// the blocks and parsing again. Each pass prices the blocks of the smallest
// stream so far; passes stop once one no longer makes the stream smaller.
constexpr int kBestChainLimit = 128;
constexpr int kBestPasses = 2;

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

// The normal effort is the lazy parse alone. The parse by code cost makes
// archives 1-2% smaller, but its table of every match at every position
// costs about three times the time and some 12 MB a thread, so it is asked
// for. It starts from the lazy parse's blocks and keeps that stream when no
// pass does better.
BitOutput EncodeLh5Section(std::span<const uint8_t> data, size_t begin, size_t end,
                           Lh5Effort level) {
  std::vector<Lh5Token> tokens;
  tokens.reserve((end - begin) / 2);
  ParseRange(data, begin, end, tokens);
  Packed best = PackTokens(std::move(tokens));
  if (level == Lh5Effort::kNormal) return std::move(best.out);
  const MatchTable matches(data, begin, end, kBestChainLimit, kLh5MaxMatch);
  for (int pass = 0; pass < kBestPasses; ++pass) {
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
