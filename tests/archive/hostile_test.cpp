// The hostile archives of tests/archive/hostile (see its README), through
// the installer's ExtractMember and through kvf: each gives a clear result,
// nothing is written outside the target, and the sound member beside the
// hostile ones is still extracted.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "archive/extract.h"
#include "files/files_fixture.h"
#include "support/archive_builder.h"
#include "support/process_runner.h"

namespace glimo {
namespace {

namespace fs = std::filesystem;

const fs::path kHostile = fs::path(GLIMO_SOURCE_DIR) / "tests" / "archive" / "hostile";

struct HostileCase {
  const char* file;
  int testExit;         // kvf t
  int16_t firstMember;  // ExtractMember with the pattern *
  bool goodReachable;   // GOOD.TXT comes before anything that ends the archive
  // A member that only looks hostile: the installer read it, and so do we.
  const char* tolerated = nullptr;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.file;
}

const HostileCase kCases[] = {
    {"absolute.kvf", 0, 0, true},
    {"bad-checksum.kvf", 1, 1, true, "BAD.TXT"},
    {"crc-mismatch.kvf", 1, 1, true},
    {"device-name.kvf", 0, 0, true},
    {"drive-letter.kvf", 0, 0, true},
    {"empty-component.kvf", 0, 0, true},
    {"escape-codes-name.kvf", 0, 0, true},
    {"extended-too-large.kvf", 1, 1, true},
    {"huge-sizes.kvf", 1, 1, true},
    {"level-2-header.kvf", 1, 0, false},
    {"lh5-count-511.kvf", 1, 1, true},
    {"lh5-length-17.kvf", 1, 1, true},
    {"lh5-match-before-start.kvf", 1, 1, true},
    {"lh5-overfull.kvf", 1, 1, true},
    {"lh5-zero-run.kvf", 1, 1, true},
    {"name-outside-header.kvf", 1, 1, true},
    {"traversal.kvf", 0, 0, true},
    {"truncated-data.kvf", 1, 1, true},
    {"truncated-header.kvf", 1, 1, true},
    {"unknown-method.kvf", 1, 1, true},
};

class Hostile : public testing::FilesTest, public ::testing::WithParamInterface<HostileCase> {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    fs::copy_file(kHostile / GetParam().file, driveA_ / "HOSTILE.KVF");
    fs::create_directories(driveC_ / "OUT" / "SUB");
    fs::remove("/tmp/glimo-evil.txt");
  }
  // Every path under the temporary folder except the target folder's.
  std::map<std::string, uintmax_t> Outside(const fs::path& target) const {
    std::map<std::string, uintmax_t> files;
    for (const auto& entry : fs::recursive_directory_iterator(base_)) {
      const std::string path = entry.path().string();
      if (path.rfind(target.string(), 0) == 0) continue;
      files[path] = entry.is_regular_file() ? entry.file_size() : 0;
    }
    return files;
  }
};

TEST_P(Hostile, ExtractMemberWritesOnlySoundMembersInsideTheTarget) {
  const HostileCase& c = GetParam();
  const auto before = Outside(driveC_ / "OUT");
  EXPECT_EQ(ExtractMember("HOSTILE.KVF", "*", "C:\\OUT\\"), c.firstMember);
  EXPECT_EQ(ExtractMember("HOSTILE.KVF", "GOOD.TXT", "C:\\OUT\\"), c.goodReachable ? 1 : 0);
  if (c.tolerated != nullptr) {
    EXPECT_EQ(ExtractMember("HOSTILE.KVF", c.tolerated, "C:\\OUT\\"), 1);
  }
  EXPECT_EQ(Outside(driveC_ / "OUT"), before);
  for (const auto& entry : fs::recursive_directory_iterator(driveC_ / "OUT")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "GOOD.TXT" || name == "SUB" ||
                (c.tolerated != nullptr && name == c.tolerated))
        << "unexpected " << entry.path();
  }
  EXPECT_FALSE(fs::exists("/tmp/glimo-evil.txt"));
}

TEST_P(Hostile, KvfReportsAndExtractsOnlySoundMembersInsideTheTarget) {
  const HostileCase& c = GetParam();
  const std::string archive = (driveA_ / "HOSTILE.KVF").string();
  const testing::ToolRun list = testing::RunTool({KVF_EXE, "l", archive});
  EXPECT_TRUE(list.exitCode == 0 || list.exitCode == 1) << list.err;
  const testing::ToolRun test = testing::RunTool({KVF_EXE, "t", archive});
  EXPECT_EQ(test.exitCode, c.testExit) << test.out << test.err;
  const fs::path target = driveC_ / "KVF";
  fs::create_directories(target);
  const auto before = Outside(target);
  const testing::ToolRun extract = testing::RunTool({KVF_EXE, "x", archive, "-C", target.string()});
  // Every archive here holds something that is refused or damaged, but
  // for the tolerated ones.
  EXPECT_EQ(extract.exitCode, c.tolerated != nullptr ? 0 : 1) << extract.out << extract.err;
  EXPECT_EQ(Outside(target), before);
  EXPECT_FALSE(fs::exists("/tmp/glimo-evil.txt"));
  EXPECT_EQ(fs::exists(target / "GOOD.TXT"), c.goodReachable);
  for (const auto& entry : fs::recursive_directory_iterator(target)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "GOOD.TXT" || (c.tolerated != nullptr && name == c.tolerated))
        << "unexpected " << entry.path();
  }
  // Names from the archive never reach the terminal as control codes.
  for (const std::string* text : {&list.out, &list.err, &test.out, &test.err, &extract.err}) {
    EXPECT_EQ(text->find('\x1b'), std::string::npos);
    EXPECT_EQ(text->find('\x07'), std::string::npos);
  }
  EXPECT_NE((c.tolerated != nullptr ? test.err : extract.err).find("HOSTILE.KVF"),
            std::string::npos)
      << "messages name the archive";
}

INSTANTIATE_TEST_SUITE_P(Archives, Hostile, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.file; *p != '.'; ++p) name += *p == '-' ? '_' : *p;
  return name;
});

}  // namespace
}  // namespace glimo
