// Archives made by an independent archiver (jlha, which writes level-1 lh5
// archives with extended headers) are extracted byte for byte, through the
// installer's ExtractMember and through the kvf tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/extract.h"
#include "archive/match_name.h"
#include "archive/member_reader.h"
#include "encode/lh5_encode.h"
#include "files/files_fixture.h"
#include "support/archive_builder.h"
#include "support/process_runner.h"

namespace glimo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

// Text from the system's documentation, cut to `size` bytes.
Bytes SystemText(size_t size) {
  Bytes text;
  std::error_code error;
  for (const char* root : {"/usr/share/common-licenses", "/usr/share/doc"}) {
    for (auto it = fs::recursive_directory_iterator(root, error);
         it != fs::recursive_directory_iterator() && text.size() < size; it.increment(error)) {
      if (error) break;
      const std::string name = it->path().filename().string();
      if (!it->is_regular_file(error) || (name != "copyright" && root[11] == 'd')) continue;
      const Bytes file = testing::ReadFile(it->path());
      text.insert(text.end(), file.begin(), file.end());
    }
  }
  // Made-up words when the system has too little documentation.
  std::mt19937 random(5);
  const char* words[] = {"the ",     "archive ",    "member ", "decoder ", "GlimoVGA ",
                         "install ", "directory\n", "of ",     "and ",     "block "};
  while (text.size() < size) {
    const std::string word = words[random() % 10];
    text.insert(text.end(), word.begin(), word.end());
  }
  text.resize(size);
  return text;
}

// Machine code: a large program of the system, or this test program.
Bytes MachineCode(size_t size) {
  Bytes code;
  for (const char* path : {"/usr/bin/cmake", "/proc/self/exe"}) {
    code = testing::ReadFile(path);
    if (code.size() >= size) break;
  }
  while (code.size() < size) code.insert(code.end(), code.begin(), code.end());
  code.resize(size);
  return code;
}

Bytes Random(size_t size, unsigned start) {
  std::mt19937 random(start);
  Bytes bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

Bytes Repeated(const Bytes& block, size_t times) {
  Bytes bytes;
  for (size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), block.begin(), block.end());
  return bytes;
}

struct Sample {
  std::string name;  // as stored, with \ between folders
  Bytes data;
};

// The samples, packed once by jlha for the whole suite.
class JlhaArchive {
 public:
  static JlhaArchive& Get() {
    static JlhaArchive archive;
    return archive;
  }
  bool made = false;
  std::string why;
  fs::path folder;
  fs::path archive;
  std::vector<Sample> samples;

 private:
  JlhaArchive() {
    if (!testing::HaveTool("jlha")) {
      why = "jlha (jlha-utils) is not installed";
      return;
    }
    samples = {
        {"EMPTY.BIN", {}},
        {"ONE.BIN", {'x'}},
        {"EXACT.TXT", SystemText(8192)},
        {"OVER.TXT", SystemText(8193)},
        {"ZEROS.BIN", Bytes(200000, 0)},
        {"RANDOM.BIN", Random(30000, 1)},
        {"TEXT.TXT", SystemText(3000000)},
        {"CODE.BIN", MachineCode(3000000)},
        {"RUNS.BIN", Repeated(Random(700, 2), 300)},
        {"FAR.BIN", Repeated(Random(8192, 3), 20)},
        {"SUB\\NESTED.TXT", SystemText(5000)},
    };
    std::string pattern = (fs::temp_directory_path() / "glimo-jlha-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder = pattern;
    std::vector<std::string> command = {"jlha", "c1", "SAMPLES.LZH"};
    for (const Sample& sample : samples) {
      std::string host = sample.name;
      for (char& c : host) c = c == '\\' ? '/' : c;
      fs::create_directories((folder / "in" / host).parent_path());
      testing::WriteFile(folder / "in" / host, sample.data);
      command.push_back(host);
    }
    // An empty folder: jlha writes a -lhd- entry for it.
    fs::create_directories(folder / "in" / "EMPTYDIR");
    command.push_back("EMPTYDIR");
    const testing::ToolRun run = testing::RunTool(command, folder / "in");
    archive = folder / "in" / "SAMPLES.LZH";
    made = run.exitCode == 0 && fs::exists(archive);
    if (!made) why = "jlha failed: " + run.err;
  }
  ~JlhaArchive() {
    std::error_code error;
    if (!folder.empty()) fs::remove_all(folder, error);
  }
};

// The archive really is what the test is about: level-1 headers with
// extended headers, lh5 members and a stored one.
TEST(Interop, JlhaWritesLevelOneLh5Members) {
  JlhaArchive& jlha = JlhaArchive::Get();
  if (!jlha.made) GTEST_SKIP() << jlha.why;
  ArchiveReader reader;
  ASSERT_TRUE(reader.Open(jlha.archive));
  MemberEntry entry;
  std::vector<std::string> names;
  int stored = 0;
  int packed = 0;
  while (reader.Next(entry) == HeaderStatus::kRead) {
    names.push_back(entry.header.name);
    EXPECT_EQ(entry.header.level, 1);
    EXPECT_GT(entry.header.extendedBytes, 0u);
    stored += MethodOf(entry.header) == MemberMethod::kStored ? 1 : 0;
    packed += MethodOf(entry.header) == MemberMethod::kLh5 ? 1 : 0;
  }
  EXPECT_EQ(names.size(), jlha.samples.size() + 1);  // and the folder entry
  EXPECT_GE(stored, 1);                              // the random data
  EXPECT_GE(packed, 8);
}

class InteropExtract : public testing::FilesTest {
 protected:
  void SetUp() override {
    if (!JlhaArchive::Get().made) GTEST_SKIP() << JlhaArchive::Get().why;
    FilesTest::SetUp();
    fs::copy_file(JlhaArchive::Get().archive, driveA_ / "SAMPLES.LZH");
    fs::create_directories(driveC_ / "OUT" / "SUB");
  }
};

TEST_F(InteropExtract, ExtractMemberGivesEveryFileByteForByte) {
  for (const Sample& sample : JlhaArchive::Get().samples) {
    ASSERT_EQ(ExtractMember("SAMPLES.LZH", sample.name.c_str(), "C:\\OUT\\"), 1) << sample.name;
    std::string host = sample.name;
    for (char& c : host) c = c == '\\' ? '/' : c;
    EXPECT_TRUE(testing::ReadFile(driveC_ / "OUT" / host) == sample.data) << sample.name;
  }
}

TEST(Interop, KvfExtractTestAndPrintGiveEveryFile) {
  JlhaArchive& jlha = JlhaArchive::Get();
  if (!jlha.made) GTEST_SKIP() << jlha.why;
  const fs::path out = jlha.folder / "kvf-out";
  fs::create_directories(out);
  const testing::ToolRun extract =
      testing::RunTool({KVF_EXE, "x", jlha.archive.string(), "-C", out.string()});
  EXPECT_EQ(extract.exitCode, 0) << extract.err;
  for (const Sample& sample : jlha.samples) {
    std::string host = sample.name;
    for (char& c : host) c = c == '\\' ? '/' : c;
    EXPECT_TRUE(testing::ReadFile(out / host) == sample.data) << sample.name;
  }
  EXPECT_TRUE(fs::is_directory(out / "EMPTYDIR"));
  const testing::ToolRun test = testing::RunTool({KVF_EXE, "t", jlha.archive.string()});
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
  for (const char* name : {"text.txt", "CODE.BIN", "far.bin", "sub\\nested.txt"}) {
    const testing::ToolRun print = testing::RunTool({KVF_EXE, "p", jlha.archive.string(), name});
    EXPECT_EQ(print.exitCode, 0) << name << print.err;
    const auto sample =
        std::find_if(jlha.samples.begin(), jlha.samples.end(),
                     [&](const Sample& s) { return MatchMemberNameNoCase(s.name.c_str(), name); });
    EXPECT_TRUE(Bytes(print.out.begin(), print.out.end()) == sample->data) << name;
  }
}

// The installer takes every method id but "-lh0-" for lh5 data, as the DOS
// original did. -lh6- and -lh7- data from jlha is not lh5 data: it fails
// the decoder's checks or the CRC, writes nothing, and kvf names the method.
// The installer reads -lh5- data only: -lh6- and -lh7- members fail its
// decoder's checks and install nothing. kvf reads them.
TEST_F(InteropExtract, InstallerRefusesLh6AndLh7WhichKvfReads) {
  const Bytes text = SystemText(60000);
  testing::WriteFile(base_ / "TEXT.TXT", text);
  for (const std::string method : {"6", "7"}) {
    const std::string name = "LH" + method + ".LZH";
    const testing::ToolRun pack =
        testing::RunTool({"jlha", "c1o" + method, name, "TEXT.TXT"}, base_);
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    fs::copy_file(base_ / name, driveA_ / name);
    EXPECT_EQ(ExtractMember(name.c_str(), "TEXT.TXT", "C:\\OUT\\"), 0) << method;
    EXPECT_FALSE(fs::exists(driveC_ / "OUT" / "TEXT.TXT")) << method;
    const testing::ToolRun print = testing::RunTool({KVF_EXE, "p", (base_ / name).string()});
    EXPECT_EQ(print.exitCode, 0) << method << print.err;
    EXPECT_TRUE(print.out == std::string(text.begin(), text.end())) << method;
  }
}

// An lh5 stream whose matches all lie within 4096 bytes is an -lh4- stream:
// an independent reader takes it under that id.
TEST(Interop, AnLh5StreamWithNearMatchesIsAnLh4Stream) {
  if (!testing::HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  const Bytes text = SystemText(4000);
  testing::MemberSpec member = testing::StoredMember("NEAR.TXT", text);
  member.method = "-lh4-";
  member.packed = EncodeLh5(text, 1);
  ASSERT_LT(member.packed.size(), text.size() / 2);
  std::string folder = (fs::temp_directory_path() / "glimo-lh4-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const fs::path archive = fs::path(folder) / "NEAR.LZH";
  testing::WriteFile(archive, testing::ArchiveBytes({member}));
  const testing::ToolRun test = testing::RunTool({"lhasa", "t", archive.string()});
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
  fs::remove_all(folder);
}

}  // namespace
}  // namespace glimo
