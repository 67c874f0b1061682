// The reading commands of the kvf program, run as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/process_runner.h"

namespace glimo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Lh5Member;
using testing::MemberSpec;
using testing::RunTool;
using testing::StoredMember;
using testing::ToBytes;
using testing::ToolRun;

// Each test gets its own temporary folder holding DISK.KVF with four members: a stored text, a
// 20000-byte -lh5- member, an -lh5- member under the DOS path DATA\LEVEL1.DAT, and an empty stored
// member; tests may rewrite the archive with Write.
class KvfRead : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "glimo-kvf-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    // The archive is kept as a string because it is passed straight to kvf as a command-line word.
    archive_ = (base_ / "DISK.KVF").string();
    Write({StoredMember("README.TXT", ToBytes("read me\n")),
           Lh5Member("GAME.EXE", Bytes(20000, 'g')),
           Lh5Member("DATA\\LEVEL1.DAT", ToBytes("level one")), StoredMember("EMPTY.BIN", {})});
  }
  void TearDown() override { fs::remove_all(base_); }

  // Overwrites the archive in place, so a test can swap the four default members for its own
  // before running kvf.
  void Write(const std::vector<MemberSpec>& members) {
    testing::WriteFile(archive_, testing::ArchiveBytes(members));
  }
  // Puts the kvf program in front of the words; `directory` is passed to RunTool as the folder kvf
  // runs in.
  ToolRun Kvf(std::vector<std::string> words, const fs::path& directory = {}) {
    words.insert(words.begin(), KVF_EXE);
    return RunTool(words, directory);
  }
  std::string Read(const fs::path& path) { return testing::Slurp(path); }

  fs::path base_;
  std::string archive_;
};

TEST_F(KvfRead, ListsEveryMemberWithATotal) {
  // The long and short command names must give the same listing.
  for (const char* command : {"list", "l"}) {
    const ToolRun run = Kvf({command, archive_});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("-lh0-"), std::string::npos);
    EXPECT_NE(run.out.find("-lh5-"), std::string::npos);
    EXPECT_NE(run.out.find("DATA\\LEVEL1.DAT"), std::string::npos);
    char line[64];
    // The listing shows each member's CRC as four upper-case hex digits before its name; 8 is the
    // length of "read me\n".
    std::snprintf(line, sizeof line, "%04X README.TXT", Crc16(ToBytes("read me\n").data(), 8));
    EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
    // The spaces on each side keep 20000, GAME.EXE's unpacked size, from matching inside a longer
    // number.
    EXPECT_NE(run.out.find(" 20000 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("4 members"), std::string::npos) << run.out;
  }
}

TEST_F(KvfRead, TestSaysWhichMembersAreSoundAndWhichDamaged) {
  ToolRun run = Kvf({"t", archive_});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("4 members sound, 0 damaged"), std::string::npos) << run.out;

  MemberSpec bad = Lh5Member("BAD.DAT", Bytes(3000, 'b'));
  // Flipping two bits of the stored CRC leaves the data sound but the check failing; the members
  // before and after it must still be reported sound, and the run exits 1.
  bad.crc ^= 0x0101;
  Write({StoredMember("A.TXT", ToBytes("a")), bad, StoredMember("B.TXT", ToBytes("b"))});
  run = Kvf({"test", archive_});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("sound    A.TXT"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("DAMAGED  BAD.DAT"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("sound    B.TXT"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("DISK.KVF: BAD.DAT: CRC mismatch"), std::string::npos) << run.err;
}

TEST_F(KvfRead, ExtractsIntoTheCurrentFolderOrTheOneGiven) {
  fs::create_directories(base_ / "here");
  ToolRun run = Kvf({"x", archive_}, base_ / "here");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Read(base_ / "here" / "README.TXT"), "read me\n");
  EXPECT_EQ(Read(base_ / "here" / "GAME.EXE"), std::string(20000, 'g'));
  EXPECT_EQ(Read(base_ / "here" / "DATA" / "LEVEL1.DAT"), "level one");
  EXPECT_TRUE(fs::exists(base_ / "here" / "EMPTY.BIN"));

  fs::create_directories(base_ / "there");
  testing::WriteFile(base_ / "there" / "GAME.EXE", Bytes(5, 'x'));  // replaced
  // Patterns match without regard to case ("game.*" finds GAME.EXE), "data\\*" reaches the member
  // under DATA\, and the 5-byte GAME.EXE already there is replaced without asking.
  run = Kvf({"extract", archive_, "-C", (base_ / "there").string(), "game.*", "data\\*"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Read(base_ / "there" / "GAME.EXE"), std::string(20000, 'g'));
  EXPECT_EQ(Read(base_ / "there" / "DATA" / "LEVEL1.DAT"), "level one");
  EXPECT_FALSE(fs::exists(base_ / "there" / "README.TXT"));
}

TEST_F(KvfRead, APatternThatMatchesNothingIsReported) {
  // One pattern matches and one does not: the matched member is still written, but the run exits 1
  // and names the pattern that found nothing.
  const ToolRun run = Kvf({"x", archive_, "-C", base_.string(), "README.TXT", "NOPE.*"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Read(base_ / "README.TXT"), "read me\n");
  EXPECT_NE(run.err.find("DISK.KVF: no member matches NOPE.*"), std::string::npos) << run.err;
}

// A damaged member is decoded to a temporary file that is dropped: the file
// already there stays as it was, and nothing else is left behind.
TEST_F(KvfRead, ADamagedMemberLeavesTheOldFileAlone) {
  MemberSpec bad = Lh5Member("GAME.EXE", Bytes(30000, 'n'));
  bad.crc ^= 1;
  Write({bad, StoredMember("OK.TXT", ToBytes("fine"))});
  const fs::path out = base_ / "out";
  fs::create_directories(out);
  testing::WriteFile(out / "GAME.EXE", ToBytes("old game"));
  const ToolRun run = Kvf({"x", archive_, "-C", out.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("DISK.KVF: GAME.EXE: CRC mismatch"), std::string::npos) << run.err;
  EXPECT_EQ(Read(out / "GAME.EXE"), "old game");
  EXPECT_EQ(Read(out / "OK.TXT"), "fine");
  // Exactly two entries, GAME.EXE and OK.TXT, shows that no temporary file from the damaged member
  // is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), {}), 2);
}

TEST_F(KvfRead, NeverWritesThroughASymbolicLink) {
  const fs::path out = base_ / "out";
  const fs::path elsewhere = base_ / "elsewhere";
  fs::create_directories(out);
  fs::create_directories(elsewhere);
  // A folder link named like the member's folder must be refused rather than followed, so
  // LEVEL1.DAT never lands in `elsewhere`.
  fs::create_directory_symlink(elsewhere, out / "DATA");
  testing::WriteFile(elsewhere / "target", ToBytes("keep"));
  fs::create_symlink(elsewhere / "target", out / "README.TXT");
  const ToolRun run = Kvf({"x", archive_, "-C", out.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("DATA\\LEVEL1.DAT: refused"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(elsewhere / "LEVEL1.DAT"));
  // The link to a file is replaced by the member, the file it named kept.
  EXPECT_EQ(Read(elsewhere / "target"), "keep");
  EXPECT_FALSE(fs::is_symlink(out / "README.TXT"));
  EXPECT_EQ(Read(out / "README.TXT"), "read me\n");
}

TEST_F(KvfRead, PrintsTheMembersData) {
  // Names are matched without case here too; the members' data is written back to back with
  // nothing between them.
  ToolRun run = Kvf({"p", archive_, "readme.txt", "DATA\\LEVEL1.DAT"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "read me\nlevel one");
  // With no names every member is printed in archive order, the empty one adding nothing.
  run = Kvf({"print", archive_});
  EXPECT_EQ(run.out, "read me\n" + std::string(20000, 'g') + "level one");
}

struct ExitCase {
  std::vector<std::string> words;  // ARCHIVE stands for the test archive
  int exitCode;
};

TEST_F(KvfRead, ExitCodesTellUsageAndUnreadableArchivesApart) {
  fs::create_directories(base_ / "folder.kvf");
  // Exit 2 covers usage errors and archives that cannot be read (missing, a folder, a bad -C
  // folder); help, version and a sound test give 0.
  const ExitCase cases[] = {
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"list"}, 2},
      {{"test", "ARCHIVE", "--bogus"}, 2},
      {{"list", (base_ / "missing.kvf").string()}, 2},
      {{"test", (base_ / "folder.kvf").string()}, 2},
      {{"extract", "ARCHIVE", "-C", (base_ / "no-such-folder").string()}, 2},
      {{"--help"}, 0},
      {{"extract", "--help"}, 0},
      {{"--version"}, 0},
      {{"t", "ARCHIVE"}, 0},
  };
  for (const ExitCase& c : cases) {
    std::vector<std::string> words = c.words;
    // The ARCHIVE placeholder is swapped for the real path; other words pass unchanged.
    for (std::string& word : words) word = word == "ARCHIVE" ? archive_ : word;
    const ToolRun run = Kvf(words);
    std::string shown;
    // The case is shown with its original words, so a failure reads as the table line.
    for (const std::string& word : c.words) shown += word + " ";
    EXPECT_EQ(run.exitCode, c.exitCode) << shown << run.err;
  }
  const ToolRun missing = Kvf({"l", (base_ / "missing.kvf").string()});
  EXPECT_NE(missing.err.find("missing.kvf"), std::string::npos) << missing.err;
  EXPECT_NE(Kvf({"--version"}).out.find("kvf"), std::string::npos);
}

// 160 KB of data declaring 4 GB: test, extract and print find the member
// damaged where its data ends, and extract leaves nothing behind (the
// file size limit only guards against a decoder that would run on).
TEST_F(KvfRead, AMemberDeclaringMoreThanItsDataHoldsIsDamagedAtItsEnd) {
  MemberSpec huge = Lh5Member("HUGE.DAT", Bytes(160000, 'h'));
  huge.unpackedSize = 0xFFFFFFFF;
  Write({huge});
  const fs::path into = base_ / "into";
  fs::create_directory(into);
  // The shell's file size limit stops a decoder that would write on toward the declared 4 GB; exec
  // makes the exit code seen be kvf's own.
  const std::string limited = "ulimit -f 8192; exec ";
  for (const std::vector<std::string>& words : {std::vector<std::string>{"test", archive_},
                                                {"extract", archive_, "-C", into.string()},
                                                {"print", archive_}}) {
    // Each word is quoted for the shell, since the temporary path is spliced into a command
    // string.
    std::string command = limited + testing::Quote(KVF_EXE);
    for (const std::string& word : words) command += " " + testing::Quote(word);
    const ToolRun run = RunTool({"sh", "-c", command});
    EXPECT_EQ(run.exitCode, 1) << words[0] << run.err;
    EXPECT_NE(run.err.find("runs past the member's packed size"), std::string::npos)
        << words[0] << run.err;
    // No more bytes reach standard output than the 160000 the member really holds.
    EXPECT_LE(run.out.size(), 160000u) << words[0];
  }
  EXPECT_TRUE(fs::is_empty(into));
}

}  // namespace
}  // namespace glimo
