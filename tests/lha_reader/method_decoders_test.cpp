// The decoders of the methods other than -lh5-: members made by the test
// encoders (each checked against lhasa where it is installed) and by the
// lh5 stream writer, read back through the archive reader; and streams
// that must fail, fed to each decoder directly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "decode/crc16.h"
#include "lha_reader/member_reader.h"
#include "lha_reader/method_decoder.h"
#include "support/archive_builder.h"
#include "support/old_method_writer.h"
#include "support/process_runner.h"

namespace glimo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::MemberSpec;

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes Random(size_t size, unsigned start) {
  std::mt19937 random(start);
  Bytes bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Lines of words from a small vocabulary, with indentation: many matches,
// some of them long, and leading spaces that reach into a history of
// spaces.
Bytes Prose(size_t size, unsigned start) {
  static const char* const kWords[] = {"archive", "member", "header", "the", "of", "window",
                                       "ring",    "match",  "code",   "a",   "\t", "LArc"};
  std::mt19937 random(start);
  Bytes bytes;
  while (bytes.size() < size) {
    bytes.insert(bytes.end(), random() % 9, ' ');
    for (int w = 0; w < 8; ++w) {
      const std::string word = kWords[random() % std::size(kWords)];
      bytes.insert(bytes.end(), word.begin(), word.end());
      bytes.push_back(' ');
    }
    bytes.push_back('\n');
  }
  bytes.resize(size);
  return bytes;
}

struct Encoder {
  const char* method;
  Bytes (*encode)(const Bytes& data, bool matches);
};

const Encoder kEncoders[] = {
    {"-lh1-", testing::EncodeLh1},
    {"-lz5-", testing::EncodeLz5},
    {"-lzs-", testing::EncodeLzs},
    {"-lz4-", [](const Bytes& data, bool) { return data; }},
};

struct Sample {
  const char* name;
  Bytes data;
  bool matches;
};

// Samples for every encoder: the first bytes reaching into the history
// (spaces for all three, zeros and byte ramps for -lz5-), a long one that
// passes the reader's window several times and has -lh1- halve its
// weights, and bytes without any match.
std::vector<Sample> Samples() {
  Bytes ramps(40, 0);
  for (int v = 0; v < 256; ++v) ramps.push_back(static_cast<uint8_t>(v));
  for (int v = 255; v >= 0; --v) ramps.push_back(static_cast<uint8_t>(v));
  ramps.insert(ramps.end(), 13, 'A');
  return {
      {"empty", {}, true},
      {"spaces", Text("                    indented line\n                    again\n"), true},
      {"ramps", ramps, true},
      {"prose", Prose(200000, 1), true},
      {"literals", Prose(40000, 2), false},
      {"random", Random(5000, 3), true},
  };
}

class MethodDecodersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("glimo-methods-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Writes a one-member archive and gives its path.
  fs::path WriteArchive(const std::string& name, const std::vector<MemberSpec>& members) {
    const fs::path path = folder_ / name;
    testing::WriteFile(path, testing::ArchiveBytes(members));
    return path;
  }

  fs::path folder_;
};

MemberSpec EncodedMember(const Encoder& encoder, const Sample& sample) {
  MemberSpec member = testing::StoredMember("DATA.BIN", sample.data);
  member.method = encoder.method;
  member.packed = encoder.encode(sample.data, sample.matches);
  return member;
}

// Reads every member of the archive; the data of each, or the outcome of
// the first that is not sound.
struct ReadBack {
  std::vector<Bytes> data;
  MemberOutcome failed;
};
ReadBack ReadAll(const fs::path& path) {
  ReadBack back;
  ArchiveReader reader;
  EXPECT_TRUE(reader.Open(path));
  MemberEntry entry;
  while (reader.Next(entry) == HeaderStatus::kRead) {
    Bytes data;
    const MemberOutcome outcome = reader.ReadData(entry, [&](const uint8_t* bytes, size_t size) {
      data.insert(data.end(), bytes, bytes + size);
      return true;
    });
    if (outcome.result != MemberResult::kSound) {
      back.failed = outcome;
      break;
    }
    back.data.push_back(std::move(data));
  }
  return back;
}

TEST_F(MethodDecodersTest, ReadsWhatTheTestEncodersWriteAsLhasaDoes) {
  const bool haveLhasa = testing::HaveTool("lhasa");
  for (const Encoder& encoder : kEncoders) {
    for (const Sample& sample : Samples()) {
      const std::string what = std::string(encoder.method) + " " + sample.name;
      const fs::path archive = WriteArchive("ONE.LZH", {EncodedMember(encoder, sample)});
      if (haveLhasa) {
        const testing::ToolRun lhasa = testing::RunTool({"lhasa", "-pq", archive.string()});
        EXPECT_EQ(lhasa.exitCode, 0) << what << lhasa.err;
        EXPECT_TRUE(Text(lhasa.out) == sample.data) << what << ": lhasa reads other bytes";
      }
      const ReadBack back = ReadAll(archive);
      ASSERT_EQ(back.data.size(), 1u) << what << " " << Lh5ErrorText(back.failed.decodeError);
      EXPECT_TRUE(back.data[0] == sample.data) << what;
    }
  }
}

// Members of every method in one archive: each starts from its own
// history, whatever the window held before, and the window that grows for
// -lh7- serves the smaller ones after it.
TEST_F(MethodDecodersTest, MembersOfMixedMethodsEachStartAfresh) {
  const Bytes text = Prose(70000, 4);
  std::vector<MemberSpec> members;
  for (const Encoder& encoder : kEncoders) {
    members.push_back(EncodedMember(encoder, {"prose", text, true}));
  }
  // -lh7- literals: its blocks send the position count in 5 bits.
  MemberSpec lh7 = testing::StoredMember("LH7.TXT", text);
  lh7.method = "-lh7-";
  testing::Lh5Writer writer;
  std::vector<uint8_t> lengths(510, 0);
  for (size_t s = 0; s < 254; ++s) lengths[s] = 8;
  for (size_t s = 254; s < 258; ++s) lengths[s] = 9;
  for (size_t at = 0; at < text.size(); at += 65535) {
    const size_t count = std::min<size_t>(65535, text.size() - at);
    writer.Block(static_cast<uint32_t>(count), testing::CodeSpec{lengths, 0},
                 testing::CodeSpec{{}, 0}, testing::DefaultLengthCode(), 5);
    for (size_t i = 0; i < count; ++i) writer.Literal(text[at + i]);
  }
  lh7.packed = writer.Bytes();
  members.insert(members.begin() + 2, lh7);
  members.push_back(EncodedMember(kEncoders[0], {"prose", text, true}));
  const ReadBack back = ReadAll(WriteArchive("MIXED.LZH", members));
  ASSERT_EQ(back.data.size(), members.size()) << Lh5ErrorText(back.failed.decodeError);
  for (const Bytes& data : back.data) EXPECT_TRUE(data == text);
}

// jlha's -lh6- and -lh7- (level-1 headers): matches as far back as each
// window reaches, a random block seen again 60000 bytes later, and
// members of every size around the reader's window. lhasa and bsdtar
// must read the archive to the same bytes, or it proves nothing.
TEST_F(MethodDecodersTest, ReadsJlhasLh6AndLh7AsThePeersDo) {
  if (!testing::HaveTool("jlha")) GTEST_SKIP() << "jlha is not installed";
  Bytes far = Random(50000, 8);
  const Bytes prose = Prose(10000, 9);
  far.insert(far.end(), prose.begin(), prose.end());
  far.insert(far.end(), far.begin(), far.begin() + 50000);
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"FAR.BIN", far},
      {"PROSE.TXT", Prose(400000, 10)},
      {"WINDOW.TXT", Prose(65536, 11)},
      {"ONE.TXT", Text("x")},
      {"EMPTY.TXT", {}},
  };
  std::vector<std::string> names;
  for (const auto& [name, data] : files) {
    testing::WriteFile(folder_ / name, data);
    names.push_back(name);
  }
  for (const std::string method : {"6", "7"}) {
    const std::string archive = "LH" + method + ".LZH";
    std::vector<std::string> words = {"jlha", "c1o" + method, archive};
    words.insert(words.end(), names.begin(), names.end());
    const testing::ToolRun pack = testing::RunTool(words, folder_);
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    const ReadBack back = ReadAll(folder_ / archive);
    ASSERT_EQ(back.data.size(), files.size())
        << method << " " << Lh5ErrorText(back.failed.decodeError);
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_TRUE(back.data[i] == files[i].second) << method << " " << files[i].first;
    }
    for (const char* peer : {"lhasa", "bsdtar"}) {
      if (!testing::HaveTool(peer)) continue;
      for (const auto& [name, data] : files) {
        // lhasa gives the upper-case names of DOS headers in lower case.
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::vector<std::string> command =
            std::string(peer) == "lhasa"
                ? std::vector<std::string>{"lhasa", "-pq", archive, lower}
                : std::vector<std::string>{"bsdtar", "-xOf", archive, name};
        const testing::ToolRun run = testing::RunTool(command, folder_);
        EXPECT_TRUE(Text(run.out) == data) << peer << " " << method << " " << name;
      }
    }
  }
}

// Feeds a member's packed bytes to a decoder in one piece; `declared` more
// than it has makes the input fail at their end.
struct MemoryInput {
  const Bytes* bytes = nullptr;
  bool given = false;
  static size_t Next(void* context, const uint8_t** data) {
    auto* self = static_cast<MemoryInput*>(context);
    if (self->given || self->bytes->empty()) return 0;
    self->given = true;
    *data = self->bytes->data();
    return self->bytes->size();
  }
};

struct DirectRun {
  bool sound = false;
  Lh5Error error = Lh5Error::kNone;
  Bytes out;
};

// Decodes `unpacked` bytes of `packed` straight through the method's
// decoder, `piece` bytes a call at most.
DirectRun DecodeDirect(ArchiveMethod method, const Bytes& packed, uint64_t unpacked,
                       uint32_t piece = 65536, uint64_t declared = 0, uint32_t windowSize = 65536) {
  auto decoder = std::make_unique<MethodDecoder>();
  std::vector<uint8_t> window(windowSize + kWindowSlack);
  MemoryInput input{&packed};
  StartMethod(*decoder, method, declared != 0 ? declared : packed.size(), &MemoryInput::Next,
              &input, window.data(), windowSize);
  DirectRun run;
  while (run.out.size() < unpacked) {
    const auto start = static_cast<uint32_t>(MethodProduced(*decoder) & (windowSize - 1));
    const auto n = static_cast<uint32_t>(
        std::min<uint64_t>({unpacked - run.out.size(), piece, windowSize - start}));
    if (!DecodeMethod(*decoder, n, window.data(), windowSize)) {
      run.error = MethodError(*decoder);
      return run;
    }
    run.out.insert(run.out.end(), window.begin() + start, window.begin() + start + n);
  }
  run.sound = true;
  return run;
}

// Matches and flag bytes cut at every chunk boundary, down to one byte a
// call, decode as in one piece.
TEST(MethodDecoders, DecodeTheSameInAnyPieces) {
  const Bytes text = Prose(20000, 5);
  const struct {
    ArchiveMethod method;
    Bytes packed;
  } cases[] = {
      {ArchiveMethod::kLh1, testing::EncodeLh1(text)},
      {ArchiveMethod::kLz5, testing::EncodeLz5(text)},
      {ArchiveMethod::kLzs, testing::EncodeLzs(text)},
  };
  for (const auto& c : cases) {
    for (const uint32_t piece : {1u, 7u, 4096u}) {
      const DirectRun run = DecodeDirect(c.method, c.packed, text.size(), piece, 0, 8192);
      EXPECT_TRUE(run.sound && run.out == text) << MethodName(c.method) << " " << piece;
    }
  }
}

// Streams that must fail, and how: data cut short, an input that fails,
// and output sizes far beyond what the data holds, which must stop at the
// data's end rather than run on.
TEST(MethodDecoders, RefuseStreamsThatRunPastTheirData) {
  const Bytes text = Prose(3000, 6);
  struct Case {
    const char* name;
    ArchiveMethod method;
    Bytes packed;
    uint64_t unpacked;
    uint64_t declared;  // 0: the packed size
    Lh5Error error;
  };
  std::vector<Case> cases;
  for (const ArchiveMethod method :
       {ArchiveMethod::kLh1, ArchiveMethod::kLz5, ArchiveMethod::kLzs}) {
    const Bytes packed = method == ArchiveMethod::kLh1   ? testing::EncodeLh1(text)
                         : method == ArchiveMethod::kLz5 ? testing::EncodeLz5(text)
                                                         : testing::EncodeLzs(text);
    const Bytes cut(packed.begin(), packed.end() - 2);
    cases.push_back({"cut short", method, cut, text.size(), 0, Lh5Error::kPastEnd});
    cases.push_back({"no data", method, {}, 1, 0, Lh5Error::kPastEnd});
    cases.push_back(
        {"a terabyte declared", method, packed, uint64_t{1} << 40, 0, Lh5Error::kPastEnd});
    cases.push_back({"input fails", method, cut, text.size(), packed.size(), Lh5Error::kInput});
  }
  // A flag byte of eight matches and nothing after it; one literal bit
  // and a byte's first half.
  cases.push_back({"flag byte alone", ArchiveMethod::kLz5, {0x00}, 3, 0, Lh5Error::kPastEnd});
  cases.push_back({"half a literal", ArchiveMethod::kLzs, {0xF0}, 1, 0, Lh5Error::kPastEnd});
  // Eight 0 bits walk the initial -lh1- tree to symbol 0 and no further;
  // a second symbol needs bits that are not there.
  cases.push_back({"one symbol's bits", ArchiveMethod::kLh1, {0x00}, 2, 0, Lh5Error::kPastEnd});
  for (const Case& c : cases) {
    const DirectRun run = DecodeDirect(c.method, c.packed, c.unpacked, 65536, c.declared);
    EXPECT_FALSE(run.sound) << MethodName(c.method) << " " << c.name;
    EXPECT_EQ(run.error, c.error) << MethodName(c.method) << " " << c.name;
    // Each step takes at least a bit: the output stays within what the
    // data's bits can give.
    EXPECT_LE(run.out.size(), 65536u) << MethodName(c.method) << " " << c.name;
  }
}

// The exact end: a stream whose last item ends on its last bit decodes;
// -lz5- stops inside a flag byte's items.
TEST(MethodDecoders, StopAtTheOutputSizeWithoutReadingOn) {
  EXPECT_TRUE(DecodeDirect(ArchiveMethod::kLz5, {0x01, 'A'}, 1).sound);
  EXPECT_TRUE(DecodeDirect(ArchiveMethod::kLzs, {0xA0, 0x80}, 1).sound);
  // Eight 0 bits lead from the root of the initial -lh1- tree to the leaf
  // of byte 116 (lhasa reads the byte so too).
  const DirectRun lh1 = DecodeDirect(ArchiveMethod::kLh1, {0x00}, 1);
  EXPECT_TRUE(lh1.sound && lh1.out == Bytes{116});
}

// Random bytes as the data of every coded method, in windows of the least
// size each takes and of the reader's size: whatever they decode to, the
// decoder stays inside its buffers (the address sanitizer watches) and
// stops at the data's end.
TEST(MethodDecoders, RandomDataStaysInBoundsAndEnds) {
  std::mt19937 random(13);
  for (const ArchiveMethod method :
       {ArchiveMethod::kLh1, ArchiveMethod::kLz5, ArchiveMethod::kLzs, ArchiveMethod::kLh4,
        ArchiveMethod::kLh5, ArchiveMethod::kLh6, ArchiveMethod::kLh7, ArchiveMethod::kLhx}) {
    const uint32_t least = std::max(LeastWindowFor(method), kLeastRingWindow);
    for (int round = 0; round < 40; ++round) {
      const Bytes packed = Random(1 + random() % 3000, static_cast<unsigned>(random()));
      const uint32_t windowSize = round % 2 == 0 ? least : std::max(65536u, 2 * least);
      const DirectRun run =
          DecodeDirect(method, packed, uint64_t{1} << 36, 1 + random() % 70000, 0, windowSize);
      EXPECT_FALSE(run.sound) << MethodName(method);
      EXPECT_NE(run.error, Lh5Error::kNone) << MethodName(method);
    }
  }
}

}  // namespace
}  // namespace glimo
