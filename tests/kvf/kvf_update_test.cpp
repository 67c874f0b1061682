// kvf add and kvf delete: member names, the header layout, the order of
// members, bad input that must leave the archive alone, a killed or failed
// update, and archives that independent archivers must read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "archive/member_reader.h"
#include "decode/crc16.h"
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

  bool TemporaryLeft() const { return fs::exists(Path(kTemporaryArchiveName)); }

  fs::path dir_;
};

TEST_F(KvfUpdate, NewArchiveHasExactLevelOneHeaders) {
  const Bytes text = Text(3000);
  const Bytes noise = RandomBytes(500, 1);
  WriteFile(Path("notes.txt"), text);
  WriteFile(Path("noise.bin"), noise);
  WriteFile(Path("empty"), {});
  ASSERT_EQ(Kvf({"add", "NEW.KVF", "notes.txt", "noise.bin", "empty"}).code, 0);
  EXPECT_FALSE(TemporaryLeft());

  const Bytes a = ReadFile(Path("NEW.KVF"));
  struct Expected {
    std::string name;
    const Bytes* data;
    char method;
  };
  const Bytes nothing;
  // The last file named comes first.
  const std::vector<Expected> expected = {
      {"EMPTY", &nothing, '0'}, {"NOISE.BIN", &noise, '0'}, {"NOTES.TXT", &text, '5'}};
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
    EXPECT_EQ(Bytes(h + 15, h + 19), Bytes(4, 0));  // time stamp
    EXPECT_EQ(h[19], 0x20);                         // attribute
    EXPECT_EQ(h[20], 1);                            // header level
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

TEST_F(KvfUpdate, AddingReplacesTheMemberOfTheSameNameAndKeepsTheRest) {
  WriteFile(Path("a.txt"), Text(5000));
  WriteFile(Path("b.bin"), RandomBytes(700, 2));
  ASSERT_EQ(Kvf({"a", "X.KVF", "a.txt", "b.bin"}).code, 0);
  const Bytes b = ReadFile(Path("b.bin"));
  const Bytes newA = Text(9000);
  WriteFile(Path("A.TXT"), newA);
  ASSERT_EQ(Kvf({"add", "X.KVF", "A.TXT"}).code, 0);
  EXPECT_EQ(ReadMembers(Path("X.KVF")), (std::vector<Member>{{"A.TXT", newA}, {"B.BIN", b}}));

  // A file named twice in one command makes one member, its last naming.
  ASSERT_EQ(Kvf({"add", "X.KVF", "b.bin", "b.bin"}).code, 0);
  EXPECT_EQ(ReadMembers(Path("X.KVF")), (std::vector<Member>{{"B.BIN", b}, {"A.TXT", newA}}));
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

TEST_F(KvfUpdate, FoldersAreKeptInRelativeNames) {
  fs::create_directories(Path("sub"));
  WriteFile(Path("sub/deep.txt"), Text(100));
  ASSERT_EQ(Kvf({"add", "X.KVF", "sub/deep.txt", Path("sub/deep.txt").string()}).code, 0);
  const std::vector<Member> members = ReadMembers(Path("X.KVF"));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "DEEP.TXT");
  EXPECT_EQ(members[1].name, "SUB\\DEEP.TXT");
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
  EXPECT_EQ(names, (std::vector<std::string>{"A.B.EXE", "TWO.GLM"}));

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
  fs::create_directories(Path("folder"));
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
      {"folder", {"add", "X.KVF", "folder"}, 1, "folder"},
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
  EXPECT_EQ(ReadFile(Path("X.KVF")), archive);
  EXPECT_FALSE(TemporaryLeft());
}

TEST_F(KvfUpdate, StaleTemporaryArchiveIsReplaced) {
  WriteFile(Path(kTemporaryArchiveName), Text(50));
  WriteFile(Path("a.txt"), Text(100));
  ASSERT_EQ(Kvf({"add", "X.KVF", "a.txt"}).code, 0);
  EXPECT_FALSE(TemporaryLeft());
  EXPECT_EQ(ReadMembers(Path("X.KVF")).size(), 1u);
}

// ---- updates at the same time ----

std::vector<std::string> Names(const std::vector<Member>& members) {
  std::vector<std::string> names;
  for (const Member& m : members) names.push_back(m.name);
  std::sort(names.begin(), names.end());
  return names;
}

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
      EXPECT_EQ(Names(ReadMembers(Path("X.KVF"))), c.expected);
      EXPECT_FALSE(TemporaryLeft());
    }
  }
}

// The lock is the folder's: while this test holds it, an update waits, or
// with --no-wait fails at once and says why.
TEST_F(KvfUpdate, AnUpdateWaitsForTheLockOrFailsWhenToldNotToWait) {
  WriteFile(Path("a.txt"), Text(1000));
  WriteFile(Path("b.txt"), Text(1200));
  ASSERT_EQ(Kvf({"add", "X.KVF", "a.txt"}).code, 0);
  const Bytes before = ReadFile(Path("X.KVF"));
  // Not inherited by the runs: they would hold the same lock.
  const int folder = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(folder, LOCK_EX), 0);

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"add", "--no-wait", "X.KVF", "b.txt"},
        std::vector<std::string>{"delete", "X.KVF", "--no-wait", "A.TXT"}}) {
    const KvfRun refused = Kvf(args, -1, std::chrono::seconds(20));
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.errors.find("another kvf is updating"), std::string::npos) << refused.errors;
    EXPECT_EQ(ReadFile(Path("X.KVF")), before);
  }

  const pid_t waiting = Start({"add", "X.KVF", "b.txt"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(waitpid(waiting, nullptr, WNOHANG), 0) << "the update did not wait";
  EXPECT_EQ(ReadFile(Path("X.KVF")), before);
  close(folder);
  const KvfRun done = Finish(waiting);
  EXPECT_EQ(done.code, 0) << done.errors;
  EXPECT_NE(done.errors.find("waiting"), std::string::npos) << done.errors;
  EXPECT_EQ(Names(ReadMembers(Path("X.KVF"))), (std::vector<std::string>{"A.TXT", "B.TXT"}));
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
  EXPECT_FALSE(fs::exists(Path("links") / kTemporaryArchiveName));
  EXPECT_FALSE(fs::exists(Path("real") / kTemporaryArchiveName));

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
  for (const KvfRun& run : {add, removed}) {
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
    if (TemporaryLeft()) {
      EXPECT_EQ(now, oldArchive);
      EXPECT_EQ(ReadFile(Path(kTemporaryArchiveName)), newArchive);
      fs::remove(Path(kTemporaryArchiveName));
    }
    (now == oldArchive ? sawOld : sawNew)++;
  }
  EXPECT_GT(sawOld, 0);
  std::printf("killed updates: %d left the old archive, %d the new one\n", sawOld, sawNew);
}

// ---- independent readers ----

bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

class KvfAddInterop : public KvfUpdate {
 protected:
  void SetUp() override {
    KvfUpdate::SetUp();
    Bytes code;
    for (const char* exe : {"/bin/sh", "/bin/ls", "/usr/bin/env"}) {
      const Bytes b = ReadFile(exe);
      code.insert(code.end(), b.begin(), b.end());
    }
    files_ = {
        {"EMPTY", {}},
        {"ONE", {0x2A}},
        {"TEXT8192.TXT", Text(8192)},
        {"TEXT8193.TXT", Text(8193)},
        {"ZEROS.BIN", Bytes(70000, 0)},
        {"NOISE.BIN", RandomBytes(40000, 6)},
        {"TEXT.TXT", Text(400000)},
        {"CODE.BIN", code},
    };
    std::vector<std::string> args = {"add", "I.KVF"};
    for (const Member& f : files_) {
      WriteFile(Path(f.name), f.data);
      args.push_back(f.name);
    }
    ASSERT_EQ(Kvf(args).code, 0);
  }

  void CheckWith(const char* tool, const std::string& command) {
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    for (const Member& f : files_) {
      const fs::path out = Path("out");
      const std::string line =
          "cd '" + dir_.string() + "' && " + command + " I.KVF " + f.name + " > out 2>/dev/null";
      std::system(line.c_str());
      EXPECT_TRUE(ReadFile(out) == f.data) << tool << " read " << f.name << " differently";
    }
  }

  std::vector<Member> files_;
};

TEST_F(KvfAddInterop, OurReader) {
  std::vector<Member> expected(files_.rbegin(), files_.rend());
  EXPECT_EQ(ReadMembers(Path("I.KVF")), expected);
}
TEST_F(KvfAddInterop, Bsdtar) {
  CheckWith("bsdtar", "bsdtar -xOf");
}
TEST_F(KvfAddInterop, SevenZip) {
  CheckWith("7zz", "7zz e -so");
}
TEST_F(KvfAddInterop, Lhasa) {
  CheckWith("lhasa", "lhasa pq");
}

// Members written by another archiver, extended headers and all, are copied
// byte for byte when a file is added in front of them.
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
  // The foreign member, without its archive's end byte, closes the new archive.
  const Bytes tail(after.end() - static_cast<long>(foreign.size()), after.end());
  EXPECT_EQ(Bytes(tail.begin(), tail.end() - 1), Bytes(foreign.begin(), foreign.end() - 1));
  const std::vector<Member> members = ReadMembers(Path("J.LZH"));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "MINE.TXT");
  EXPECT_EQ(members[1].data, Text(30000));
}

}  // namespace
}  // namespace glimo
