// What kvf says of archives that the installer reads although a strict
// reader would refuse them, and of what lies after an archive's end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "encode/lh5_encode.h"
#include "support/archive_builder.h"
#include "support/process_runner.h"
#include "support/random_bytes.h"

namespace glimo {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveBytes;
using testing::Bytes;
using testing::Lh5Member;
using testing::MemberBytes;
using testing::MemberSpec;
using testing::StoredMember;
using testing::ToBytes;
using testing::ToolRun;

// One archive and what kvf must say of it: exit codes of test and extract, a line of test's
// output, and a message; list always exits 0.
struct KvfCase {
  std::string name;
  Bytes archive;
  int testExit;
  int extractExit;
  std::string testLine;    // a line of test's output, or empty
  std::string message;     // in test's standard error; empty: nothing there
  bool listWarns = false;  // and in list's, which still exits 0
};

void PrintTo(const KvfCase& c, std::ostream* out) {
  *out << c.name;
}

// 2015 bytes: 2000 'g' and the 15 bytes of "the game itself".
const Bytes kGameData = ToBytes(std::string(2000, 'g') + "the game itself");

MemberSpec Game() {
  return StoredMember("GAME.EXE", kGameData);
}

MemberSpec Readme() {
  return Lh5Member("README.TXT", ToBytes("read me first\n"));
}

// An archive of README.TXT, the member given, and AFTER.TXT.
Bytes Around(const MemberSpec& member) {
  // A member between two sound ones shows whether its damage spreads to its neighbours.
  return ArchiveBytes({Readme(), member, StoredMember("AFTER.TXT", ToBytes("after"))});
}

std::vector<KvfCase> Cases() {
  std::vector<KvfCase> cases;
  MemberSpec lh4 = Game();
  lh4.method = "-lh4-";
  lh4.packed = EncodeLh5(kGameData, 1);  // 2015 bytes: every match is nearer than 4096
  cases.push_back({"lh4_member", Around(lh4), 0, 0, "sound    GAME.EXE", ""});

  // kvf reads -lh7- data (the installer does not): stored bytes under that
  // id are damaged data. An id kvf does not know is named as such.
  MemberSpec lh7 = Game();
  lh7.method = "-lh7-";
  cases.push_back({"lh7_id_over_stored_bytes", Around(lh7), 1, 1, "DAMAGED  GAME.EXE",
                   "GAME.EXE: damaged: a code that the block does not assign"});
  MemberSpec lh2 = Game();
  lh2.method = "-lh2-";
  // Only the name is required in test's line for a member whose method is not supported.
  cases.push_back(
      {"lh2_member", Around(lh2), 1, 1, "GAME.EXE", "GAME.EXE: method -lh2- is not supported"});

  MemberSpec checksum = Game();
  // A header checksum off by 5: test exits 1, yet extract still writes every member and exits 0,
  // and list warns too.
  checksum.checksumDelta = 5;
  cases.push_back({"wrong_header_checksum", Around(checksum), 1, 0, "sound    GAME.EXE",
                   "GAME.EXE: warning: member header checksum does not match", true});

  MemberSpec noCrc = Game();
  // The header loses its last 5 bytes, where the CRC would be; test reports the member as
  // unchecked and list shows ---- for its CRC.
  noCrc.dropFromHeader = 5;
  cases.push_back({"header_without_crc", Around(noCrc), 1, 0, "unchecked GAME.EXE",
                   "GAME.EXE: warning: the member header is too short to hold a CRC", true});

  MemberSpec padded = Game();
  // Seven spare bytes after a stored member's data are accepted without a word.
  padded.packed.insert(padded.packed.end(), 7, 'p');
  cases.push_back(
      {"stored_with_spare_packed_bytes", Around(padded), 0, 0, "sound    GAME.EXE", ""});

  MemberSpec cut = Game();
  // The length 13 keeps the bytes after the zero in the string; kvf shows only the part before it.
  cut.name = std::string("GAME.EXE\0.BAK", 13);
  cases.push_back({"name_cut_at_a_zero", Around(cut), 0, 0, "sound    GAME.EXE", ""});

  MemberSpec ff = Game();
  ff.name = "GAME\xFF.EXE";
  // A 0xFF byte in a name is shown escaped as \xFF.
  cases.push_back({"ff_in_a_name", Around(ff), 0, 0, "sound    GAME\\xFF.EXE", ""});

  // ---- After the end ----
  const Bytes sound = Around(Game());
  Bytes padding = sound;
  padding.insert(padding.end(), 300, 0);
  cases.push_back(
      {"zeros_after_the_end_byte", padding, 0, 0, "", "warning: 300 bytes follow the end byte"});

  Bytes noise = sound;
  const Bytes random = testing::RandomBytes(200000, 11);
  noise.insert(noise.end(), random.begin(), random.end());
  cases.push_back(
      {"noise_after_the_end_byte", noise, 0, 0, "", "warning: 200000 bytes follow the end byte"});

  // An end byte written over the first byte of the second member's header.
  const size_t second = MemberBytes(Readme()).size();
  Bytes overwritten = sound;
  overwritten[second] = 0;
  cases.push_back({"end_byte_over_a_header", overwritten, 1, 0, "1 member sound",
                   "a member header starts at offset " + std::to_string(second)});

  Bytes joined = ArchiveBytes({Readme()});
  joined.insert(joined.end(), 1000, 0x1A);  // the padding of old transfers
  joined.insert(joined.end(), sound.begin(), sound.end());
  // Readme's member and end byte take second + 1 bytes, the 1000 padding bytes follow, so the full
  // archive's first header begins at second + 1001.
  cases.push_back({"archive_after_the_end_byte", joined, 1, 0, "1 member sound",
                   "a member header starts at offset " + std::to_string(second + 1001)});

  // Dropping the last byte removes only the end byte; all three members still read.
  const Bytes noEnd(sound.begin(), sound.end() - 1);
  cases.push_back(
      {"no_end_byte", noEnd, 0, 0, "3 members sound", "warning: the archive has no end byte"});
  return cases;
}

class KvfTolerance : public ::testing::TestWithParam<KvfCase> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "glimo-kvf-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    archive_ = (base_ / "DISK.KVF").string();
    testing::WriteFile(archive_, GetParam().archive);
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path base_;
  std::string archive_;
};

TEST_P(KvfTolerance, TestWarnsOrFailsAndExtractWritesWhatTheInstallerWould) {
  const KvfCase& c = GetParam();
  const ToolRun list = testing::RunTool({KVF_EXE, "l", archive_});
  EXPECT_EQ(list.exitCode, 0) << list.out << list.err;
  // For the CRC-less header the listing shows ---- in the CRC column before the name.
  EXPECT_NE(list.out.find(c.name == "header_without_crc" ? " ---- GAME.EXE" : "README.TXT"),
            std::string::npos)
      << list.out;
  if (c.listWarns) {
    EXPECT_NE(list.err.find(c.message), std::string::npos) << list.err;
  } else {
    EXPECT_EQ(list.err, "");
  }
  const ToolRun test = testing::RunTool({KVF_EXE, "t", archive_});
  EXPECT_EQ(test.exitCode, c.testExit) << test.out << test.err;
  // An empty testLine always matches, since find("") returns 0.
  EXPECT_NE(test.out.find(c.testLine), std::string::npos) << test.out;
  if (c.message.empty()) {
    EXPECT_EQ(test.err, "");
  } else {
    EXPECT_NE(test.err.find(c.message), std::string::npos) << test.err;
  }
  const fs::path out = base_ / "out";
  fs::create_directories(out);
  const ToolRun extract = testing::RunTool({KVF_EXE, "x", archive_, "-C", out.string()});
  EXPECT_EQ(extract.exitCode, c.extractExit) << extract.out << extract.err;
  // README.TXT is checked only when extract is expected to succeed.
  if (c.extractExit == 0) {
    EXPECT_EQ(testing::ReadFile(out / "README.TXT"), ToBytes("read me first\n"));
  }
}

// Each case's name becomes its test's name.
INSTANTIATE_TEST_SUITE_P(Archives, KvfTolerance, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace glimo
