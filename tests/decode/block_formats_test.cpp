// The block decoder in the formats of -lh6-, -lh7- and -lhx-: more position
// codes, sent with a wider count, and distances of up to 19 bits. Streams
// with the longest codes and the farthest matches each format allows, read
// through windows of every size the decoder has a loop for.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "decode/lh5_decode.h"
#include "decode_all.h"
#include "support/lh5_writer.h"

namespace glimo {
namespace {

using testing::CodeSpec;
using testing::Lh5Writer;
using Bytes = std::vector<uint8_t>;

using testing::Decoded;

// Gives the packed bytes `piece` at a time, each in a buffer of its own.
struct Pieces {
  const Bytes* bytes;
  size_t at = 0;
  size_t piece = 0;
  std::unique_ptr<uint8_t[]> current;
  static size_t Next(void* context, const uint8_t** data) {
    auto* self = static_cast<Pieces*>(context);
    const size_t count = std::min(self->piece, self->bytes->size() - self->at);
    self->current = std::make_unique<uint8_t[]>(count + 1);
    std::copy_n(self->bytes->begin() + static_cast<std::ptrdiff_t>(self->at), count,
                self->current.get());
    self->at += count;
    *data = self->current.get();
    return count;
  }
};

// Decodes `size` bytes, asking for at most `chunk` a call; the input comes
// in pieces of `piece` bytes, or all at once for 0.
Decoded Decode(const Bytes& packed, size_t size, BlockFormat format, uint32_t windowSize,
               uint32_t chunk, size_t piece = 0, bool historyInFront = false) {
  auto decoder = std::make_unique<Lh5Decoder>();
  auto input = std::make_unique<uint8_t[]>(packed.size() + 1);
  std::copy(packed.begin(), packed.end(), input.get());
  Pieces pieces{&packed, 0, piece, nullptr};
  if (piece == 0) {
    DecodeStartInMemory(*decoder, input.get(), packed.size(), format, historyInFront);
  } else {
    DecodeStart(*decoder, packed.size(), &Pieces::Next, &pieces, format, historyInFront);
  }
  return testing::DecodeAll(*decoder, size, windowSize, chunk);
}

// Literals in 9 bits; match lengths 3 to 129 in 8 bits, then ever longer
// codes up to two of 16 bits (lengths 137 and 138): a complete code.
std::vector<uint8_t> LongCharLengths() {
  std::vector<uint8_t> lengths(kCharSymbols, 0);
  for (unsigned s = 0; s < 256; ++s) lengths[s] = 9;
  for (unsigned s = 256; s < 383; ++s) lengths[s] = 8;
  for (unsigned s = 383; s < 390; ++s) lengths[s] = static_cast<uint8_t>(s - 374);
  lengths[390] = lengths[391] = 16;
  return lengths;
}

// Position codes of 1 to 14 bits for the short distances and 16 bits for
// the two longest kinds: the farthest match then takes 16 + 16 + the
// format's most extra bits.
std::vector<uint8_t> LongPositionLengths(unsigned count) {
  std::vector<uint8_t> lengths(count, 0);
  for (unsigned s = 0; s < 14; ++s) lengths[s] = static_cast<uint8_t>(s + 1);
  lengths[count - 2] = lengths[count - 1] = 16;
  return lengths;
}

// Literals filling the whole reach, then a block of matches as far back
// as the format reaches, with codes of up to 16 bits, mixed with near ones.
Lh5Writer FarMatches(BlockFormat format) {
  const uint32_t reach = BlockReach(format);
  const std::vector<uint8_t> literalLengths = [] {
    std::vector<uint8_t> lengths(kCharSymbols, 0);
    for (unsigned s = 0; s < 256; ++s) lengths[s] = 8;
    return lengths;
  }();
  Lh5Writer writer;
  std::mt19937 random(format.positionSymbols);
  for (uint32_t at = 0; at < reach + 100;) {
    const uint32_t count = std::min<uint32_t>(65535, reach + 100 - at);
    writer.Block(count, CodeSpec{literalLengths, 0}, CodeSpec{{}, 0}, testing::DefaultLengthCode(),
                 format.positionCountBits);
    for (uint32_t i = 0; i < count; ++i) writer.Literal(static_cast<uint8_t>(random()));
    at += count;
  }
  const unsigned codes = 600;
  writer.Block(codes, CodeSpec{LongCharLengths(), 0},
               CodeSpec{LongPositionLengths(format.positionSymbols), 0},
               testing::DefaultLengthCode(), format.positionCountBits);
  for (unsigned i = 0; i < codes; ++i) {
    const unsigned length = i % 5 == 4 ? 10 : 137 + i % 2;
    switch (i % 4) {
      case 0:  // the farthest distance
        writer.Match(length, reach - 1);
        break;
      case 1:  // the longest kind
        writer.Match(length, reach / 2 + static_cast<unsigned>(random() % (reach / 2)));
        break;
      case 2:  // a near one, of the short codes
        writer.Match(length, static_cast<unsigned>(random() % 8192));
        break;
      default:
        writer.Literal(static_cast<uint8_t>(random()));
    }
  }
  return writer;
}

TEST(BlockFormats, FarMatchesWithTheLongestCodesDecodeInEveryWindow) {
  const struct {
    const char* method;
    BlockFormat format;
  } formats[] = {{"-lh6-", kLh6Format}, {"-lh7-", kLh7Format}, {"-lhx-", kLhxFormat}};
  for (const auto& [method, format] : formats) {
    const Lh5Writer writer = FarMatches(format);
    const Bytes packed = writer.Bytes();
    const uint32_t reach = BlockReach(format);
    // The window the format needs at least, twice that (whole-word copies;
    // the kvf reader's sizes for -lh6- and -lh7-) and four times that.
    // Input in pieces has the decoder switch between its word and byte
    // refills all along. The wide windows are also read the kvf reader's
    // way, with the last lap's end kept in front of them.
    const struct {
      uint32_t chunk;  // 0: the window's size
      size_t piece;
      bool historyInFront;
    } ways[] = {{0, 0, false},      {777, 0, false}, {0, 13, false},
                {4000, 101, false}, {0, 0, true},    {777, 13, true}};
    for (const uint32_t windowSize : {reach, 2 * reach, 4 * reach}) {
      for (const auto& way : ways) {
        if (way.historyInFront && windowSize < 2 * reach) continue;
        const uint32_t chunk = way.chunk != 0 ? way.chunk : windowSize;
        const Decoded decoded = Decode(packed, writer.expected.size(), format, windowSize, chunk,
                                       way.piece, way.historyInFront);
        EXPECT_EQ(decoded.error, Lh5Error::kNone)
            << method << " " << windowSize << " " << way.piece << " " << way.historyInFront << " "
            << Lh5ErrorText(decoded.error);
        EXPECT_TRUE(decoded.bytes == writer.expected)
            << method << " " << windowSize << " " << way.piece << " " << way.historyInFront;
      }
    }
  }
}

TEST(BlockFormats, RefuseWhatTheFormatCannotSend) {
  const BlockFormat lh6 = kLh6Format;
  const BlockFormat lhx = kLhxFormat;
  const std::vector<uint8_t> flat = testing::FlatLengths(kCharSymbols);
  Lh5Writer tooMany;  // 17 position lengths for -lh6-'s 16 codes
  tooMany.Block(1, CodeSpec{flat, 0}, CodeSpec{std::vector<uint8_t>(17, 5), 0},
                testing::DefaultLengthCode(), 5);
  tooMany.Literal('a');
  Lh5Writer single;  // the one position code is number 20, past -lhx-'s last
  single.Block(1, CodeSpec{flat, 0}, CodeSpec{{}, 20}, testing::DefaultLengthCode(), 5);
  single.Literal('a');
  Lh5Writer before;  // a match 300000 bytes back after 100 bytes
  before.Block(101, CodeSpec{flat, 0}, CodeSpec{testing::FlatLengths(20), 0},
               testing::DefaultLengthCode(), 5);
  for (int i = 0; i < 100; ++i) before.Literal('b');
  before.Match(3, 300000);
  const struct {
    const char* name;
    Bytes packed;
    BlockFormat format;
    Lh5Error error;
  } cases[] = {
      {"position count above the codes", tooMany.Bytes(), lh6, Lh5Error::kCount},
      {"single position code out of range", single.Bytes(), lhx, Lh5Error::kSingleSymbol},
      {"far match before the first byte", before.Bytes(), lhx, Lh5Error::kMatchDistance},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.packed, 200, c.format, 2 * BlockReach(c.format), 65536).error, c.error)
        << c.name;
  }
}

}  // namespace
}  // namespace glimo
