// The lh5 decoder on hand-made streams: each stream sends one construct of
// the format, valid or not, and the output is compared with what its codes
// mean.
#include "decode/lh5_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decode_all.h"
#include "support/lh5_writer.h"

namespace glimo {
namespace {

using testing::CodeSpec;
using testing::FlatLengths;
using testing::Lh5Writer;
using Bytes = std::vector<uint8_t>;

using testing::Decoded;

// Decodes `size` bytes through a window of `windowSize` bytes, asking for
// chunks of at most `chunk` bytes that never pass the window's end.
Decoded Decode(const Bytes& packed, size_t size, uint32_t windowSize = 8192, uint32_t chunk = 8192,
               bool historyInFront = false) {
  auto decoder = std::make_unique<Lh5Decoder>();
  // The packed bytes get a buffer of their own, so that a read past them
  // is caught by the address sanitizer.
  auto input = std::make_unique<uint8_t[]>(packed.size() + 1);
  std::copy(packed.begin(), packed.end(), input.get());
  DecodeStartInMemory(*decoder, input.get(), static_cast<uint32_t>(packed.size()), kLh5Format,
                      historyInFront);
  return testing::DecodeAll(*decoder, size, windowSize, chunk);
}

void ExpectDecodes(const Lh5Writer& writer) {
  const Decoded decoded = Decode(writer.Bytes(), writer.expected.size());
  EXPECT_EQ(decoded.error, Lh5Error::kNone) << Lh5ErrorText(decoded.error);
  EXPECT_TRUE(decoded.bytes == writer.expected);
}

CodeSpec Single(unsigned symbol) {
  return CodeSpec{{}, symbol};
}

std::vector<uint8_t> CharLengthsOf(std::vector<std::pair<unsigned, uint8_t>> symbols) {
  std::vector<uint8_t> lengths(kCharSymbols, 0);
  for (const auto& [symbol, length] : symbols) lengths[symbol] = length;
  return lengths;
}

TEST(Lh5Decode, SingleSymbolCodesTakeNoBits) {
  Lh5Writer writer;
  writer.Block(5, Single('Q'), Single(0), {});
  for (int i = 0; i < 5; ++i) writer.Literal('Q');
  // Then a block whose only code is a match of length 4 at distance 0,
  // again sent without bits.
  writer.Block(2, Single(4 + 253), Single(0), {});
  writer.Match(4, 0);
  writer.Match(4, 0);
  // Each block head: 16 + 5 + 5 + 9 + 9 + 4 + 4 bits, and nothing more.
  EXPECT_EQ(writer.Bytes().size(), 13u);
  ExpectDecodes(writer);
}

TEST(Lh5Decode, BlockSizeZeroHolds65536Codes) {
  Lh5Writer writer;
  writer.Block(0, Single('A'), Single(0));
  for (int i = 0; i < 65536; ++i) writer.Literal('A');
  writer.Block(1, Single('B'), Single(0));
  writer.Literal('B');
  const Decoded decoded = Decode(writer.Bytes(), 65537);
  ASSERT_EQ(decoded.error, Lh5Error::kNone);
  EXPECT_EQ(decoded.bytes[65535], 'A');
  EXPECT_EQ(decoded.bytes[65536], 'B');
}

// The last code of a stream may end on the last bit of the packed data
// while its table lookup looks at bits past it: the stream is sound, and
// asking for one byte more needs bits it does not have.
TEST(Lh5Decode, TheLastCodeMayEndOnTheLastBit) {
  for (const unsigned literalBits : {1u, 9u}) {
    Lh5Writer writer;
    const CodeSpec chars = literalBits == 1 ? CodeSpec{CharLengthsOf({{'a', 1}, {'b', 1}}), 0}
                                            : CodeSpec{FlatLengths(kCharSymbols), 0};
    // FlatLengths(510) gives the literals 9 bits (the first two get 8).
    unsigned codes = 0;
    const size_t head = [&] {
      Lh5Writer probe;
      probe.Block(1, chars, Single(0));
      return probe.bits.BitCount();
    }();
    while ((head + codes * literalBits) % 8 != 0 || codes < 3) ++codes;
    writer.Block(codes, chars, Single(0));
    for (unsigned i = 0; i < codes; ++i) writer.Literal(i % 2 == 0 ? 'a' : 'b');
    ASSERT_EQ(writer.bits.BitCount() % 8, 0u);
    ExpectDecodes(writer);
    EXPECT_EQ(Decode(writer.Bytes(), codes + 1).error, Lh5Error::kPastEnd) << literalBits;
  }
}

// Once the codes need bits past the member's packed data the member is
// damaged at once: the 0 bits after it would otherwise decode on (as a
// block of 65536 zero literals, and so on) until any declared size.
TEST(Lh5Decode, AStreamThatRunsPastItsDataStopsAtOnce) {
  Lh5Writer random;
  std::mt19937 generator(7);
  random.Block(2000, CodeSpec{FlatLengths(kCharSymbols), 0},
               CodeSpec{FlatLengths(kPositionSymbols), 0});
  for (int i = 0; i < 2000; ++i) {
    if (i < 8 || generator() % 2 == 0) {
      random.Literal(static_cast<uint8_t>(generator()));
    } else {
      random.Match(3 + generator() % 50, generator() % 8);
    }
  }
  Bytes cut = random.Bytes();
  cut.resize(cut.size() / 2);
  Lh5Writer shortBlock;  // a block that claims more codes than are sent
  shortBlock.Block(10, CodeSpec{FlatLengths(kCharSymbols), 0}, Single(0));
  for (int i = 0; i < 3; ++i) shortBlock.Literal('x');
  Lh5Writer sound;  // sound data, but fewer bytes than asked for
  sound.Block(3, Single('x'), Single(0));
  for (int i = 0; i < 3; ++i) sound.Literal('x');
  const struct {
    const char* name;
    Bytes packed;
  } cases[] = {{"no packed data", {}},
               {"random stream cut in half", cut},
               {"block count beyond the codes", shortBlock.Bytes()},
               {"declared size beyond the data", sound.Bytes()}};
  for (const auto& c : cases) {
    auto decoder = std::make_unique<Lh5Decoder>();
    DecodeStartInMemory(*decoder, c.packed.data(), static_cast<uint32_t>(c.packed.size()));
    std::vector<uint8_t> window(65536 + kWindowSlack);
    // A 4 GB declaration asks for chunk after chunk: the first chunk that
    // needs the missing bits fails, and so does every one after it.
    int soundChunks = 0;
    while (soundChunks < 100 && DecodeChunk(*decoder, 65536, window.data(), 65536) == 1) {
      ++soundChunks;
    }
    EXPECT_EQ(decoder->error, Lh5Error::kPastEnd) << c.name;
    EXPECT_EQ(soundChunks, 0) << c.name;
    EXPECT_EQ(DecodeChunk(*decoder, 1, window.data(), 65536), 0) << c.name;
  }
  EXPECT_EQ(Decode(cut, random.expected.size(), 8192, 1000).error, Lh5Error::kPastEnd);
}

TEST(Lh5Decode, CodeLengthsUpToSixteenThroughTheEscape) {
  // The code-length code itself has lengths 4 to 13 and 16, sent through
  // the 3-bit escape (it leaves part of its code space free).
  const std::vector<uint8_t> lengthCode = {4, 4, 4, 4, 4,  4,  4,  4,  4, 5,
                                           6, 7, 8, 9, 10, 11, 12, 13, 16};
  // The character code: lengths 1 to 15 and two of 16, on spread symbols;
  // the longer ones go through second-level tables.
  std::vector<std::pair<unsigned, uint8_t>> chars;
  for (uint8_t length = 1; length <= 15; ++length) chars.push_back({length * 30u, length});
  chars.push_back({5, 16});
  chars.push_back({509, 16});
  Lh5Writer writer;
  writer.Block(48, CodeSpec{CharLengthsOf(chars), 0}, CodeSpec{FlatLengths(14), 0}, lengthCode);
  for (const auto& [symbol, length] : chars) {
    if (symbol < 256) writer.Literal(static_cast<uint8_t>(symbol));
  }
  for (const auto& [symbol, length] : chars) {
    if (symbol >= 256 && symbol != 509) writer.Match(symbol - 253, 2);
  }
  writer.Match(256, 3);  // symbol 509, the longest match
  for (int i = 0; i < 31; ++i) writer.Literal(30);
  ExpectDecodes(writer);
}

TEST(Lh5Decode, ZeroRunsOfEveryKind) {
  // Symbols placed so that the gaps between them need runs of 1, 2, 3,
  // 18, 19 and 20 zeros, one of 100, and the longest run symbol.
  const unsigned symbols[] = {1, 4, 8, 27, 47, 68, 169, 509};
  std::vector<std::pair<unsigned, uint8_t>> chars;
  for (const unsigned symbol : symbols) chars.push_back({symbol, 3});
  Lh5Writer writer;
  writer.Block(9, CodeSpec{CharLengthsOf(chars), 0}, CodeSpec{FlatLengths(14), 0});
  for (const unsigned symbol : symbols) {
    if (symbol < 256) writer.Literal(static_cast<uint8_t>(symbol));
  }
  writer.Match(256, 6);
  writer.Match(256, 0);
  ExpectDecodes(writer);
}

TEST(Lh5Decode, ExtraZeroLengthsAfterTheThirdLengthCodeLength) {
  // Code-length symbols 3, 4 and 5 unused: the 2-bit field after the
  // third length sends them.
  std::vector<uint8_t> lengthCode = {3, 3, 3, 0, 0, 0, 4, 4, 4, 4, 3, 3, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::pair<unsigned, uint8_t>> chars = {{'a', 4}, {'b', 4}, {'c', 5}, {'d', 5},
                                                     {'e', 6}, {'f', 6}, {300, 8}, {301, 9}};
  // Complete the character code with 8- and 9-bit symbols.
  for (unsigned s = 400; s < 400 + 14; ++s) chars.push_back({s, 8});
  chars.push_back({450, 9});
  chars.push_back({451, 9});
  Lh5Writer writer;
  writer.Block(12, CodeSpec{CharLengthsOf(chars), 0}, CodeSpec{FlatLengths(14), 0}, lengthCode);
  for (const char c : std::string("abcdef")) writer.Literal(static_cast<uint8_t>(c));
  writer.Match(300 - 253, 5);
  writer.Match(301 - 253, 2);
  ExpectDecodes(writer);
}

TEST(Lh5Decode, EveryPositionSymbolAndTheLargestDistance) {
  Lh5Writer writer;
  std::vector<uint8_t> lengths(kCharSymbols, 0);
  for (unsigned s = 0; s < 256; ++s) lengths[s] = 9;
  for (unsigned s = 256; s < kCharSymbols; ++s) lengths[s] = 10;  // 256/512 + 254/1024 < 1
  writer.Block(0, CodeSpec{lengths, 0}, CodeSpec{FlatLengths(14), 0});
  std::mt19937 random(7);
  for (int i = 0; i < 9000; ++i) writer.Literal(static_cast<uint8_t>(random()));
  const unsigned distances[] = {0, 1, 2, 3, 4, 7, 8, 255, 4095, 4096, 8190, 8191};
  for (const unsigned distance : distances) writer.Match(10, distance);
  writer.Match(3, 8191);
  ExpectDecodes(writer);
}

// Position codes of every shape, each in a block of its own, decoded
// through the installer's window and kvf's wide one (in whole windows and
// in uneven chunks, with and without the last lap's end kept in front of
// the window): a single code for distance 0, for distance 1 (no bits
// at all), for distances with extra bits only; distance 0 behind a code
// long enough to need a second-level table; and the longest distance.
TEST(Lh5Decode, PositionCodesOfEveryShapeInEveryWindow) {
  std::vector<uint8_t> longZero(kPositionSymbols, 0);
  for (unsigned s = 1; s < 14; ++s) longZero[s] = static_cast<uint8_t>(s);
  longZero[0] = 16;
  const struct {
    CodeSpec positions;
    std::vector<unsigned> distances;
  } blocks[] = {
      {Single(0), {0, 0}},
      {Single(1), {1, 1, 1}},
      {Single(2), {2, 3, 2}},
      {Single(13), {4096, 8191, 5000}},
      {CodeSpec{longZero, 0}, {0, 1, 2, 7, 8, 255, 4096, 8191, 0}},
  };
  std::vector<uint8_t> chars(kCharSymbols, 0);
  for (unsigned s = 0; s < 256; ++s) chars[s] = 9;
  for (unsigned s = 256; s < kCharSymbols; ++s) chars[s] = 10;
  Lh5Writer writer;
  std::mt19937 random(5);
  for (int round = 0; round < 4; ++round) {
    for (const auto& block : blocks) {
      const unsigned literals = 3000;
      writer.Block(static_cast<uint32_t>(literals + block.distances.size()), CodeSpec{chars, 0},
                   block.positions);
      for (unsigned i = 0; i < literals; ++i) writer.Literal(static_cast<uint8_t>(random()));
      for (const unsigned distance : block.distances) writer.Match(3 + random() % 254, distance);
    }
  }
  const Bytes packed = writer.Bytes();
  const size_t size = writer.expected.size();
  const struct {
    uint32_t windowSize;
    uint32_t chunk;
    bool historyInFront;
  } ways[] = {{8192, 8192, false},  {65536, 65536, false}, {65536, 777, false},
              {65536, 65536, true}, {65536, 777, true},    {16384, 5000, true}};
  for (const auto& way : ways) {
    const Decoded decoded = Decode(packed, size, way.windowSize, way.chunk, way.historyInFront);
    EXPECT_EQ(decoded.error, Lh5Error::kNone)
        << way.windowSize << " " << way.chunk << " " << way.historyInFront;
    EXPECT_TRUE(decoded.bytes == writer.expected)
        << way.windowSize << " " << way.chunk << " " << way.historyInFront;
  }
}

// A long stream of random literals and matches over several blocks with
// different codes, decoded through the installer's 8192-byte window in
// 8192-byte chunks and through wide windows in uneven chunks, one of them
// with the last lap's end kept in front of it: matches cross chunk ends
// and reach back into the previous chunk and lap.
TEST(Lh5Decode, ChunkedDecodingMatchesTheWholeStream) {
  Lh5Writer writer;
  std::mt19937 random(11);
  for (int block = 0; block < 6; ++block) {
    std::vector<uint8_t> chars = FlatLengths(kCharSymbols);
    std::shuffle(chars.begin(), chars.end(), random);
    std::vector<uint8_t> positions = FlatLengths(kPositionSymbols);
    std::shuffle(positions.begin(), positions.end(), random);
    const unsigned codes = 20000;
    writer.Block(codes, CodeSpec{chars, 0}, CodeSpec{positions, 0});
    for (unsigned i = 0; i < codes; ++i) {
      const size_t have = writer.expected.size();
      if (have < 10 || random() % 3 == 0) {
        writer.Literal(static_cast<uint8_t>(random() % 8));
      } else {
        const unsigned limit = static_cast<unsigned>(std::min<size_t>(have, 8192));
        const unsigned distance = random() % 4 == 0 ? random() % 8 : random() % limit;
        writer.Match(3 + random() % 254, distance);
      }
    }
  }
  const Bytes packed = writer.Bytes();
  const size_t size = writer.expected.size();
  const Decoded narrow = Decode(packed, size, 8192, 8192);
  const Decoded wide = Decode(packed, size, 65536, 777);
  const Decoded inFront = Decode(packed, size, 16384, 777, true);
  EXPECT_EQ(narrow.error, Lh5Error::kNone);
  EXPECT_EQ(wide.error, Lh5Error::kNone);
  EXPECT_EQ(inFront.error, Lh5Error::kNone);
  EXPECT_TRUE(narrow.bytes == writer.expected);
  EXPECT_TRUE(wide.bytes == writer.expected);
  EXPECT_TRUE(inFront.bytes == writer.expected);
}

// The input comes in small pieces that hold bytes beyond the member: the
// decoder must take none of them.
struct PiecewiseInput {
  const Bytes* bytes;
  size_t at = 0;
  size_t piece = 3;
  static size_t Next(void* context, const uint8_t** data) {
    auto* self = static_cast<PiecewiseInput*>(context);
    const size_t count = std::min(self->piece, self->bytes->size() - self->at);
    *data = self->bytes->data() + self->at;
    self->at += count;
    return count;
  }
};

TEST(Lh5Decode, NoByteBeyondThePackedSizeIsUsed) {
  Lh5Writer writer;
  writer.Block(3, Single('x'), Single(0));
  for (int i = 0; i < 3; ++i) writer.Literal('x');
  const Bytes packed = writer.Bytes();
  // Past the packed bytes: 1 bits, which would start a second block of
  // 65535 codes with out-of-range counts if they were read.
  Bytes archive = packed;
  archive.insert(archive.end(), 64, 0xFF);
  for (const size_t piece : {size_t{1}, size_t{3}, size_t{4096}}) {
    auto decoder = std::make_unique<Lh5Decoder>();
    PiecewiseInput input{&archive, 0, piece};
    DecodeStart(*decoder, static_cast<uint32_t>(packed.size()), &PiecewiseInput::Next, &input);
    std::vector<uint8_t> window(8192);
    ASSERT_EQ(DecodeChunk(*decoder, 3, window.data(), 8192), 1) << piece;
    EXPECT_EQ(std::string(window.begin(), window.begin() + 3), "xxx");
    // A fourth byte needs a block head, and the member has no bits left:
    // the 1 bits after it are not taken for one.
    EXPECT_EQ(DecodeChunk(*decoder, 1, window.data(), 8192), 0) << piece;
    EXPECT_EQ(decoder->error, Lh5Error::kPastEnd) << piece;
  }
}

// Pieces as PiecewiseInput gives them, but each in a buffer of its own
// that the next call frees: the address sanitizer catches a read past a
// piece or of a piece already given up.
struct SeparatePieces {
  PiecewiseInput input;
  std::unique_ptr<uint8_t[]> current;
  static size_t Next(void* context, const uint8_t** data) {
    auto* self = static_cast<SeparatePieces*>(context);
    const uint8_t* from = nullptr;
    const size_t count = PiecewiseInput::Next(&self->input, &from);
    self->current = std::make_unique<uint8_t[]>(count);
    std::copy(from, from + count, self->current.get());
    *data = self->current.get();
    return count;
  }
};

// The word refill runs while eight bytes of the input block are at hand and
// the byte refill near the block's end: input blocks of every size from 1
// to 17 put that switch at every offset, with the member's end among them,
// and 1 bits after the member would spoil the output if read. The stream
// has literals between short and long matches, overlapping ones (distance
// below 8) among them, in chunks whose ends cut through matches.
TEST(Lh5Decode, InputBlocksOfEverySizeGiveTheSameBytes) {
  Lh5Writer writer;
  std::mt19937 random(12);
  writer.Block(3000, CodeSpec{FlatLengths(kCharSymbols), 0},
               CodeSpec{FlatLengths(kPositionSymbols), 0});
  for (unsigned i = 0; i < 3000; ++i) {
    const size_t have = writer.expected.size();
    if (have < 8 || random() % 2 == 0) {
      writer.Literal(static_cast<uint8_t>(random()));
    } else {
      const unsigned limit = static_cast<unsigned>(std::min<size_t>(have, 8192));
      const unsigned distance = random() % 2 == 0 ? random() % 8 : random() % limit;
      writer.Match(random() % 8 == 0 ? 256 : 3 + random() % 20, distance);
    }
  }
  const Bytes packed = writer.Bytes();
  Bytes archive = packed;
  archive.insert(archive.end(), 32, 0xFF);
  for (size_t piece = 1; piece <= 17; ++piece) {
    for (const uint32_t windowSize : {8192u, 65536u}) {
      auto decoder = std::make_unique<Lh5Decoder>();
      SeparatePieces input{{&archive, 0, piece}, nullptr};
      DecodeStart(*decoder, static_cast<uint32_t>(packed.size()), &SeparatePieces::Next, &input);
      std::vector<uint8_t> window(windowSize + kWindowSlack);
      Bytes got;
      while (got.size() < writer.expected.size()) {
        const auto start = static_cast<uint32_t>(decoder->produced & (windowSize - 1));
        const uint32_t n = std::min<uint32_t>(
            {static_cast<uint32_t>(writer.expected.size() - got.size()), 999, windowSize - start});
        ASSERT_EQ(DecodeChunk(*decoder, n, window.data(), windowSize), 1)
            << "piece " << piece << " window " << windowSize;
        got.insert(got.end(), window.begin() + start, window.begin() + start + n);
      }
      EXPECT_TRUE(got == writer.expected) << "piece " << piece << " window " << windowSize;
    }
  }
}

TEST(Lh5Decode, ArchiveEndingInsideTheMemberIsReported) {
  Lh5Writer writer;
  writer.Block(3, Single('x'), Single(0));
  Bytes archive = writer.Bytes();
  auto decoder = std::make_unique<Lh5Decoder>();
  PiecewiseInput input{&archive, 0, 2};
  // The header claims 100 packed bytes; the archive has far fewer.
  DecodeStart(*decoder, 100, &PiecewiseInput::Next, &input);
  std::vector<uint8_t> window(8192);
  EXPECT_EQ(DecodeChunk(*decoder, 3, window.data(), 8192), 0);
  EXPECT_EQ(decoder->error, Lh5Error::kInput);
}

// ---- Invalid streams: each stops with its error, never outside a table ----

struct InvalidCase {
  const char* name;
  void (*write)(Lh5Writer&);
  Lh5Error error;
};

void PrintTo(const InvalidCase& c, std::ostream* out) {
  *out << c.name;
}

void WriteLengthCodeCount(testing::BitWriter& bits, unsigned count) {
  bits.Put(10, 16);    // block size
  bits.Put(count, 5);  // code-length code count
}

const InvalidCase kInvalidCases[] = {
    {"code length 17 through the escape",
     [](Lh5Writer& w) {
       WriteLengthCodeCount(w.bits, 1);
       w.PutLength(17);
     },
     Lh5Error::kCodeLength},
    {"code-length code count 20 of 19", [](Lh5Writer& w) { WriteLengthCodeCount(w.bits, 20); },
     Lh5Error::kCount},
    {"code-length code count 31", [](Lh5Writer& w) { WriteLengthCodeCount(w.bits, 31); },
     Lh5Error::kCount},
    {"code-length single symbol 19",
     [](Lh5Writer& w) {
       WriteLengthCodeCount(w.bits, 0);
       w.bits.Put(19, 5);
     },
     Lh5Error::kSingleSymbol},
    {"character count 511",
     [](Lh5Writer& w) {
       w.bits.Put(10, 16);
       w.AuxLengths(CodeSpec{testing::DefaultLengthCode(), 0}, 5, 3);
       w.bits.Put(511, 9);
     },
     Lh5Error::kCount},
    {"character single symbol 510",
     [](Lh5Writer& w) {
       w.bits.Put(10, 16);
       w.AuxLengths(CodeSpec{testing::DefaultLengthCode(), 0}, 5, 3);
       w.bits.Put(0, 9);
       w.bits.Put(510, 9);
     },
     Lh5Error::kSingleSymbol},
    {"zero run of 531 past the table",
     [](Lh5Writer& w) {
       const std::vector<uint8_t> lengthCode = testing::DefaultLengthCode();
       w.bits.Put(10, 16);
       w.AuxLengths(CodeSpec{lengthCode, 0}, 5, 3);
       w.bits.Put(510, 9);
       const std::vector<uint32_t> codes = testing::CanonicalCodes(lengthCode);
       w.bits.Put(codes[2], lengthCode[2]);
       w.bits.Put(511, 9);
     },
     Lh5Error::kZeroRun},
    {"over-full character code",
     [](Lh5Writer& w) {
       w.Block(10, CodeSpec{CharLengthsOf({{1, 1}, {2, 1}, {3, 1}}), 0}, Single(0));
     },
     Lh5Error::kOverfullCode},
    {"over-full code-length code",
     [](Lh5Writer& w) {
       std::vector<uint8_t> lengthCode(19, 1);
       w.Block(10, Single('a'), Single(0), lengthCode);
     },
     Lh5Error::kOverfullCode},
    {"position count 15",
     [](Lh5Writer& w) {
       w.bits.Put(10, 16);
       w.AuxLengths(CodeSpec{testing::DefaultLengthCode(), 0}, 5, 3);
       w.CharLengths(Single('a'), testing::DefaultLengthCode());
       w.bits.Put(15, 4);
     },
     Lh5Error::kCount},
    {"position single symbol 14", [](Lh5Writer& w) { w.Block(10, Single(300), Single(14)); },
     Lh5Error::kSingleSymbol},
    {"a code the incomplete code leaves free",
     [](Lh5Writer& w) {
       w.Block(10, CodeSpec{CharLengthsOf({{'a', 1}}), 0}, Single(0));
       w.bits.Put(0, 1);  // 'a'
       w.bits.Put(1, 1);  // free
     },
     Lh5Error::kFreeCode},
    {"a match before the first byte", [](Lh5Writer& w) { w.Block(10, Single(256), Single(0)); },
     Lh5Error::kMatchDistance},
    {"a match reaching one byte too far",
     [](Lh5Writer& w) {
       w.Block(3, CodeSpec{CharLengthsOf({{'a', 1}, {256, 1}}), 0}, Single(2));
       w.Literal('a');
       w.Literal('a');
       w.Match(3, 2);  // distance 2 needs three bytes before it
     },
     Lh5Error::kMatchDistance},
};

class Lh5Invalid : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(Lh5Invalid, StopsWithItsError) {
  Lh5Writer writer;
  GetParam().write(writer);
  const Decoded decoded = Decode(writer.Bytes(), 100);
  EXPECT_EQ(decoded.error, GetParam().error) << Lh5ErrorText(decoded.error);
  // kvf's wide window finds the same fault.
  const Decoded wide = Decode(writer.Bytes(), 100, 65536, 65536);
  EXPECT_EQ(wide.error, GetParam().error) << Lh5ErrorText(wide.error);
  const Decoded inFront = Decode(writer.Bytes(), 100, 65536, 65536, true);
  EXPECT_EQ(inFront.error, GetParam().error) << Lh5ErrorText(inFront.error);
  // A damaged decoder stays damaged.
}

INSTANTIATE_TEST_SUITE_P(Streams, Lh5Invalid, ::testing::ValuesIn(kInvalidCases),
                         [](const ::testing::TestParamInfo<InvalidCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != 0; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace glimo
