#include "pack/lh5_encode.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "pack/encode_bit_output.h"
#include "pack/encode_blocks.h"
#include "pack/encode_parse.h"

namespace glimo {
namespace {

// The input is packed in sections of this size, each into its own blocks. A
// match reaches back at most 8192 bytes, so a section needs only its own
// bytes and the 8192 before it, and sections can be packed at the same time.
// Neither a match nor a block crosses a section's end, which costs a few
// bytes per section.
constexpr size_t kSectionBytes = size_t{1} << 19;

BitOutput PackSection(std::span<const uint8_t> data, size_t begin, size_t end) {
  std::vector<Lh5Token> tokens;
  tokens.reserve((end - begin) / 2);
  ParseRange(data, begin, end, tokens);
  BitOutput out;
  size_t at = 0;
  for (const size_t codes : ChooseBlocks(tokens)) {
    WriteBlock(std::span<const Lh5Token>(tokens).subspan(at, codes), out);
    at += codes;
  }
  return out;
}

}  // namespace

std::vector<uint8_t> EncodeLh5(std::span<const uint8_t> data, unsigned threads) {
  const std::span<const uint8_t> inputs[] = {data};
  return std::move(EncodeLh5All(inputs, threads)[0]);
}

std::vector<std::vector<uint8_t>> EncodeLh5All(std::span<const std::span<const uint8_t>> inputs,
                                               unsigned threads) {
  struct Section {
    size_t input;
    size_t begin;
    size_t end;
    BitOutput packed;
  };
  std::vector<Section> sections;
  for (size_t i = 0; i < inputs.size(); ++i) {
    for (size_t at = 0; at < inputs[i].size(); at += kSectionBytes) {
      sections.push_back({i, at, std::min(inputs[i].size(), at + kSectionBytes), {}});
    }
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t s = next++; s < sections.size(); s = next++) {
      Section& section = sections[s];
      section.packed = PackSection(inputs[section.input], section.begin, section.end);
    }
  };
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<size_t>(threads, sections.size()));
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& h : helpers) h.join();

  std::vector<std::vector<uint8_t>> results(inputs.size());
  for (size_t s = 0; s < sections.size();) {
    BitOutput out = std::move(sections[s].packed);
    const size_t input = sections[s].input;
    for (++s; s < sections.size() && sections[s].input == input; ++s)
      out.Append(sections[s].packed);
    results[input] = out.Finish();
  }
  return results;
}

}  // namespace glimo
