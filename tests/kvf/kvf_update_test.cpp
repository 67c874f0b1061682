// kvf add and kvf delete: member names, the header layout, the order of
// members, folders, bad input that must leave the archive alone, a killed or
// failed update, updates at the same time, and archives that independent
// archivers must read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "decode/crc16.h"
#include "lha_reader/member_reader.h"
#include "pack/archive_update.h"
#include "support/archive_builder.h"
#include "support/process_runner.h"
#include "support/random_bytes.h"

namespace glimo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using testing::NextRandom;
using testing::RandomBytes;

Bytes Text(size_t size) {
  const std::string line = "Glimo hops from the bridge to the meadow and back again.\r\n";
  std::string s;
  uint32_t start = 5;
  while (s.size() < size) s += line.substr(NextRandom(start) % 20);
  s.resize(size);
  return Bytes(s.begin(), s.end());
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A local time, as DOS keeps it: even seconds.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

void SetTime(const fs::path& path, std::time_t time) {
  const timespec times[2] = {{0, UTIME_OMIT}, {time, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::time_t TimeOf(const fs::path& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_mtim.tv_sec : -1;
}

struct Member {
  std::string name;
  Bytes data;
  bool operator==(const Member&) const = default;
};

// The members as our reader sees them; every one must be sound.
std::vector<Member> ReadMembers(const fs::path& archive) {
  ArchiveReader reader;
  EXPECT_TRUE(reader.Open(archive));
  std::vector<Member> members;
  MemberEntry entry;
  HeaderStatus status;
  while ((status = reader.Next(entry)) == HeaderStatus::kRead) {
    Member m{entry.header.name, {}};
    const MemberOutcome outcome = reader.ReadData(entry, [&](const uint8_t* p, size_t n) {
      m.data.insert(m.data.end(), p, p + n);
      return true;
    });
    EXPECT_EQ(outcome.result, MemberResult::kSound) << m.name;
    members.push_back(std::move(m));
  }
  EXPECT_EQ(status, HeaderStatus::kEnd);
  return members;
}

// The names in archive order.
std::vector<std::string> Names(const std::vector<Member>& members) {
  std::vector<std::string> names;
  for (const Member& m : members) names.push_back(m.name);
  return names;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// ---- stored names ----

TEST(MemberName, UpperCaseWithFoldersOnlyWhereTheyStayInside) {
  struct Case {
    std::string path;
    std::string name;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"readme.1st", "README.1ST"},
      {"Sub/File.txt", "SUB\\FILE.TXT"},
      {"./sub/./a.b", "SUB\\A.B"},
      {"a/../b.txt", "B.TXT"},
      {"/abs/dir/glimo.exe", "GLIMO.EXE"},
      {"../up/y.glm", "Y.GLM"},
      {"sub/", ""},
      {"", ""},
      {"..", ""},
      {"bad\x01name", ""},
      {std::string(230, 'x'), std::string(230, 'X')},
      {std::string(231, 'x'), ""},
      {"d/" + std::string(228, 'x'), "D\\" + std::string(228, 'X')},
      // Names that extraction refuses are refused here too: DOS devices, with
      // or without an extension and in any folder, and a "\" in a host file
      // name, which a stored name reads as a folder separator.
      {"nul", ""},
      {"Con.Txt", ""},
      {"sub/aux", ""},
      {"a\\..\\b", ""},
      {"x:y", ""},
      {"console.txt", "CONSOLE.TXT"},
      {"a\\b", "A\\B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string name;
    std::string error;
    const bool ok = MemberNameForPath(c.path, name, error);
    EXPECT_EQ(ok, !c.name.empty()) << error;
    if (ok) {
      EXPECT_EQ(name, c.name);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

// ---- running kvf ----

struct KvfRun {
  int code = -1;
  std::string errors;
  std::string output;
};

class KvfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kvf_update_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  // Starts kvf in the test folder, its output going to files named after
  // `tag`. With a file size limit, writes past it fail as on a full disk.
  pid_t Start(const std::vector<std::string>& args, long fileSizeLimit = -1,
              const std::string& tag = "") const {
    std::vector<std::string> argv{KVF_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    if (runAs_ != 0) {
      const std::string id = std::to_string(runAs_);
      argv.insert(argv.begin(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    }
    testing::Launch launch(dir_, Path("output" + tag + ".txt"), Path("errors" + tag + ".txt"));
    launch.fileSizeLimit = fileSizeLimit;
    return testing::Spawn(argv, launch);
  }

  // Waits for a run; one that is not over within `limit` is killed, so that a
  // run that would block or read for ever fails the test instead of hanging it.
  KvfRun Finish(pid_t pid, const std::string& tag = "",
                std::chrono::seconds limit = std::chrono::seconds(120)) const {
    KvfRun run;
    run.code = testing::Wait(pid, limit);
    const Bytes errors = ReadFile(Path("errors" + tag + ".txt"));
    const Bytes output = ReadFile(Path("output" + tag + ".txt"));
    run.errors.assign(errors.begin(), errors.end());
    run.output.assign(output.begin(), output.end());
    fs::remove(Path("errors" + tag + ".txt"));
    fs::remove(Path("output" + tag + ".txt"));
    return run;
  }

  KvfRun Kvf(const std::vector<std::string>& args, long fileSizeLimit = -1,
             std::chrono::seconds limit = std::chrono::seconds(120)) const {
    return Finish(Start(args, fileSizeLimit), "", limit);
  }

  // The temporary archives left in a folder (of the test when none is given).
  std::vector<fs::path> Temporaries(const fs::path& folder = {}) const {
    std::vector<fs::path> found;
    for (const fs::directory_entry& e : fs::directory_iterator(folder.empty() ? dir_ : folder)) {
      if (e.path().filename().string().starts_with("kvftemp")) found.push_back(e.path());
    }
    return found;
  }
  bool TemporaryLeft() const { return !Temporaries().empty(); }

  fs::path dir_;
  uid_t runAs_ = 0;  // when not 0, runs of kvf drop to this user and group
};

TEST_F(KvfUpdate, NewArchiveHasExactLevelOneHeaders) {
  const Bytes text = Text(3000);
  const Bytes noise = RandomBytes(500, 1);
  WriteFile(Path("notes.txt"), text);
  WriteFile(Path("noise.bin"), noise);
  WriteFile(Path("empty"), {});
  // 6 May 2024, 07:08:10: DOS time (hour, minute, second / 2) then date
  // (year - 1980, month, day).
  for (const char* name : {"notes.txt", "noise.bin", "empty"}) {
    SetTime(Path(name), LocalTime(2024, 5, 6, 7, 8, 10));
  }
  const Bytes stamp = {0x05, 0x39, 0xA6, 0x58};  // 3905h, 58A6h
  ASSERT_EQ(Kvf({"add", "NEW.KVF", "notes.txt", "noise.bin", "empty"}).code, 0);
  EXPECT_FALSE(TemporaryLeft());

  const Bytes a = ReadFile(Path("NEW.KVF"));
  struct Expected {
    std::string name;
    const Bytes* data;
    char method;
  };
  const Bytes nothing;
  // In the order named.
  const std::vector<Expected> expected = {
      {"NOTES.TXT", &text, '5'}, {"NOISE.BIN", &noise, '0'}, {"EMPTY", &nothing, '0'}};
  size_t at = 0;
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    ASSERT_LT(at + 27 + e.name.size(), a.size());
    const uint8_t* h = a.data() + at;
    const size_t n = e.name.size();
    EXPECT_EQ(h[0], n + 25);
    uint8_t sum = 0;
    for (size_t i = 2; i < n + 27; ++i) sum = static_cast<uint8_t>(sum + h[i]);
    EXPECT_EQ(h[1], sum);
    EXPECT_EQ(std::string(h + 2, h + 7), std::string("-lh") + e.method + "-");
    const uint32_t packed = h[7] | h[8] << 8 | h[9] << 16 | uint32_t{h[10]} << 24;
    const uint32_t unpacked = h[11] | h[12] << 8 | h[13] << 16 | uint32_t{h[14]} << 24;
    EXPECT_EQ(unpacked, e.data->size());
    EXPECT_EQ(Bytes(h + 15, h + 19), stamp);
    EXPECT_EQ(h[19], 0x20);  // attribute
    EXPECT_EQ(h[20], 1);     // header level
    EXPECT_EQ(h[21], n);
    EXPECT_EQ(std::string(h + 22, h + 22 + n), e.name);
    EXPECT_EQ(h[22 + n] | h[23 + n] << 8, Crc16(e.data->data(), e.data->size()));
    EXPECT_EQ(h[24 + n], 0x20);  // OS id
    EXPECT_EQ(h[25 + n] | h[26 + n] << 8, 0);
    if (e.method == '0') {
      EXPECT_EQ(Bytes(h + 27 + n, h + 27 + n + packed), *e.data);
    } else {
      EXPECT_LT(packed, e.data->size());
    }
    at += 27 + n + packed;
  }
  EXPECT_EQ(at + 1, a.size());
  EXPECT_EQ(a.back(), 0);
}

// New members follow the old ones in the order named; a member replaced
// keeps its place.
TEST_F(KvfUpdate, MembersKeepTheirOrderAndAReplacementTakesThePlaceOfTheOld) {
  for (const char* name : {"a", "b", "c", "d", "e"}) WriteFile(Path(name), Text(300 + name[0]));
  ASSERT_EQ(Kvf({"add", "X.KVF", "c", "a", "b"}).code, 0);
  EXPECT_EQ(Names(ReadMembers(Path("X.KVF"))), (std::vector<std::string>{"C", "A", "B"}));

  const Bytes newA = Text(9000);
  WriteFile(Path("A"), newA);
  const KvfRun run = Kvf({"add", "X.KVF", "e", "A", "d"});
  ASSERT_EQ(run.code, 0) << run.errors;
  EXPECT_EQ(Names(ReadMembers(Path("X.KVF"))), (std::vector<std::string>{"C", "A", "B", "E", "D"}));
  EXPECT_EQ(ReadMembers(Path("X.KVF"))[1].data, newA);
  // Said in the order written.
  EXPECT_EQ(run.output.find("added A"), 0u) << run.output;

  // A file named twice in one command makes one member, in the place of its
  // first naming.
  ASSERT_EQ(Kvf({"add", "X.KVF", "f", "b", "f"}).code, 1);  // there is no f
  WriteFile(Path("f"), Text(50));
  ASSERT_EQ(Kvf({"add", "X.KVF", "f", "b", "./f"}).code, 0);
  EXPECT_EQ(Names(ReadMembers(Path("X.KVF"))),
            (std::vector<std::string>{"C", "A", "B", "E", "D", "F"}));
  EXPECT_FALSE(TemporaryLeft());
}

TEST_F(KvfUpdate, BestPacksSmallerWithTheSameMembers) {
  const Bytes text = Text(200000);
  WriteFile(Path("a.txt"), text);
  ASSERT_EQ(Kvf({"add", "N.KVF", "a.txt"}).code, 0);
  ASSERT_EQ(Kvf({"add", "--best", "B.KVF", "a.txt"}).code, 0);
  EXPECT_EQ(ReadMembers(Path("B.KVF")), (std::vector<Member>{{"A.TXT", text}}));
  EXPECT_LT(fs::file_size(Path("B.KVF")), fs::file_size(Path("N.KVF")));
}

TEST_F(KvfUpdate, AnyNumberOfThreadsPacksTheSameArchive) {
  // Several files, one of them large enough for more than one section.
  for (int i = 0; i < 6; ++i) WriteFile(Path("f" + std::to_string(i)), Text(5000 + 3000 * i));
  WriteFile(Path("big"), Text(600000));
  WriteFile(Path("noise"), RandomBytes(30000, 7));
  const std::vector<std::string> files = {"f0", "big", "f1", "f2", "noise", "f3", "f4", "f5"};
  struct Runs {
    std::string effort;
    std::vector<std::string> jobs;
  };
  for (const Runs& runs : {Runs{"", {"1", "2", "5", "1024"}}, Runs{"--best", {"1", "3"}}}) {
    SCOPED_TRACE(runs.effort);
    Bytes first;
    for (const std::string& jobs : runs.jobs) {
      SCOPED_TRACE(jobs);
      fs::remove(Path("J.KVF"));
      std::vector<std::string> args = {"add", "-j", jobs, "J.KVF"};
      if (!runs.effort.empty()) args.insert(args.begin() + 1, runs.effort);
      args.insert(args.end(), files.begin(), files.end());
      const KvfRun run = Kvf(args);
      ASSERT_EQ(run.code, 0) << run.errors;
      const Bytes archive = ReadFile(Path("J.KVF"));
      if (first.empty()) first = archive;
      EXPECT_EQ(archive, first);
    }
  }
  for (const char* jobs : {"0", "1025", "x"}) {
    SCOPED_TRACE(jobs);
    const KvfRun run = Kvf({"add", "--jobs", jobs, "K.KVF", "f0"});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.errors.find("--jobs"), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(Path("K.KVF")));
  }
}

TEST_F(KvfUpdate, FoldersAreKeptInRelativeNames) {
  fs::create_directories(Path("sub"));
  WriteFile(Path("sub/deep.txt"), Text(100));
  ASSERT_EQ(Kvf({"add", "X.KVF", "sub/deep.txt", Path("sub/deep.txt").string()}).code, 0);
  EXPECT_EQ(Names(ReadMembers(Path("X.KVF"))),
            (std::vector<std::string>{"SUB\\DEEP.TXT", "DEEP.TXT"}));
}

bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A folder gives the regular files below it, each folder in the order of
// its names, stored in upper case; links inside it, a pipe and the archive
// itself are left out with a note, while a link named on the command line
// is followed. An independent archiver extracts the files with their times.
TEST_F(KvfUpdate, AFolderGivesItsFilesInNameOrderWithTheirTimes) {
  struct File {
    std::string path;
    std::string name;  // stored; empty when not added
  };
  const std::vector<File> files = {
      {"tree/zeta.txt", "TREE\\ZETA.TXT"},    {"tree/mid/b.bin", "TREE\\MID\\B.BIN"},
      {"tree/alpha.txt", "TREE\\ALPHA.TXT"},  {"tree/Beta.txt", "TREE\\BETA.TXT"},
      {"tree/mid/a.txt", "TREE\\MID\\A.TXT"}, {"outside.txt", ""},
  };
  std::time_t time = LocalTime(2003, 4, 5, 6, 7, 8);
  for (const File& f : files) {
    fs::create_directories(Path(f.path).parent_path());
    WriteFile(Path(f.path), Text(1000 + f.path.size()));
    SetTime(Path(f.path), time += 7 * 86400 + 62);
  }
  fs::create_directories(Path("tree/empty"));
  fs::create_symlink("zeta.txt", Path("tree/link-to-file"));
  fs::create_symlink("mid", Path("tree/link-to-folder"));
  fs::create_symlink("outside.txt", Path("named-link"));
  ASSERT_EQ(mkfifo(Path("tree/pipe").c_str(), 0644), 0);

  const KvfRun run = Kvf({"add", "tree/T.KVF", "tree", "named-link"});
  ASSERT_EQ(run.code, 0) << run.errors;
  for (const char* note :
       {"tree/link-to-file: is a symbolic link", "tree/link-to-folder: is a symbolic link",
        "tree/pipe: is not a regular", "tree/T.KVF: is the archive itself"}) {
    EXPECT_NE(run.errors.find(note), std::string::npos) << run.errors;
  }
  // In the order of the host's names, byte by byte: B before a.
  const std::vector<Member> members = ReadMembers(Path("tree/T.KVF"));
  EXPECT_EQ(Names(members),
            (std::vector<std::string>{"TREE\\BETA.TXT", "TREE\\ALPHA.TXT", "TREE\\MID\\A.TXT",
                                      "TREE\\MID\\B.BIN", "TREE\\ZETA.TXT", "NAMED-LINK"}));
  ASSERT_EQ(members.size(), 6u);
  EXPECT_EQ(members.back().data, ReadFile(Path("outside.txt")));

  if (!HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  fs::create_directories(Path("out"));
  ASSERT_EQ(std::system(("cd '" + Path("out").string() + "' && lhasa xq ../tree/T.KVF").c_str()),
            0);
  for (const File& f : files) {
    if (f.name.empty()) continue;
    SCOPED_TRACE(f.name);
    std::string extracted = f.name;
    std::replace(extracted.begin(), extracted.end(), '\\', '/');
    EXPECT_EQ(ReadFile(Path("out") / extracted), ReadFile(Path(f.path)));
    EXPECT_EQ(TimeOf(Path("out") / extracted), TimeOf(Path(f.path)));
  }
}

TEST_F(KvfUpdate, DeleteRemovesMatchingMembersOnly) {
  for (const char* name : {"one.glm", "two.glm", "game.exe", "a.b.exe"}) {
    WriteFile(Path(name), Text(400 + std::string(name).size()));
  }
  ASSERT_EQ(Kvf({"add", "X.KVF", "one.glm", "two.glm", "game.exe", "a.b.exe"}).code, 0);
  const Bytes before = ReadFile(Path("X.KVF"));

  // Wildcards as in the installer, without regard to case: *.exe stops at
  // the first full stop, so A.B.EXE stays.
  const KvfRun run = Kvf({"d", "X.KVF", "*.exe", "ONE.glm"});
  EXPECT_EQ(run.code, 0) << run.errors;
  std::vector<std::string> names;
  for (const Member& m : ReadMembers(Path("X.KVF"))) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"TWO.GLM", "A.B.EXE"}));

  // A pattern that matches nothing is reported, the others still apply.
  const KvfRun partly = Kvf({"delete", "X.KVF", "none.*", "two.glm"});
  EXPECT_EQ(partly.code, 1);
  EXPECT_NE(partly.errors.find("none.*"), std::string::npos);
  names.clear();
  for (const Member& m : ReadMembers(Path("X.KVF"))) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A.B.EXE"}));

  ASSERT_EQ(Kvf({"delete", "X.KVF", "*"}).code, 0);
  EXPECT_EQ(ReadFile(Path("X.KVF")), Bytes{0});
  EXPECT_FALSE(TemporaryLeft());
  EXPECT_NE(before.size(), 1u);
}

TEST_F(KvfUpdate, BadInputLeavesTheArchiveAsItWas) {
  WriteFile(Path("good.txt"), Text(2000));
  ASSERT_EQ(Kvf({"add", "X.KVF", "good.txt"}).code, 0);
  const Bytes archive = ReadFile(Path("X.KVF"));
  fs::create_directories(Path("empty"));
  fs::create_directories(Path("folder/inner"));
  WriteFile(Path("folder/fine.txt"), Text(10));
  WriteFile(Path("folder/inner/aux.c"), Text(10));
  const std::string longName(231, 'n');
  WriteFile(Path(longName), Text(10));
  WriteFile(Path("nul"), Text(10));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    std::string named;  // the message must name this
  };
  const std::vector<Case> cases = {
      {"missing file", {"add", "X.KVF", "good.txt", "missing.txt"}, 1, "missing.txt"},
      {"folder with nothing to add", {"add", "X.KVF", "empty"}, 1, "no files to add"},
      {"name refused below a folder", {"add", "X.KVF", "folder"}, 1, "folder/inner/aux.c"},
      {"name too long", {"add", "X.KVF", longName}, 1, longName},
      {"DOS device name", {"add", "X.KVF", "good.txt", "nul"}, 1, "NUL"},
      {"no such archive to delete from", {"delete", "NONE.KVF", "*"}, 2, "NONE.KVF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KvfRun run = Kvf(c.args);
    EXPECT_EQ(run.code, c.code);
    EXPECT_NE(run.errors.find(c.named), std::string::npos) << run.errors;
    EXPECT_EQ(ReadFile(Path("X.KVF")), archive);
    EXPECT_FALSE(TemporaryLeft());
  }
  EXPECT_FALSE(fs::exists(Path("NONE.KVF")));
}

TEST_F(KvfUpdate, DamagedArchiveIsRefused) {
  WriteFile(Path("good.txt"), Text(2000));
  ASSERT_EQ(Kvf({"add", "X.KVF", "good.txt"}).code, 0);
  const Bytes sound = ReadFile(Path("X.KVF"));
  struct Case {
    const char* what;
    Bytes archive;
  };
  Bytes badSum = sound;
  badSum[1] ^= 1;
  Bytes cutData(sound.begin(), sound.end() - 10);
  Bytes cutHeader(sound.begin(), sound.begin() + 12);
  Bytes levelTwo = sound;
  levelTwo[20] = 2;
  levelTwo[1] = static_cast<uint8_t>(levelTwo[1] + 1);
  Bytes nameOutside = sound;
  nameOutside[21] = 250;
  nameOutside[1] = static_cast<uint8_t>(nameOutside[1] + 250 - sound[21]);
  const std::vector<Case> cases = {{"checksum", badSum},
                                   {"data cut short", cutData},
                                   {"header cut short", cutHeader},
                                   {"level 2", levelTwo},
                                   {"name outside its header", nameOutside}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Path("BAD.KVF"), c.archive);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"add", "BAD.KVF", "good.txt"},
          std::vector<std::string>{"delete", "BAD.KVF", "*"}}) {
      const KvfRun run = Kvf(args);
      EXPECT_EQ(run.code, 2);
      EXPECT_NE(run.errors.find("BAD.KVF"), std::string::npos) << run.errors;
      EXPECT_EQ(ReadFile(Path("BAD.KVF")), c.archive);
      EXPECT_FALSE(TemporaryLeft());
    }
  }
}

TEST_F(KvfUpdate, FailedWriteLeavesTheArchiveAndNoTemporaryFile) {
  WriteFile(Path("small.txt"), Text(1000));
  ASSERT_EQ(Kvf({"add", "X.KVF", "small.txt"}).code, 0);
  const Bytes archive = ReadFile(Path("X.KVF"));
  WriteFile(Path("noise.bin"), RandomBytes(200000, 9));
  // Writing stops at 100000 bytes, as on a full disk.
  const KvfRun run = Kvf({"add", "X.KVF", "noise.bin"}, 100000);
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.errors.find("X.KVF"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("File too large"), std::string::npos) << run.errors;
  EXPECT_EQ(ReadFile(Path("X.KVF")), archive);
  EXPECT_FALSE(TemporaryLeft());
}

// A file or a folder that happens to have the temporary archive's name is
// someone else's: it stays as it is, and the update takes another name.
TEST_F(KvfUpdate, WhatHasTheTemporaryNameIsLeftAlone) {
  WriteFile(Path("a.txt"), Text(100));
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder" : "file");
    fs::remove_all(Path(kTemporaryArchiveName));
    if (folder) {
      fs::create_directories(Path(kTemporaryArchiveName) / "inside");
    } else {
      WriteFile(Path(kTemporaryArchiveName), Text(50));
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"add", "X.KVF", "a.txt"},
          std::vector<std::string>{"delete", "X.KVF", "a.txt"}}) {
      const KvfRun run = Kvf(args);
      EXPECT_EQ(run.code, 0) << run.errors;
      EXPECT_EQ(Temporaries(), std::vector<fs::path>{Path(kTemporaryArchiveName)});
    }
    EXPECT_EQ(ReadFile(Path("X.KVF")), Bytes{0});
    if (folder) {
      EXPECT_TRUE(fs::is_directory(Path(kTemporaryArchiveName) / "inside"));
    } else {
      EXPECT_EQ(ReadFile(Path(kTemporaryArchiveName)), Text(50));
    }
  }
}

// ---- updates at the same time ----

// Two updates of one archive at once: each one that says it is done has its
// change in the archive, and none takes away what the other kept.
TEST_F(KvfUpdate, UpdatesAtTheSameTimeLoseNothing) {
  WriteFile(Path("keep.txt"), Text(3000));
  WriteFile(Path("gone.txt"), Text(2000));
  WriteFile(Path("first.txt"), Text(1500000));
  Bytes second = Text(700000);
  const Bytes noise = RandomBytes(800000, 12);
  second.insert(second.end(), noise.begin(), noise.end());
  WriteFile(Path("second.bin"), second);
  struct Case {
    const char* what;
    std::vector<std::string> one;
    std::vector<std::string> two;
    std::vector<std::string> expected;  // the members when both succeed
  };
  const std::vector<Case> cases = {
      {"two adds",
       {"add", "X.KVF", "first.txt"},
       {"add", "X.KVF", "second.bin"},
       {"FIRST.TXT", "GONE.TXT", "KEEP.TXT", "SECOND.BIN"}},
      {"add and delete",
       {"add", "X.KVF", "first.txt"},
       {"delete", "X.KVF", "gone.txt"},
       {"FIRST.TXT", "KEEP.TXT"}},
  };
  for (const Case& c : cases) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
      fs::remove(Path("X.KVF"));
      ASSERT_EQ(Kvf({"add", "X.KVF", "keep.txt", "gone.txt"}).code, 0);
      const pid_t one = Start(c.one, -1, "1");
      const pid_t two = Start(c.two, -1, "2");
      const KvfRun first = Finish(one, "1");
      const KvfRun other = Finish(two, "2");
      // A run that fails must say so; here neither has a reason to.
      EXPECT_EQ(first.code, 0) << first.errors;
      EXPECT_EQ(other.code, 0) << other.errors;
      EXPECT_EQ(Sorted(Names(ReadMembers(Path("X.KVF")))), c.expected);
      EXPECT_FALSE(TemporaryLeft());
    }
  }
}

// The lock is on the archive itself: while this test holds it, an update
// waits, or with --no-wait fails at once and says why.
TEST_F(KvfUpdate, AnUpdateWaitsForTheLockOrFailsWhenToldNotToWait) {
  WriteFile(Path("a.txt"), Text(1000));
  WriteFile(Path("b.txt"), Text(1200));
  ASSERT_EQ(Kvf({"add", "X.KVF", "a.txt"}).code, 0);
  const Bytes before = ReadFile(Path("X.KVF"));
  // Not inherited by the runs: they would hold the same lock.
  const int locked = open(Path("X.KVF").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(locked, LOCK_EX), 0);

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"add", "--no-wait", "X.KVF", "b.txt"},
        std::vector<std::string>{"delete", "X.KVF", "--no-wait", "A.TXT"}}) {
    const KvfRun refused = Kvf(args, -1, std::chrono::seconds(20));
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.errors.find("another kvf is updating it"), std::string::npos)
        << refused.errors;
    EXPECT_EQ(ReadFile(Path("X.KVF")), before);
  }

  const pid_t waiting = Start({"add", "X.KVF", "b.txt"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(waitpid(waiting, nullptr, WNOHANG), 0) << "the update did not wait";
  EXPECT_EQ(ReadFile(Path("X.KVF")), before);
  close(locked);
  const KvfRun done = Finish(waiting);
  EXPECT_EQ(done.code, 0) << done.errors;
  EXPECT_NE(done.errors.find("waiting"), std::string::npos) << done.errors;
  EXPECT_EQ(Names(ReadMembers(Path("X.KVF"))), (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

// Eight adds at once to one archive in a folder that may be written but not
// listed, run as a user without privileges (who cannot read such a folder):
// each one that says it is done has its member in the archive. First for a
// new archive, then for one that exists.
TEST_F(KvfUpdate, EightAddsAtOnceInAFolderThatCannotBeListedLoseNothing) {
  constexpr uid_t kNobody = 65534;
  fs::create_directories(Path("in"));
  fs::create_directories(Path("locked"));
  for (int i = 0; i < 8; ++i) {
    Bytes data = Text(20000 + 30000 * i);
    const Bytes noise = RandomBytes(10000 * i, static_cast<uint32_t>(i));
    data.insert(data.end(), noise.begin(), noise.end());
    WriteFile(Path("in/f" + std::to_string(i)), data);
  }
  WriteFile(Path("in/keep"), Text(100));
  if (geteuid() == 0) {
    if (!HaveTool("setpriv")) GTEST_SKIP() << "setpriv is needed to run kvf without privileges";
    runAs_ = kNobody;
    ASSERT_EQ(chown(Path("locked").c_str(), kNobody, kNobody), 0);
  }
  // Outputs of the runs are made by this process, before the runs drop privileges.
  fs::permissions(Path("locked"), fs::perms(0333));
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "an archive that exists" : "a new archive");
    std::vector<std::string> expected;
    if (existing) {
      ASSERT_EQ(Kvf({"add", "locked/X.KVF", "in/keep"}).code, 0);
      expected.push_back("IN\\KEEP");
    }
    std::vector<pid_t> runs;
    for (int i = 0; i < 8; ++i) {
      runs.push_back(
          Start({"add", "locked/X.KVF", "in/f" + std::to_string(i)}, -1, std::to_string(i)));
    }
    for (int i = 0; i < 8; ++i) {
      const KvfRun run = Finish(runs[static_cast<size_t>(i)], std::to_string(i));
      EXPECT_EQ(run.code, 0) << run.errors;
      if (run.code == 0) expected.push_back("IN\\F" + std::to_string(i));
    }
    fs::permissions(Path("locked"), fs::perms(0755));
    EXPECT_EQ(Sorted(Names(ReadMembers(Path("locked/X.KVF")))), Sorted(expected));
    EXPECT_TRUE(Temporaries(Path("locked")).empty());
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(Path("locked"))) left.push_back(e.path().string());
    EXPECT_EQ(left.size(), 1u);
    fs::remove(Path("locked/X.KVF"));
    fs::permissions(Path("locked"), fs::perms(existing ? 0755 : 0333));
  }
}

// ---- links and what is not a file ----

TEST_F(KvfUpdate, UpdatesThroughALinkChangeTheFileItPointsTo) {
  fs::create_directories(Path("real"));
  fs::create_directories(Path("links"));
  WriteFile(Path("a.txt"), Text(1000));
  WriteFile(Path("b.txt"), Text(1100));
  ASSERT_EQ(Kvf({"add", "real/X.KVF", "a.txt"}).code, 0);
  fs::permissions(Path("real/X.KVF"), fs::perms(0640));
  fs::create_symlink("../real/X.KVF", Path("links/L.KVF"));
  fs::create_symlink("links/L.KVF", Path("TWICE.KVF"));  // a link to a link

  ASSERT_EQ(Kvf({"add", "TWICE.KVF", "b.txt"}).code, 0);
  EXPECT_EQ(Names(ReadMembers(Path("real/X.KVF"))), (std::vector<std::string>{"A.TXT", "B.TXT"}));
  ASSERT_EQ(Kvf({"delete", "links/L.KVF", "a.txt"}).code, 0);
  EXPECT_EQ(Names(ReadMembers(Path("real/X.KVF"))), (std::vector<std::string>{"B.TXT"}));

  EXPECT_TRUE(fs::is_symlink(Path("links/L.KVF")));
  EXPECT_TRUE(fs::is_symlink(Path("TWICE.KVF")));
  EXPECT_EQ(fs::status(Path("real/X.KVF")).permissions(), fs::perms(0640));
  EXPECT_TRUE(Temporaries(Path("links")).empty());
  EXPECT_TRUE(Temporaries(Path("real")).empty());

  // A link to nothing yet: the archive is made where it points.
  fs::create_symlink("real/NEW.KVF", Path("N.KVF"));
  ASSERT_EQ(Kvf({"add", "N.KVF", "a.txt"}).code, 0);
  EXPECT_TRUE(fs::is_symlink(Path("N.KVF")));
  EXPECT_EQ(Names(ReadMembers(Path("real/NEW.KVF"))), (std::vector<std::string>{"A.TXT"}));
}

// A device or a pipe is refused before anything is read from it: /dev/zero
// never ends, and opening a pipe would wait for a writer.
TEST_F(KvfUpdate, OnlyRegularFilesAreAdded) {
  WriteFile(Path("good.txt"), Text(500));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
  for (const std::string& input : {std::string("/dev/zero"), std::string("pipe")}) {
    SCOPED_TRACE(input);
    const KvfRun run = Kvf({"add", "X.KVF", "good.txt", input}, -1, std::chrono::seconds(20));
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.errors.find(input + ": is not a regular file"), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(Path("X.KVF")));
    EXPECT_FALSE(TemporaryLeft());
  }
}

// Names reach messages with their control bytes escaped, whether they come
// from the command line or from the archive.
TEST_F(KvfUpdate, NamesInMessagesShowControlBytesEscaped) {
  const std::string title = "\x1b]0;owned\x07";
  const std::string clear = "\x1b[2J";
  const KvfRun add = Kvf({"add", "X" + clear + ".KVF", "missing" + title});
  EXPECT_EQ(add.code, 1);
  EXPECT_NE(add.errors.find("missing\\x1B]0;owned\\x07"), std::string::npos) << add.errors;

  using testing::StoredMember;
  testing::WriteFile(Path("X.KVF"),
                     testing::ArchiveBytes({StoredMember("EVIL" + clear, testing::ToBytes("x")),
                                            StoredMember("GOOD", testing::ToBytes("y"))}));
  const KvfRun removed = Kvf({"delete", "X.KVF", "EVIL*", "NONE" + title});
  EXPECT_EQ(removed.code, 1);
  EXPECT_NE(removed.output.find("deleted EVIL\\x1B[2J\n"), std::string::npos) << removed.output;
  EXPECT_NE(removed.errors.find("NONE\\x1B]0;owned\\x07"), std::string::npos) << removed.errors;
  // A word the command line refuses is shown escaped too.
  const KvfRun refused = Kvf({"list", "X.KVF", "--z" + title});
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.errors.find("--z\\x1B]0;owned\\x07"), std::string::npos) << refused.errors;
  for (const KvfRun& run : {add, removed, refused}) {
    EXPECT_EQ(run.errors.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
  }
}

// A process killed at any moment leaves the old archive or the new one. The
// temporary archive has no name while it is written; only a kill between
// naming it and the rename, a few microseconds, can leave it, and then it is
// the complete new archive beside the untouched old one.
TEST_F(KvfUpdate, KilledUpdateLeavesTheOldOrTheNewArchive) {
  WriteFile(Path("first.txt"), Text(20000));
  ASSERT_EQ(Kvf({"add", "X.KVF", "first.txt"}).code, 0);
  const Bytes oldArchive = ReadFile(Path("X.KVF"));
  Bytes big = Text(1000000);
  const Bytes noise = RandomBytes(1000000, 4);
  big.insert(big.end(), noise.begin(), noise.end());
  WriteFile(Path("big.bin"), big);
  fs::copy_file(Path("X.KVF"), Path("Y.KVF"));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Kvf({"add", "Y.KVF", "big.bin"}).code, 0);
  const auto whole = std::chrono::steady_clock::now() - start;
  const Bytes newArchive = ReadFile(Path("Y.KVF"));

  // Kills spread over the whole run and a little past its end.
  int sawOld = 0;
  int sawNew = 0;
  for (int step = 0; step <= 14; ++step) {
    const auto delay = whole * step / 10;
    SCOPED_TRACE(step);
    WriteFile(Path("X.KVF"), oldArchive);
    const pid_t pid = Start({"add", "X.KVF", "big.bin"});
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const Bytes now = ReadFile(Path("X.KVF"));
    ASSERT_TRUE(now == oldArchive || now == newArchive);
    for (const fs::path& left : Temporaries()) {
      EXPECT_EQ(now, oldArchive);
      EXPECT_EQ(ReadFile(left), newArchive);
      fs::remove(left);
    }
    (now == oldArchive ? sawOld : sawNew)++;
  }
  EXPECT_GT(sawOld, 0);
  std::printf("killed updates: %d left the old archive, %d the new one\n", sawOld, sawNew);
}

// ---- independent readers ----

// An archive of files and of a folder tree, each file with its own time;
// the peers must read every member's bytes, and extract the tree with its
// times (bsdtar keeps "\" in a name, so its files keep the whole name).
class KvfAddInterop : public KvfUpdate {
 protected:
  struct Entry {
    std::string name;  // stored; with "/" on disk
    Bytes data;
  };

  void SetUp() override {
    KvfUpdate::SetUp();
    Bytes code;
    for (const char* exe : {"/bin/sh", "/bin/ls", "/usr/bin/env"}) {
      const Bytes b = ReadFile(exe);
      code.insert(code.end(), b.begin(), b.end());
    }
    // The tree's members come in the order of their names.
    files_ = {
        {"EMPTY", {}},
        {"ONE", {0x2A}},
        {"TEXT8192.TXT", Text(8192)},
        {"TEXT8193.TXT", Text(8193)},
        {"TREE\\DATA\\NOISE.BIN", RandomBytes(40000, 6)},
        {"TREE\\DATA\\TEXT.TXT", Text(400000)},
        {"TREE\\PROG\\CODE.BIN", code},
        {"TREE\\ZEROS.BIN", Bytes(70000, 0)},
    };
    std::vector<std::string> args = {"add", "I.KVF"};
    std::time_t time = LocalTime(1999, 12, 31, 23, 58, 0);
    for (const Entry& f : files_) {
      const fs::path path = Path(OnDisk(f.name));
      fs::create_directories(path.parent_path());
      WriteFile(path, f.data);
      SetTime(path, time += 86400 + 3602);
      if (!f.name.starts_with("TREE")) args.push_back(f.name);
    }
    args.push_back("TREE");
    ASSERT_EQ(Kvf(args).code, 0);
  }

  static std::string OnDisk(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
  }

  struct Peer {
    const char* tool;
    const char* print;    // the command that writes one member to standard output
    const char* extract;  // the command that extracts the whole archive
    bool folders;         // extraction makes folders of "\"
  };

  void CheckWith(const Peer& peer) {
    if (!HaveTool(peer.tool)) GTEST_SKIP() << peer.tool << " is not installed";
    const fs::path out = Path("out");
    fs::create_directories(out);
    std::system(
        ("cd '" + out.string() + "' && " + peer.extract + " ../I.KVF >/dev/null 2>&1").c_str());
    for (const Entry& f : files_) {
      SCOPED_TRACE(f.name);
      // bsdtar reads "\" in a pattern as an escape.
      std::string asked;
      for (const char c : peer.folders ? OnDisk(f.name) : f.name) {
        asked += c == '\\' ? std::string("\\\\") : std::string(1, c);
      }
      std::system(("cd '" + dir_.string() + "' && " + peer.print + " I.KVF '" + asked +
                   "' > printed 2>/dev/null")
                      .c_str());
      EXPECT_TRUE(ReadFile(Path("printed")) == f.data) << peer.tool << " printed it differently";
      const fs::path extracted = out / (peer.folders ? OnDisk(f.name) : f.name);
      EXPECT_TRUE(ReadFile(extracted) == f.data) << peer.tool << " extracted it differently";
      EXPECT_EQ(TimeOf(extracted), TimeOf(Path(OnDisk(f.name))));
    }
  }

  std::vector<Entry> files_;
};

TEST_F(KvfAddInterop, OurReader) {
  std::vector<Member> expected;
  for (const Entry& f : files_) expected.push_back({f.name, f.data});
  EXPECT_EQ(ReadMembers(Path("I.KVF")), expected);
}
TEST_F(KvfAddInterop, Bsdtar) {
  CheckWith({"bsdtar", "bsdtar -xOf", "bsdtar -xf", false});
}
TEST_F(KvfAddInterop, SevenZip) {
  CheckWith({"7zz", "7zz e -so", "7zz x -y", true});
}
TEST_F(KvfAddInterop, Lhasa) {
  CheckWith({"lhasa", "lhasa pq", "lhasa xq", true});
}

// Members written by another archiver, extended headers and all, are copied
// byte for byte when a file is added after them.
TEST_F(KvfUpdate, ForeignMembersAreCopiedAsTheyAre) {
  if (!HaveTool("jlha")) GTEST_SKIP() << "jlha is not installed";
  WriteFile(Path("foreign.txt"), Text(30000));
  const std::string make =
      "cd '" + dir_.string() + "' && jlha a1o5 J.LZH foreign.txt >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const Bytes foreign = ReadFile(Path("J.LZH"));
  ASSERT_GT(foreign.size(), 30u);
  WriteFile(Path("mine.txt"), Text(500));
  ASSERT_EQ(Kvf({"add", "J.LZH", "mine.txt"}).code, 0);
  const Bytes after = ReadFile(Path("J.LZH"));
  // The foreign member, without its archive's end byte, opens the new archive.
  ASSERT_GT(after.size(), foreign.size());
  EXPECT_EQ(Bytes(after.begin(), after.begin() + static_cast<long>(foreign.size()) - 1),
            Bytes(foreign.begin(), foreign.end() - 1));
  const std::vector<Member> members = ReadMembers(Path("J.LZH"));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].data, Text(30000));
  EXPECT_EQ(members[1].name, "MINE.TXT");
}

}  // namespace
}  // namespace glimo
