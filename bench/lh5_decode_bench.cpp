// lh5 decoding speed on made-up streams, through the installer's
// 8192-byte window and kvf's wide one: literals only, long matches, and
// the worst case of blocks of one code each, which rebuild every table for
// every byte of output.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "../tests/archive/lh5_writer.h"
#include "archive/lh5_decode.h"

namespace {

using glimo::testing::CodeSpec;
using glimo::testing::FlatLengths;
using glimo::testing::Lh5Writer;

struct Stream {
  std::vector<uint8_t> packed;
  size_t size;
};

Stream Literals() {
  Lh5Writer writer;
  std::mt19937 random(1);
  std::vector<uint8_t> lengths = FlatLengths(glimo::kCharSymbols);
  for (int block = 0; block < 16; ++block) {
    writer.Block(65535, CodeSpec{lengths, 0}, CodeSpec{FlatLengths(14), 0});
    for (int i = 0; i < 65535; ++i) writer.Literal(static_cast<uint8_t>(random()));
  }
  return {writer.Bytes(), writer.expected.size()};
}

Stream Matches() {
  Lh5Writer writer;
  std::mt19937 random(2);
  std::vector<uint8_t> lengths = FlatLengths(glimo::kCharSymbols);
  for (int block = 0; block < 16; ++block) {
    writer.Block(20000, CodeSpec{lengths, 0}, CodeSpec{FlatLengths(14), 0});
    for (int i = 0; i < 20000; ++i) {
      if (writer.expected.size() < 100 || i % 4 == 0) {
        writer.Literal(static_cast<uint8_t>(random()));
      } else {
        const auto limit = static_cast<unsigned>(std::min<size_t>(writer.expected.size(), 8192));
        writer.Match(3 + random() % 60, random() % limit);
      }
    }
  }
  return {writer.Bytes(), writer.expected.size()};
}

Stream TinyBlocks() {
  Lh5Writer writer;
  std::mt19937 random(3);
  for (int block = 0; block < 20000; ++block) {
    std::vector<uint8_t> lengths = FlatLengths(glimo::kCharSymbols);
    std::shuffle(lengths.begin(), lengths.end(), random);
    writer.Block(1, CodeSpec{lengths, 0}, CodeSpec{FlatLengths(14), 0});
    writer.Literal(static_cast<uint8_t>(random()));
  }
  return {writer.Bytes(), writer.expected.size()};
}

void Decode(benchmark::State& state, const Stream& stream, uint32_t windowSize) {
  auto decoder = std::make_unique<glimo::Lh5Decoder>();
  std::vector<uint8_t> window(windowSize + glimo::kWindowSlack);
  for (auto _ : state) {
    glimo::DecodeStartInMemory(*decoder, stream.packed.data(),
                               static_cast<uint32_t>(stream.packed.size()));
    size_t done = 0;
    while (done < stream.size) {
      const auto start = static_cast<uint32_t>(decoder->produced & (windowSize - 1));
      const auto n =
          static_cast<uint32_t>(std::min<size_t>(stream.size - done, windowSize - start));
      if (glimo::DecodeChunk(*decoder, n, window.data(), windowSize) == 0) {
        state.SkipWithError("damaged stream");
        return;
      }
      done += n;
    }
    benchmark::DoNotOptimize(window.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size));
}

void BM_Literals(benchmark::State& state) {
  static const Stream stream = Literals();
  Decode(state, stream, static_cast<uint32_t>(state.range(0)));
}
void BM_Matches(benchmark::State& state) {
  static const Stream stream = Matches();
  Decode(state, stream, static_cast<uint32_t>(state.range(0)));
}
void BM_TinyBlocks(benchmark::State& state) {
  static const Stream stream = TinyBlocks();
  Decode(state, stream, static_cast<uint32_t>(state.range(0)));
}

BENCHMARK(BM_Literals)->Arg(8192)->Arg(65536);
BENCHMARK(BM_Matches)->Arg(8192)->Arg(65536);
BENCHMARK(BM_TinyBlocks)->Arg(8192)->Arg(65536);

}  // namespace
