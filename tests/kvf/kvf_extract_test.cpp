// kvf extract writing below its target folder: never outside it while
// someone swaps folders and files for links, never a damaged member in
// place of a good file, and the members' own time stamps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos_files.h"
#include "support/archive_builder.h"
#include "support/link_swapper.h"
#include "support/process_runner.h"

namespace glimo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Lh5Member;
using testing::MemberSpec;
using testing::StoredMember;
using testing::ToBytes;
using testing::ToolRun;

// Each test gets its own folder, made by mkdtemp below the system temp folder, holding the archive
// DISK.KVF and the folder out that kvf extracts into; TearDown removes the whole folder.
class KvfExtract : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "glimo-kvfx-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in the string's own buffer, so pattern holds the made folder's
    // name afterwards; a null return stops the test here.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    archive_ = (base_ / "DISK.KVF").string();
    out_ = base_ / "out";
    fs::create_directories(out_);
  }
  void TearDown() override { fs::remove_all(base_); }

  void Write(const std::vector<MemberSpec>& members) {
    testing::WriteFile(archive_, testing::ArchiveBytes(members));
  }
  // Runs kvf as a separate process with the x command and -C out_, giving its exit code and
  // output.
  ToolRun Extract() { return testing::RunTool({KVF_EXE, "x", archive_, "-C", out_.string()}); }
  std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    // Sorted, so the comparison does not depend on the order the folder is read in.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path base_;
  std::string archive_;
  fs::path out_;
};

TEST_F(KvfExtract, SwappedLinksNeverLeadOutOfTheTarget) {
  std::vector<MemberSpec> members;
  // Many members under DATA keep extraction busy inside that folder for long enough that the
  // swapper can turn DATA into a link during it.
  for (int i = 0; i < 150; ++i) {
    members.push_back(StoredMember("DATA\\F" + std::to_string(i), ToBytes("member")));
  }
  Write(members);
  const fs::path elsewhere = base_ / "elsewhere";
  fs::create_directories(elsewhere);
  for (int i = 0; i < 150; ++i)
    testing::WriteFile(elsewhere / ("F" + std::to_string(i)), ToBytes("keep"));
  fs::create_directories(out_ / "DATA");
  // An existing F0 gives the tool a file to replace, which the swapper may turn into a link to
  // elsewhere/F1.
  testing::WriteFile(out_ / "DATA" / "F0", ToBytes("old"));
  const auto before = testing::FolderSnapshot(elsewhere);

  testing::LinkSwapper swapper;
  swapper.Add(out_ / "DATA", elsewhere);
  swapper.Add(out_ / "DATA" / "F0", elsewhere / "F1");
  swapper.Start();
  for (int run = 0; run < 15; ++run) Extract();
  // Stop gives how many swaps were made; more than zero shows the links really changed during the
  // runs, and the unchanged snapshot shows nothing in elsewhere was written.
  EXPECT_GT(swapper.Stop(), 0);
  EXPECT_EQ(testing::FolderSnapshot(elsewhere), before);
}

// The old file stays until a sound member is complete, and a failed member
// leaves nothing of its own behind, whether its name was taken or free.
TEST_F(KvfExtract, OnlyASoundMemberReplacesAFile) {
  MemberSpec bad = Lh5Member("GAME.EXE", Bytes(30000, 'n'));
  // Flipping the lowest bit of the recorded CRC makes the member fail its check while its data
  // still decodes.
  bad.crc ^= 1;
  MemberSpec badNew = Lh5Member("NEW.EXE", Bytes(30000, 'n'));
  badNew.crc ^= 1;
  // SUB is a file member, but out already has a folder SUB, so its write must fail.
  Write({bad, badNew, StoredMember("README.TXT", ToBytes("new readme")),
         Lh5Member("SUB", Bytes(10, 's'))});
  testing::WriteFile(out_ / "GAME.EXE", ToBytes("old game"));
  testing::WriteFile(out_ / "README.TXT", ToBytes("old readme"));
  fs::create_directories(out_ / "SUB" / "keep");  // a folder is not replaced by a file
  const ToolRun run = Extract();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("GAME.EXE: CRC mismatch"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("SUB: cannot write"), std::string::npos) << run.err;
  EXPECT_EQ(testing::Slurp(out_ / "GAME.EXE"), "old game");
  EXPECT_EQ(testing::Slurp(out_ / "README.TXT"), "new readme");
  EXPECT_TRUE(fs::is_directory(out_ / "SUB" / "keep"));
  // No NEW.EXE and no leftover file of any member's write.
  EXPECT_EQ(Names(out_), (std::vector<std::string>{"GAME.EXE", "README.TXT", "SUB"}));
}

TEST_F(KvfExtract, FilesGetTheMembersTimeStamps) {
  // In DOS layout the first value is 13:37:42 (seconds are stored halved) and the second 15 June
  // 1997.
  const dos::FileStamp stamp{(13 << 11) | (37 << 5) | 21, ((1997 - 1980) << 9) | (6 << 5) | 15};
  MemberSpec dated = StoredMember("DATED.TXT", ToBytes("dated"));
  // The member's stamp carries the date in its upper 16 bits and the time in its lower.
  dated.stamp = static_cast<uint32_t>(stamp.date) << 16 | stamp.time;
  MemberSpec replaced = dated;
  replaced.name = "REPLACED.TXT";
  Write({dated, replaced, StoredMember("UNDATED.TXT", ToBytes("now"))});
  testing::WriteFile(out_ / "REPLACED.TXT", ToBytes("old"));
  // UNDATED.TXT has stamp 0, so it must get the time of writing, which is no earlier than start.
  const std::time_t start = std::time(nullptr);
  const ToolRun run = Extract();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto modified = [&](const char* name) {
    struct stat info {};
    // If stat fails, info stays zeroed and the expectations below fail.
    stat((out_ / name).c_str(), &info);
    return info.st_mtime;
  };
  EXPECT_EQ(modified("DATED.TXT"), dos::TimeFromStamp(stamp));
  EXPECT_EQ(modified("REPLACED.TXT"), dos::TimeFromStamp(stamp));
  EXPECT_GE(modified("UNDATED.TXT"), start) << "a stamp of 0 is no time";
  // The old file takes both the member's content and its stamp.
  EXPECT_EQ(testing::Slurp(out_ / "REPLACED.TXT"), "dated");
}

}  // namespace
}  // namespace glimo
