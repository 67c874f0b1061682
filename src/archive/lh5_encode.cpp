#include "archive/lh5_encode.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "archive/encode_bit_output.h"
#include "archive/encode_blocks.h"
#include "archive/encode_parse.h"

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
  out.bytes.reserve((end - begin) / 2);
  size_t at = 0;
  for (const size_t codes : ChooseBlocks(tokens)) {
    WriteBlock(std::span<const Lh5Token>(tokens).subspan(at, codes), out);
    at += codes;
  }
  return out;
}

}  // namespace

std::vector<uint8_t> EncodeLh5(std::span<const uint8_t> data, unsigned threads) {
  const size_t sections = (data.size() + kSectionBytes - 1) / kSectionBytes;
  std::vector<BitOutput> packed(sections);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t s = next++; s < sections; s = next++) {
      packed[s] =
          PackSection(data, s * kSectionBytes, std::min(data.size(), (s + 1) * kSectionBytes));
    }
  };
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<size_t>(threads, sections));
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& h : helpers) h.join();

  if (sections == 0) return {};
  BitOutput out = std::move(packed[0]);
  for (size_t s = 1; s < sections; ++s) out.Append(packed[s]);
  out.Finish();
  return std::move(out.bytes);
}

}  // namespace glimo
