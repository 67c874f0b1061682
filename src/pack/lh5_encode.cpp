#include "pack/lh5_encode.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "pack/encode_blocks.h"
#include "pack/encode_parse.h"

namespace glimo {

BitOutput EncodeLh5Section(std::span<const uint8_t> data, size_t begin, size_t end) {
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

std::vector<uint8_t> EncodeLh5(std::span<const uint8_t> data, unsigned threads) {
  const size_t count = (data.size() + kLh5SectionBytes - 1) / kLh5SectionBytes;
  std::vector<BitOutput> sections(count);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t s = next++; s < count; s = next++) {
      const size_t begin = s * kLh5SectionBytes;
      sections[s] = EncodeLh5Section(data, begin, std::min(data.size(), begin + kLh5SectionBytes));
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
