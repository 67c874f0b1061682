// kvf test, print and extract on several threads: whatever -j says, the
// same standard output, standard error, exit code and extracted tree as on
// one, for an archive with every kind of member that makes a difference.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "encode/lh5_encode.h"
#include "support/archive_builder.h"
#include "support/lha_writer.h"
#include "support/process_runner.h"
#include "support/random_bytes.h"

namespace glimo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::LhaMember;
using testing::MemberSpec;
using testing::ToBytes;
using testing::ToolRun;

constexpr uint32_t kStamp = (uint32_t{(2001 - 1980) << 9 | 3 << 5 | 4} << 16) | (5 << 11 | 6 << 5);

Bytes Text(size_t size, uint32_t start) {
  static const std::string kWords[] = {"archive ", "member ", "thread ", "order\n",
                                       "byte ",    "window ", "decode ", "header "};
  Bytes text;
  uint32_t state = start * 2654435761u + 1;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    const std::string& word = kWords[(state >> 16) % 8];
    text.insert(text.end(), word.begin(), word.end());
  }
  text.resize(size);
  return text;
}

MemberSpec Packed(const std::string& name, const Bytes& data) {
  MemberSpec member = testing::StoredMember(name, data);
  member.method = "-lh5-";
  member.packed = EncodeLh5(data, 1);
  member.stamp = kStamp;
  return member;
}

MemberSpec Stored(const std::string& name, const Bytes& data) {
  MemberSpec member = testing::StoredMember(name, data);
  member.stamp = kStamp;
  return member;
}

LhaMember Unix(const std::string& name, const std::string& data, uint16_t mode,
               const std::string& method = "-lh0-") {
  LhaMember member;
  member.name = name;
  member.data = testing::LhaText(data);
  member.method = method;
  member.stamp = 1234567890;
  member.extended = {{0x50, {static_cast<uint8_t>(mode), static_cast<uint8_t>(mode >> 8)}}};
  return member;
}

// A Mac member whose data is MacBinary: only its data fork is the file.
LhaMember Mac(const std::string& name) {
  const std::string fork = "the data fork\n";
  testing::LhaBytes data(128, 0);
  data[1] = 5;
  std::copy_n("Notes", 5, data.begin() + 2);
  data[86] = static_cast<uint8_t>(fork.size());
  data[90] = 20;
  data.insert(data.end(), fork.begin(), fork.end());
  data.resize(128 + 128, 0);
  data.insert(data.end(), 128, 'r');
  LhaMember member;
  member.level = 1;
  member.name = name;
  member.data = data;
  member.osId = 'm';
  member.stamp = kStamp;
  return member;
}

void Append(Bytes& archive, const Bytes& bytes) {
  archive.insert(archive.end(), bytes.begin(), bytes.end());
}

// Members of every kind, with more large data than the threads may hold
// decoded at once, so that they wait for the writer too.
Bytes RichArchive() {
  std::vector<MemberSpec> first;
  first.push_back(Packed("docs\\INTRO.TXT", Text(5000, 1)));
  for (uint32_t i = 0; i < 40; ++i) {
    first.push_back(Packed("docs\\F" + std::to_string(i) + ".TXT", Text(i * 997 % 20000, i)));
  }
  // A name first taken by a member that fails, then by a sound one.
  MemberSpec failsFirst = Packed("FRESH.TXT", Text(2500, 57));
  failsFirst.crc ^= 1;
  first.push_back(failsFirst);
  first.push_back(Packed("FRESH.TXT", Text(2600, 58)));
  // Names that meet files and folders of the members just before, while
  // those may still be written on other threads: below a file, a file in
  // a folder's place, equal but for case or a trailing dot, past ASCII.
  first.push_back(Packed("FRESH.TXT\\UNDER.TXT", Text(800, 59)));
  first.push_back(Packed("docs", Text(300, 60)));
  first.push_back(Packed("fresh.txt", Text(1200, 61)));
  first.push_back(Packed("docs\\f20.txt.", Text(1300, 62)));
  first.push_back(Packed("DOCS\\F21.TXT", Text(1400, 63)));
  first.push_back(Packed("docs\\\xC9T\xC9.TXT", Text(1500, 64)));
  first.push_back(Packed("docs\\\xE9t\xE9.txt", Text(1600, 65)));
  first.push_back(Packed("docs\\F22.TXT\\X", Text(1700, 66)));
  first.push_back(Packed("DUP.TXT", Text(3000, 50)));
  MemberSpec badCrc = Packed("DUP.TXT", Text(4000, 51));
  badCrc.crc ^= 1;
  first.push_back(badCrc);
  MemberSpec badData = Packed("docs\\BROKEN.TXT", Text(30000, 52));
  badData.packed.resize(badData.packed.size() / 2);
  badData.packed.resize(badData.packed.size() * 2, 0xA5);
  first.push_back(badData);
  MemberSpec unsupported = Stored("OLD.ARC", Text(700, 53));
  unsupported.method = "-lh9-";
  first.push_back(unsupported);
  for (uint32_t i = 0; i < 3; ++i) {
    first.push_back(
        Stored("BIG" + std::to_string(i) + ".BIN", testing::RandomBytes(size_t{12} << 20, 60 + i)));
  }
  first.push_back(Packed("CODE.BIN", testing::RandomBytes(size_t{1} << 20, 70)));
  MemberSpec warned = Packed("WARNED.TXT", Text(900, 54));
  warned.checksumDelta = 1;
  first.push_back(warned);
  first.push_back(Packed("/abs/ROOTED.TXT", Text(100, 55)));
  first.push_back(Stored("EMPTY.TXT", {}));
  Bytes archive = testing::ArchiveBytes(first, false);
  const std::vector<LhaMember> unix{
      Unix("tree", "", 040755, "-lhd-"),
      Unix("tree/run.sh", "#!/bin/sh\necho run\n", 0100750),
      Unix("link|tree", "", 0120777, "-lhd-"),
      Unix("link/BELOW.TXT", "must not be written", 0100644),
      Unix("tree/run.sh", "#!/bin/sh\necho again\n", 0100700),
      Mac("notes.txt"),
  };
  for (const LhaMember& member : unix) Append(archive, testing::LhaMemberBytes(member));
  Append(archive, testing::ArchiveBytes({Packed("DUP.TXT", Text(2000, 56))}));
  Append(archive, ToBytes("trailing bytes"));
  return archive;
}

// Sound members, then one whose data the archive's end cuts off.
Bytes CutArchive() {
  Bytes archive =
      testing::ArchiveBytes({Packed("A.TXT", Text(9000, 80)), Packed("B.TXT", Text(70000, 81)),
                             Packed("C.TXT", Text(300000, 82))},
                            false);
  archive.resize(archive.size() - 100);
  return archive;
}

// A file's bytes, read at once: large outputs are compared here.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(fs::file_size(path), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Every name below `top` with its kind, permission bits, content or link
// target, and for files their modification time.
std::string Tree(const fs::path& top) {
  std::string tree;
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(top)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    struct stat info {};
    lstat(path.c_str(), &info);
    tree += fs::relative(path, top).string() + " " + std::to_string(info.st_mode) + " ";
    if (S_ISLNK(info.st_mode)) {
      tree += "-> " + fs::read_symlink(path).string();
    } else if (S_ISREG(info.st_mode)) {
      tree +=
          std::to_string(info.st_mtime) + " " + std::to_string(info.st_size) + " " + Contents(path);
    }
    tree += "\n";
  }
  return tree;
}

class KvfJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "glimo-kvf-jobs-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
  }
  void TearDown() override {
    if (getenv("KEEP") == nullptr) fs::remove_all(base_);
  }

  struct Result {
    ToolRun run;
    std::string tree;
  };

  // Runs kvf with `words` (ARCHIVE and OUT replaced) on `jobs` threads,
  // extracting into a new folder that already holds a file a member
  // replaces, and a folder and a link where members would go.
  Result Run(const std::vector<std::string>& words, const std::string& archive,
             const std::string& jobs) {
    const fs::path out = base_ / ("out-" + jobs);
    fs::remove_all(out);
    fs::create_directories(out / "docs" / "F5.TXT");
    testing::WriteFile(out / "docs" / "F3.TXT", ToBytes("the old F3"));
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, (out / "docs" / "F3.TXT").c_str(), old, 0);
    fs::create_symlink("elsewhere", out / "docs" / "F7.TXT");
    std::string command = "umask 022 && exec " + testing::Quote(KVF_EXE);
    for (const std::string& word : words) {
      command += " " + testing::Quote(word == "ARCHIVE" ? archive
                                      : word == "OUT"   ? out.string()
                                                        : word);
    }
    const fs::path stdoutFile = base_ / "stdout";
    const fs::path stderrFile = base_ / "stderr";
    command += " -j " + jobs + " </dev/null >" + stdoutFile.string() + " 2>" + stderrFile.string();
    const int status = std::system(command.c_str());
    Result result;
    result.run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.run.out = Contents(stdoutFile);
    result.run.err = Contents(stderrFile);
    result.tree = Tree(out);
    return result;
  }

  fs::path base_;
};

TEST_F(KvfJobs, EveryCommandGivesTheSameOnAnyNumberOfThreads) {
  const std::string rich = (base_ / "RICH.LZH").string();
  const std::string cut = (base_ / "CUT.LZH").string();
  testing::WriteFile(rich, RichArchive());
  testing::WriteFile(cut, CutArchive());
  const std::vector<std::vector<std::string>> commands{
      {"test", "ARCHIVE"},
      {"print", "ARCHIVE"},
      {"print", "ARCHIVE", "docs/*", "*.bin", "NOTHING.*"},
      {"extract", "ARCHIVE", "-C", "OUT"},
      {"extract", "ARCHIVE", "-C", "OUT", "dup.txt", "docs\\F1*", "link*", "NOTHING.*"},
  };
  for (const std::string& archive : {rich, cut}) {
    for (const std::vector<std::string>& words : commands) {
      SCOPED_TRACE(words[0] + " " + (words.size() > 2 ? words[2] : "") + " of " + archive);
      const Result one = Run(words, archive, "1");
      EXPECT_NE(one.run.exitCode, 0) << "the archive has damaged members";
      EXPECT_FALSE(one.run.err.empty());
      for (const char* jobs : {"2", "64"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const Result many = Run(words, archive, jobs);
        EXPECT_EQ(many.run.exitCode, one.run.exitCode);
        EXPECT_EQ(many.run.err, one.run.err);
        EXPECT_TRUE(many.run.out == one.run.out) << "standard output differs";
        EXPECT_TRUE(many.tree == one.tree) << "the extracted trees differ";
      }
    }
  }
}

// A full disk or a closed pipe under standard output ends the command as
// on one thread.
TEST_F(KvfJobs, FailedOutputEndsAsOnOneThread) {
  const std::string archive = (base_ / "BIG.LZH").string();
  std::vector<MemberSpec> members;
  for (uint32_t i = 0; i < 6; ++i) {
    members.push_back(Packed("M" + std::to_string(i), Text(size_t{1} << 19, 90 + i)));
  }
  testing::WriteFile(archive, testing::ArchiveBytes(members));
  for (const std::string tail : {" >/dev/full", " | head -c 100000 >/dev/null"}) {
    SCOPED_TRACE(tail);
    std::vector<ToolRun> runs;
    for (const char* jobs : {"1", "4"}) {
      runs.push_back(testing::RunTool({"bash", "-c",
                                       testing::Quote(KVF_EXE) + " print " + archive + " -j " +
                                           jobs + tail + "; echo \"${PIPESTATUS[0]}\""}));
    }
    EXPECT_NE(runs[0].out, "0\n");
    EXPECT_EQ(runs[1].out, runs[0].out);
    EXPECT_EQ(runs[1].err, runs[0].err);
  }
}

TEST_F(KvfJobs, ThreadCountsOutOfRangeAreUsageErrors) {
  const std::string archive = (base_ / "A.LZH").string();
  testing::WriteFile(archive, testing::ArchiveBytes({Stored("A", ToBytes("a"))}));
  for (const char* jobs : {"0", "1025", "-3", "many"}) {
    SCOPED_TRACE(jobs);
    const ToolRun run = testing::RunTool({KVF_EXE, "test", archive, "-j", jobs});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--jobs"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(testing::RunTool({KVF_EXE, "test", archive, "--jobs", "1024"}).exitCode, 0);
}

}  // namespace
}  // namespace glimo
