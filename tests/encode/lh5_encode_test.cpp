// The lh5 encoder: Huffman construction, block layout, and round trips of
// awkward inputs through our decoder and through independent archivers.
#include "encode/lh5_encode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "decode/crc16.h"
#include "decode/lh5_decode.h"
#include "encode/encode_blocks.h"
#include "encode/encode_huffman.h"
#include "encode/encode_optimal.h"
#include "encode/encode_parse.h"
#include "pack/archive_update.h"
#include "support/random_bytes.h"

namespace glimo {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- inputs ----

using testing::NextRandom;
using testing::RandomBytes;

// English-like text from a small vocabulary, with CRLF line ends.
Bytes Text(size_t size, uint32_t start) {
  static const char* const kWords[] = {"the",    "glimo",  "jumps",  "over",   "a",       "bridge",
                                       "in",     "desert", "forest", "garden", "and",     "finds",
                                       "meadow", "temple", "of",     "light",  "quietly", "again"};
  std::string s;
  while (s.size() < size) {
    s += kWords[NextRandom(start) % std::size(kWords)];
    s += NextRandom(start) % 11 == 0 ? "\r\n" : " ";
  }
  s.resize(size);
  return Bytes(s.begin(), s.end());
}

// Runs of one byte of every length up to 600, the longest match and more.
Bytes LongRuns() {
  Bytes b;
  uint32_t start = 7;
  for (int length = 1; length <= 600; length += 37) {
    b.insert(b.end(), length, static_cast<uint8_t>(NextRandom(start)));
    b.push_back(static_cast<uint8_t>(NextRandom(start)));
  }
  return b;
}

// Random data repeated at exactly the window's distance, so that the only
// matches reach 8192 bytes back: the largest distance the stream can send.
Bytes FarRepeat() {
  Bytes b = RandomBytes(kLh5Window, 11);
  const Bytes copy = b;
  b.insert(b.end(), copy.begin(), copy.end());
  b.insert(b.end(), copy.begin(), copy.begin() + 3000);
  return b;
}

// Alternating text and noise, so that the statistics change and one set of
// code tables no longer fits; more than one parse section long.
Bytes Mixed() {
  Bytes b;
  for (uint32_t part = 0; part < 12; ++part) {
    const Bytes piece = part % 2 ? RandomBytes(40000 + part * 977, part) : Text(60000, part);
    b.insert(b.end(), piece.begin(), piece.end());
  }
  const Bytes tail = Text(500000, 99);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// Stretches of noise, text, one repeated byte and ascending bytes, 1500 to
// 7500 bytes each: blocks of a few hundred to a few thousand codes, cut at
// odd places, the short ones mostly long matches of one byte.
Bytes ShortStretches() {
  Bytes b;
  uint32_t start = 31;
  for (uint32_t part = 0; part < 48; ++part) {
    const size_t size = 1500 + NextRandom(start) % 6000;
    Bytes piece;
    switch (part % 4) {
      case 0:
        piece = RandomBytes(size, part);
        break;
      case 1:
        piece = Text(size, part);
        break;
      case 2:
        piece.assign(size, static_cast<uint8_t>(part));
        break;
      default:
        for (size_t i = 0; i < size; ++i) piece.push_back(static_cast<uint8_t>(i));
    }
    b.insert(b.end(), piece.begin(), piece.end());
  }
  return b;
}

// A block of noise repeated: matches at a distance other than a power of two.
Bytes RepeatedBlock() {
  const Bytes block = RandomBytes(700, 12);
  Bytes b;
  for (int i = 0; i < 300; ++i) b.insert(b.end(), block.begin(), block.end());
  return b;
}

// This program's own machine code, as far as `size` goes.
Bytes MachineCode(size_t size) {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  b.resize(std::min(b.size(), size));
  return b;
}

// Real prose: the licence texts the system ships, or made-up text without them.
Bytes SystemText(size_t size) {
  Bytes b;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/usr/share/common-licenses", error)) {
    std::ifstream in(entry.path(), std::ios::binary);
    b.insert(b.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (b.size() >= size) break;
  }
  if (b.size() < size) return Text(size, 8);
  b.resize(size);
  return b;
}

// A few kilobytes of text with every other byte value sprinkled in once or
// twice: a block whose optimal character code is deep and whose lengths
// are costly to send, so that the block writer holds its longest code down.
Bytes RareBytesInText() {
  Bytes b = Text(6000, 21);
  uint32_t start = 5;
  for (int v = 0; v < 256; ++v) {
    for (int k = 0; k <= v % 2; ++k) b[NextRandom(start) % b.size()] = static_cast<uint8_t>(v);
  }
  return b;
}

Bytes AllByteValues() {
  Bytes b(256);
  for (int i = 0; i < 256; ++i) b[i] = static_cast<uint8_t>(i * 7);
  return b;
}

struct Payload {
  const char* name;
  Bytes data;
};

const std::vector<Payload>& Payloads() {
  static const std::vector<Payload> payloads = {
      {"empty", {}},
      {"one_byte", {0x41}},
      {"two_bytes", {0x00, 0x01}},
      {"all_byte_values_no_match", AllByteValues()},
      {"rare_bytes_in_text", RareBytesInText()},
      {"text_8192", Text(8192, 1)},
      {"text_8193", Text(8193, 2)},
      {"zeros", Bytes(100000, 0)},
      {"one_byte_value", Bytes(3000, 0xE5)},
      {"random", RandomBytes(30000, 3)},
      {"text", Text(150000, 4)},
      {"system_text", SystemText(200000)},
      {"machine_code", MachineCode(1200000)},
      {"repeated_block", RepeatedBlock()},
      {"long_runs", LongRuns()},
      {"far_repeat", FarRepeat()},
      {"mixed_many_blocks", Mixed()},
      {"short_stretches", ShortStretches()},
  };
  return payloads;
}

// ---- decoding ----

// Decodes as the installer does: chunks of 8192 bytes into one 8192-byte
// buffer that is the dictionary too.
bool DecodeWithOurs(const Bytes& packed, size_t size, Bytes& out) {
  auto decoder = std::make_unique<Lh5Decoder>();
  DecodeStartInMemory(*decoder, packed.data(), static_cast<uint32_t>(packed.size()));
  Bytes window(kDictionarySize);
  out.clear();
  while (out.size() < size) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kDictionarySize, size - out.size()));
    if (DecodeChunk(*decoder, n, window.data(), kDictionarySize) != 1) return false;
    out.insert(out.end(), window.begin(), window.begin() + n);
  }
  return true;
}

class EncodeRoundTrip : public ::testing::TestWithParam<Payload> {};

constexpr Lh5Effort kEfforts[] = {Lh5Effort::kNormal, Lh5Effort::kBest};

TEST_P(EncodeRoundTrip, OurDecoderGivesTheBytesBack) {
  const Bytes& data = GetParam().data;
  for (const Lh5Effort effort : kEfforts) {
    SCOPED_TRACE(effort == Lh5Effort::kBest ? "best" : "normal");
    const Bytes packed = EncodeLh5(data, 0, effort);
    Bytes decoded;
    ASSERT_TRUE(DecodeWithOurs(packed, data.size(), decoded));
    EXPECT_EQ(decoded, data);
  }
}

TEST_P(EncodeRoundTrip, ResultDoesNotDependOnThreads) {
  const Bytes& data = GetParam().data;
  for (const Lh5Effort effort : kEfforts)
    EXPECT_EQ(EncodeLh5(data, 1, effort), EncodeLh5(data, 3, effort));
}

INSTANTIATE_TEST_SUITE_P(Inputs, EncodeRoundTrip, ::testing::ValuesIn(Payloads()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Encode, BestEffortPacksSmaller) {
  for (const Bytes& data : {SystemText(200000), MachineCode(300000)}) {
    EXPECT_LT(EncodeLh5(data, 0, Lh5Effort::kBest).size(),
              EncodeLh5(data, 0, Lh5Effort::kNormal).size());
  }
}

TEST(Encode, PacksWhatRepeats) {
  EXPECT_TRUE(EncodeLh5({}).empty());
  EXPECT_LT(EncodeLh5(Bytes(100000, 0)).size(), 100u);
  EXPECT_LT(EncodeLh5(Text(150000, 4)).size(), 150000u / 3);
  // Noise cannot shrink; the caller stores it, but the stream must stay close.
  EXPECT_LT(EncodeLh5(RandomBytes(30000, 3)).size(), 30000u * 101 / 100);
}

// ---- the parse ----

// The bytes that tokens produce after `before`, the bytes a range's matches
// may reach back into; fails when a code breaks the stream's limits.
void Rebuild(std::span<const Lh5Token> tokens, Bytes before, Bytes& rebuilt) {
  const size_t start = before.size();
  rebuilt = std::move(before);
  for (const Lh5Token t : tokens) {
    ASSERT_LT(t.symbol, kLh5CharSymbols);
    if (!IsMatch(t)) {
      rebuilt.push_back(static_cast<uint8_t>(t.symbol));
      continue;
    }
    ASSERT_LT(t.distance, kLh5Window);
    ASSERT_LT(t.distance, rebuilt.size());
    const size_t from = rebuilt.size() - t.distance - 1;
    for (int i = 0; i < MatchLength(t); ++i) rebuilt.push_back(rebuilt[from + i]);
  }
  rebuilt.erase(rebuilt.begin(), rebuilt.begin() + static_cast<std::ptrdiff_t>(start));
}

// The parse by code cost, priced by the blocks of the fast parse.
std::vector<Lh5Token> OptimalTokens(const Bytes& data, size_t begin, int chainLimit) {
  std::vector<Lh5Token> fast;
  ParseRange(data, begin, data.size(), fast);
  const std::vector<size_t> blocks = ChooseBlocks(fast);
  const MatchTable matches(data, begin, data.size(), chainLimit, kLh5MaxMatch);
  std::vector<Lh5Token> tokens;
  ParseOptimal(data, begin, matches, PriceBlocks(fast, blocks), tokens);
  return tokens;
}

TEST(EncodeParse, MatchesStayWithinTheLimitsAndRebuildTheInput) {
  for (const Payload& p : Payloads()) {
    SCOPED_TRACE(p.name);
    std::vector<Lh5Token> fast;
    ParseRange(p.data, 0, p.data.size(), fast);
    Bytes rebuilt;
    Rebuild(fast, {}, rebuilt);
    EXPECT_EQ(rebuilt, p.data) << "fast parse";
    Rebuild(OptimalTokens(p.data, 0, 64), {}, rebuilt);
    EXPECT_EQ(rebuilt, p.data) << "parse by code cost";
  }
}

// What tokens cost under one set of prices.
double TokenBits(std::span<const Lh5Token> tokens, const BlockPrices& price) {
  double bits = 0;
  for (const Lh5Token t : tokens) {
    bits += price.chars[t.symbol];
    if (IsMatch(t)) bits += price.positions[PositionSymbol(t.distance)];
  }
  return bits;
}

// The cheapest cost of data under one set of prices, by trying every match
// at every distance: the reference the parse by code cost must reach.
double CheapestBits(const Bytes& data, const BlockPrices& price) {
  std::vector<double> cost(data.size() + 1, 1e30);
  cost[0] = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    cost[i + 1] = std::min(cost[i + 1], cost[i] + price.chars[data[i]]);
    for (size_t back = 1; back <= std::min<size_t>(i, kLh5Window); ++back) {
      const size_t most = std::min<size_t>(kLh5MaxMatch, data.size() - i);
      size_t length = 0;
      while (length < most && data[i + length] == data[i - back + length]) ++length;
      for (size_t l = kLh5MinMatch; l <= length; ++l) {
        cost[i + l] = std::min(cost[i + l], cost[i] + price.chars[l + 253] +
                                                price.positions[PositionSymbol(back - 1)]);
      }
    }
  }
  return cost.back();
}

TEST(EncodeParse, ParseByCodeCostFindsTheCheapestPath) {
  // Prices that make the greedy choice wrong: short matches are cheap, long
  // ones dear, and far distances cost more than near ones.
  BlockPrices price;
  for (int s = 0; s < kLh5CharSymbols; ++s) price.chars[s] = s < 256 ? 9 : 4 + (s - 256) % 5;
  for (int p = 0; p < kLh5PositionSymbols; ++p) price.positions[p] = 2 + p;
  const BlockPrices prices[] = {price};
  struct Case {
    const char* name;
    Bytes data;
  };
  Bytes words = Text(1500, 21);
  Bytes small(1200);
  uint32_t state = 5;
  for (uint8_t& b : small) b = static_cast<uint8_t>('a' + NextRandom(state) % 3);
  const Case cases[] = {{"text", words}, {"three_letters", small}, {"runs", LongRuns()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No match is taken whole here, unlike in the encoder's own effort
    // levels, so that every path stays open.
    const MatchTable matches(c.data, 0, c.data.size(), kLh5Window, kLh5MaxMatch + 1);
    std::vector<Lh5Token> tokens;
    ParseOptimal(c.data, 0, matches, prices, tokens);
    Bytes rebuilt;
    Rebuild(tokens, {}, rebuilt);
    EXPECT_EQ(rebuilt, c.data);
    EXPECT_NEAR(TokenBits(tokens, price), CheapestBits(c.data, price), 0.01);
  }
}

TEST(EncodeParse, UsesTheLongestMatchAndTheFarthestDistance) {
  const Bytes data = FarRepeat();
  std::vector<Lh5Token> tokens;
  ParseRange(data, 0, data.size(), tokens);
  bool farthest = false;
  for (const Lh5Token t : tokens) farthest = farthest || (IsMatch(t) && t.distance == 8191);
  EXPECT_TRUE(farthest);

  const Bytes zeros(5000, 0);
  tokens.clear();
  ParseRange(zeros, 0, zeros.size(), tokens);
  ASSERT_GE(tokens.size(), 2u);
  EXPECT_EQ(MatchLength(tokens[1]), kLh5MaxMatch);
  EXPECT_EQ(tokens[1].distance, 0);
}

TEST(EncodeParse, RangeTakesItsMatchesFromBeforeItsStart) {
  const Bytes data = FarRepeat();
  const Bytes before(data.begin(), data.begin() + kLh5Window);
  std::vector<Lh5Token> tokens;
  ParseRange(data, kLh5Window, data.size(), tokens);
  ASSERT_FALSE(tokens.empty());
  EXPECT_TRUE(IsMatch(tokens[0]));
  tokens = OptimalTokens(data, kLh5Window, 64);
  ASSERT_FALSE(tokens.empty());
  EXPECT_TRUE(IsMatch(tokens[0]));
  Bytes rebuilt;
  Rebuild(tokens, before, rebuilt);
  EXPECT_TRUE(std::equal(rebuilt.begin(), rebuilt.end(), data.begin() + kLh5Window, data.end()));
}

// ---- Huffman codes and blocks ----

double KraftSum(const uint8_t* lengths, int count) {
  double sum = 0;
  for (int s = 0; s < count; ++s) {
    if (lengths[s]) sum += 1.0 / (1u << lengths[s]);
  }
  return sum;
}

TEST(EncodeHuffman, CodesAreCompleteAndWithinTheLimit) {
  struct Case {
    const char* name;
    std::vector<uint32_t> freq;
    int limit;
    std::vector<uint8_t> expected;  // empty: not pinned
  };
  std::vector<uint32_t> fibonacci = {1, 1};
  while (fibonacci.size() < 30) fibonacci.push_back(fibonacci.end()[-1] + fibonacci.end()[-2]);
  std::vector<uint32_t> wide(510, 0);
  for (int s = 0; s < 510; s += 3) wide[s] = 1 + s * s;
  const std::vector<Case> cases = {
      {"skewed", {10, 1, 0, 2, 2}, 16, {1, 3, 0, 3, 2}},
      {"two", {0, 5, 9}, 16, {0, 1, 1}},
      {"fibonacci_needs_the_limit", fibonacci, 16, {}},
      {"fibonacci_tight_limit", fibonacci, 5, {}},
      {"wide", wide, 16, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.freq.size());
    std::vector<uint8_t> lengths(n);
    BuildCodeLengths(c.freq.data(), n, c.limit, lengths.data());
    if (!c.expected.empty()) {
      EXPECT_EQ(lengths, c.expected);
    }
    EXPECT_DOUBLE_EQ(KraftSum(lengths.data(), n), 1.0);
    for (int s = 0; s < n; ++s) {
      EXPECT_EQ(lengths[s] != 0, c.freq[s] != 0);
      EXPECT_LE(lengths[s], c.limit);
    }
  }
}

TEST(EncodeHuffman, LimitCostsAsLittleAsPossible) {
  // With a limit of 3, eight symbols all get 3 bits whatever their weights.
  const uint32_t freq[8] = {1, 2, 4, 8, 16, 32, 64, 128};
  uint8_t lengths[8];
  BuildCodeLengths(freq, 8, 3, lengths);
  for (const uint8_t l : lengths) EXPECT_EQ(l, 3);
}

TEST(EncodeHuffman, LimitedCodesStayCompleteAndFollowTheFrequencies) {
  std::vector<uint32_t> fibonacci = {1, 1};
  while (fibonacci.size() < 24) fibonacci.push_back(fibonacci.end()[-1] + fibonacci.end()[-2]);
  std::vector<uint32_t> literals(510, 0);  // a small text block: many rare symbols
  for (int s = 0; s < 200; ++s) literals[s] = s < 40 ? 400 - 9 * s : 1 + s % 3;
  for (int s = 256; s < 300; ++s) literals[s] = 300 - s;
  const std::vector<std::vector<uint32_t>> cases = {fibonacci, literals, {7, 1, 1, 0, 1}};
  for (const std::vector<uint32_t>& freq : cases) {
    const int n = static_cast<int>(freq.size());
    std::vector<uint8_t> optimal(n);
    BuildCodeLengths(freq.data(), n, kLh5LongestCode, optimal.data());
    std::vector<uint16_t> order;
    for (int s = 0; s < n; ++s) {
      if (freq[s]) order.push_back(static_cast<uint16_t>(s));
    }
    std::sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) {
      return freq[a] != freq[b] ? freq[a] > freq[b] : a < b;
    });
    const int longest = *std::max_element(optimal.begin(), optimal.end());
    const int shortest = std::bit_width(order.size() - 1);
    std::vector<uint8_t> lengths = optimal;
    // Each limit applied to the previous one's lengths, as the block writer does.
    for (int limit = longest; limit >= shortest; --limit) {
      SCOPED_TRACE(::testing::Message() << n << " symbols, limit " << limit);
      LimitCodeLengths(order, limit, lengths.data());
      EXPECT_DOUBLE_EQ(KraftSum(lengths.data(), n), 1.0);
      for (int s = 0; s < n; ++s) {
        EXPECT_EQ(lengths[s] != 0, freq[s] != 0);
        EXPECT_LE(lengths[s], limit);
        for (int t = 0; t < n; ++t) {
          if (freq[s] > freq[t] && freq[t] > 0) {
            EXPECT_LE(lengths[s], lengths[t]);
          }
        }
      }
      if (limit == longest) {
        EXPECT_EQ(lengths, optimal);
      }
    }
  }
}

TEST(EncodeHuffman, CanonicalCodesFollowLengthThenSymbol) {
  const uint8_t lengths[6] = {3, 2, 0, 3, 2, 2};
  uint16_t codes[6];
  AssignCodes(lengths, 6, codes);
  EXPECT_EQ(codes[1], 0b00);
  EXPECT_EQ(codes[4], 0b01);
  EXPECT_EQ(codes[5], 0b10);
  EXPECT_EQ(codes[0], 0b110);
  EXPECT_EQ(codes[3], 0b111);
}

TEST(EncodeBlocks, BlocksHoldAtMost65535CodesAndFollowTheData) {
  std::vector<Lh5Token> uniform(200000);
  for (size_t i = 0; i < uniform.size(); ++i) uniform[i] = {static_cast<uint16_t>(i % 200), 0};
  const std::vector<size_t> sizes = ChooseBlocks(uniform);
  size_t total = 0;
  for (const size_t s : sizes) {
    EXPECT_LE(s, kLh5MaxBlockCodes);
    total += s;
  }
  EXPECT_EQ(total, uniform.size());

  // Two very different halves want a cut between them.
  std::vector<Lh5Token> halves;
  for (int i = 0; i < 20000; ++i) halves.push_back({static_cast<uint16_t>('a' + i % 4), 0});
  for (int i = 0; i < 20000; ++i) halves.push_back({static_cast<uint16_t>(128 + i % 64), 0});
  const std::vector<size_t> cut = ChooseBlocks(halves);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_NEAR(static_cast<double>(cut[0]), 20000.0, 1024.0);

  // Short stretches of unlike data get blocks of their own, shorter than
  // the pieces the cutter starts from.
  std::vector<Lh5Token> stretches;
  ParseRange(ShortStretches(), 0, ShortStretches().size(), stretches);
  const std::vector<size_t> small = ChooseBlocks(stretches);
  EXPECT_GT(small.size(), 10u);
  EXPECT_LT(*std::min_element(small.begin(), small.end()), 1024u);
}

// ---- independent decoders ----

bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

class IndependentDecoders : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("lh5_encode_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // Every input goes in as an lh5 member, even where storing would be
    // smaller, so that each decoder meets each stream form; once as the
    // normal effort packs it and once (NAME.BST) as the best effort does.
    Bytes archive;
    for (const Payload& p : Payloads()) {
      if (p.data.empty()) continue;
      std::string name = p.name;
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (const Lh5Effort effort : kEfforts) {
        NewMember m;
        m.name = effort == Lh5Effort::kBest ? name + ".BST" : name;
        const Bytes packed = EncodeLh5(p.data, 0, effort);
        m.packedSize = static_cast<uint32_t>(packed.size());
        m.unpackedSize = static_cast<uint32_t>(p.data.size());
        m.crc = Crc16(p.data.data(), p.data.size());
        const Bytes header = MemberHeaderBytes(m);
        archive.insert(archive.end(), header.begin(), header.end());
        archive.insert(archive.end(), packed.begin(), packed.end());
      }
    }
    archive.push_back(0);
    std::ofstream out(dir_ / "FORCED.KVF", std::ios::binary);
    out.write(reinterpret_cast<const char*>(archive.data()),
              static_cast<std::streamsize>(archive.size()));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void CheckWith(const char* tool, const std::string& command) {
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    for (const Payload& p : Payloads()) {
      if (p.data.empty()) continue;
      std::string name = p.name;
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (const std::string& member : {name, name + ".BST"}) {
        const std::filesystem::path out = dir_ / "out";
        const std::string line = command + " '" + (dir_ / "FORCED.KVF").string() + "' " + member +
                                 " > '" + out.string() + "' 2>/dev/null";
        std::system(line.c_str());
        std::ifstream in(out, std::ios::binary);
        const Bytes got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(got == p.data)
            << tool << " read " << member << " differently (" << got.size() << " bytes)";
      }
    }
  }

  std::filesystem::path dir_;
};

TEST_F(IndependentDecoders, Bsdtar) {
  CheckWith("bsdtar", "bsdtar -xOf");
}
TEST_F(IndependentDecoders, SevenZip) {
  CheckWith("7zz", "7zz e -so");
}
TEST_F(IndependentDecoders, Lhasa) {
  CheckWith("lhasa", "lhasa pq");
}

}  // namespace
}  // namespace glimo
