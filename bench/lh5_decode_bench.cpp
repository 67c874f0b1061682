// lh5 decoding speed, through the installer's 8192-byte window and kvf's
// wide one. Real kinds of data packed by our encoder: text (C headers and
// package documentation), machine code (programs in /usr/bin), zeros, and
// random bytes that do not compress; and made-up streams: literals only,
// long matches, and the worst case of blocks of one code each, which
// rebuild every table for every byte of output.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "../tests/support/lh5_writer.h"
#include "decode/lh5_decode.h"
#include "encode/lh5_encode.h"

namespace {

using glimo::testing::CodeSpec;
using glimo::testing::FlatLengths;
using glimo::testing::Lh5Writer;

// The packed bytes and how many bytes they unpack to; Decode asks for exactly `size` bytes, so it
// must equal what the packed data yields.
struct Stream {
  std::vector<uint8_t> packed;
  size_t size;
};

// Sixteen blocks of 65535 random literals each, so 1,048,560 bytes out, with one flat code over
// all character symbols and a flat position code of 14 lengths.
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
      // The first 100 bytes and every fourth symbol are literals, so history is never empty when a
      // match is drawn and `random() % limit` never divides by zero; matches copy 3 to 62 bytes,
      // and `limit` keeps their positions below 8192, the narrow window's size.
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

// Twenty thousand blocks of one literal each, 20000 bytes out; the lengths are shuffled per block
// so that consecutive blocks carry different codes and the decoder sets up new tables for every
// byte.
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

// Cap on the bytes each real kind of data contributes, per Gather call.
constexpr size_t kSampleSize = 4'000'000;

// Up to kSampleSize bytes of the files under `folder` whose names end in
// one of `suffixes` (all files when it is empty) and that are at least
// `smallest` bytes, in name order, so that every run packs the same bytes.
std::vector<uint8_t> Gather(const std::string& folder, const std::vector<std::string>& suffixes,
                            uintmax_t smallest) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator
           it(folder, fs::directory_options::skip_permission_denied, error),
       end;
       it != end; it.increment(error)) {
    // A failed step ends the walk; the files found so far are still used.
    if (error) break;
    if (!it->is_regular_file(error) || it->file_size(error) < smallest) continue;
    const std::string name = it->path().filename().string();
    const bool wanted = suffixes.empty() || std::any_of(suffixes.begin(), suffixes.end(),
                                                        [&](const std::string& suffix) {
                                                          return name.ends_with(suffix);
                                                        });
    if (wanted) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::vector<uint8_t> data;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    data.insert(data.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Each file is read whole, so the total can pass the cap: files of 3,900,000 and 500,000 bytes
    // give 4,400,000, which the resize below trims to 4,000,000.
    if (data.size() >= kSampleSize) break;
  }
  data.resize(std::min(data.size(), kSampleSize));
  return data;
}

Stream Packed(const std::vector<uint8_t>& data) {
  return {glimo::EncodeLh5(std::span<const uint8_t>(data)), data.size()};
}

Stream Text() {
  std::vector<uint8_t> data = Gather("/usr/include", {".h"}, 0);
  if (data.size() < kSampleSize) {
    const std::vector<uint8_t> more = Gather("/usr/share/doc", {"copyright"}, 0);
    data.insert(data.end(), more.begin(), more.end());
  }
  return Packed(data);
}

// Every file of at least 500,000 bytes under /usr/bin, whatever its name.
Stream Code() {
  return Packed(Gather("/usr/bin", {}, 500'000));
}

Stream Zeros() {
  return Packed(std::vector<uint8_t>(kSampleSize, 0));
}

Stream Incompressible() {
  std::mt19937 random(4);
  std::vector<uint8_t> data(kSampleSize);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
  return Packed(data);
}

// Each iteration restarts the decoder on the same in-memory stream and asks DecodeChunk for pieces
// that never run past the window's end; the mask needs a power-of-two window. With windowSize 8192
// and 10000 bytes produced, start is 1808 and a piece is at most 6384 bytes.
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
      // A zero return marks a stream the decoder rejects; the benchmark then reports an error
      // instead of a speed.
      if (glimo::DecodeChunk(*decoder, n, window.data(), windowSize) == 0) {
        state.SkipWithError("damaged stream");
        return;
      }
      done += n;
    }
    // Keeps the compiler from treating the window's contents as unused and dropping the decoding.
    benchmark::DoNotOptimize(window.data());
  }
  // Counts unpacked bytes, so the reported rate is output speed.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size));
}

// The stream is built on the first call, before the timed loop, and the function-local static
// shares it between both window sizes.
void BM_Text(benchmark::State& state) {
  static const Stream stream = Text();
  Decode(state, stream, static_cast<uint32_t>(state.range(0)));
}
void BM_Code(benchmark::State& state) {
  static const Stream stream = Code();
  Decode(state, stream, static_cast<uint32_t>(state.range(0)));
}
void BM_Zeros(benchmark::State& state) {
  static const Stream stream = Zeros();
  Decode(state, stream, static_cast<uint32_t>(state.range(0)));
}
void BM_Incompressible(benchmark::State& state) {
  static const Stream stream = Incompressible();
  Decode(state, stream, static_cast<uint32_t>(state.range(0)));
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

// Every stream runs with the installer's 8192-byte window and a 65536-byte one, both powers of two
// as Decode's mask requires.
BENCHMARK(BM_Text)->Arg(8192)->Arg(65536);
BENCHMARK(BM_Code)->Arg(8192)->Arg(65536);
BENCHMARK(BM_Zeros)->Arg(8192)->Arg(65536);
BENCHMARK(BM_Incompressible)->Arg(8192)->Arg(65536);
BENCHMARK(BM_Literals)->Arg(8192)->Arg(65536);
BENCHMARK(BM_Matches)->Arg(8192)->Arg(65536);
BENCHMARK(BM_TinyBlocks)->Arg(8192)->Arg(65536);

}  // namespace
