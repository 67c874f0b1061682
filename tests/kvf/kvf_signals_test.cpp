// kvf ended by a signal while it writes: no temporary or half-written file
// may stay behind, the archive is left as it was, and kvf ends with 128 +
// the signal number.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_builder.h"
#include "support/process_runner.h"
#include "support/random_bytes.h"

namespace glimo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

// Large enough that the work is still going when the test looks.
constexpr size_t kLargeMember = size_t{128} << 20;

struct SignalCase {
  const char* name;
  int signal;
};
const SignalCase kSignals[] = {
    {"SIGINT", SIGINT},   {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},   {"SIGQUIT", SIGQUIT},
    {"SIGPIPE", SIGPIPE}, {"SIGALRM", SIGALRM}, {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2},
};

pid_t StartKvf(const std::vector<std::string>& words, const fs::path& directory) {
  std::vector<std::string> argv{KVF_EXE};
  argv.insert(argv.end(), words.begin(), words.end());
  return testing::Spawn(argv, testing::Launch(directory));
}

// 128 + N when kvf ended itself after signal N; a process the signal
// killed outright gives -N.
int Ending(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

void StopForCertain(pid_t pid) {
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

uintmax_t LargestFile(const fs::path& folder) {
  uintmax_t largest = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::error_code error;
    const uintmax_t size = entry.file_size(error);
    if (!error && size > largest) largest = size;
  }
  return largest;
}

bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class KvfSignals : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "glimo-kvf-signals-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = new fs::path(pattern);
    testing::WriteFile(*base_ / "BIG.BIN", Bytes(kLargeMember, 0));
    ASSERT_EQ(Ending(StartKvf({"add", "BIG.KVF", "BIG.BIN"}, *base_)), 0);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*base_);
    delete base_;
  }

  static fs::path* base_;
};
fs::path* KvfSignals::base_ = nullptr;

TEST_F(KvfSignals, ExtractMidMemberLeavesNoFile) {
  for (const SignalCase& c : kSignals) {
    SCOPED_TRACE(c.name);
    const fs::path out = *base_ / "out";
    fs::remove_all(out);
    fs::create_directory(out);
    const pid_t kvf = StartKvf({"extract", (*base_ / "BIG.KVF").string(), "-C", out.string()}, out);
    ASSERT_TRUE(WaitFor([&] { return LargestFile(out) > 0; }));
    StopForCertain(kvf);
    ASSERT_LT(LargestFile(out), kLargeMember) << "the member was complete before the signal";
    kill(kvf, c.signal);
    kill(kvf, SIGCONT);
    EXPECT_EQ(Ending(kvf), 128 + c.signal);
    EXPECT_EQ(Entries(out), std::vector<std::string>{});
  }
}

// Another program cutting the archive short while kvf reads it through its
// mapping is damaged input, not a crash: kvf ends with a message and leaves
// no half-written member behind.
TEST_F(KvfSignals, ArchiveCutShortWhileReadEndsCleanly) {
  const fs::path work = fs::canonical(*base_) / "cut";
  fs::create_directories(work / "out");
  // Stored, so that the member's data is as long as the archive.
  const fs::path archive = work / "R.KVF";
  testing::WriteFile(archive, testing::ArchiveBytes({testing::StoredMember(
                                  "R.BIN", testing::RandomBytes(size_t{48} << 20, 7))}));
  const pid_t kvf = StartKvf({"extract", archive.string(), "-C", (work / "out").string()}, work);
  ASSERT_TRUE(WaitFor([&] { return LargestFile(work / "out") > 0; }));
  StopForCertain(kvf);
  ASSERT_EQ(truncate(archive.c_str(), 4096), 0);
  kill(kvf, SIGCONT);
  const int ending = Ending(kvf);
  EXPECT_TRUE(ending == 1 || ending == 2) << "ended by " << ending;
  EXPECT_EQ(Entries(work / "out"), std::vector<std::string>{});
}

// On several threads many small files are made at once, beside the large
// ones, half of them over files that were there (beside them under a
// temporary name first); a signal, or the archive cut short under any of
// the threads, still leaves only whole members (or the files that were
// there) behind and no temporary file.
TEST_F(KvfSignals, ExtractOnSeveralThreadsLeavesOnlyWholeMembers) {
  const fs::path work = fs::canonical(*base_) / "threads";
  constexpr size_t kMember = size_t{24} << 20;
  constexpr size_t kSmall = 6000;
  std::vector<std::string> names;
  std::vector<testing::MemberSpec> members;
  // Small members before and after each large one, so that many are in
  // flight on the other threads while a large one is written.
  for (int i = 0; i < 600; ++i) {
    names.push_back("S" + std::to_string(i));
    members.push_back(testing::StoredMember(names.back(), testing::RandomBytes(kSmall, i)));
    if (i % 150 == 100) {
      names.push_back("M" + std::to_string(i / 150));
      members.push_back(
          testing::StoredMember(names.back(), testing::RandomBytes(kMember, names.size())));
    }
  }
  const Bytes archiveBytes = testing::ArchiveBytes(members);
  for (const int signal : {SIGINT, SIGTERM, 0}) {
    SCOPED_TRACE(signal == 0 ? "cut short" : strsignal(signal));
    fs::remove_all(work);
    fs::create_directories(work / "out");
    for (int i = 0; i < 600; i += 2) {
      testing::WriteFile(work / "out" / ("S" + std::to_string(i)), {'o'});
    }
    const fs::path archive = work / "M.KVF";
    testing::WriteFile(archive, archiveBytes);
    const pid_t kvf =
        StartKvf({"extract", archive.string(), "-C", (work / "out").string(), "-j", "4"}, work);
    ASSERT_TRUE(WaitFor([&] { return LargestFile(work / "out") > 1; }));
    StopForCertain(kvf);
    if (signal == 0) {
      ASSERT_EQ(truncate(archive.c_str(), 4096), 0);
    } else {
      kill(kvf, signal);
    }
    kill(kvf, SIGCONT);
    const int ending = Ending(kvf);
    if (signal == 0) {
      EXPECT_TRUE(ending == 1 || ending == 2) << "ended by " << ending;
    } else {
      EXPECT_EQ(ending, 128 + signal);
    }
    for (const std::string& name : Entries(work / "out")) {
      EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
      const uintmax_t size = fs::file_size(work / "out" / name);
      if (name[0] == 'M') {
        EXPECT_EQ(size, kMember) << name;
      } else {
        EXPECT_TRUE(size == kSmall || size == 1) << name << " has " << size << " bytes";
      }
    }
  }
}

// True when kvf has a file open in `folder` other than the archive: the
// input it packs, or the temporary archive (with a name or without one).
bool AtWork(pid_t pid, const fs::path& folder, const fs::path& archive) {
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fds, error)) {
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target.parent_path() == folder && target != archive) return true;
  }
  return false;
}

TEST_F(KvfSignals, AddMidWriteLeavesTheArchiveAndNoTemporaryFile) {
  const fs::path work = fs::canonical(*base_) / "add";
  fs::create_directory(work);
  testing::WriteFile(work / "big.bin", Bytes(kLargeMember / 4, 0));
  testing::WriteFile(work / "X.KVF", testing::ArchiveBytes({testing::StoredMember("A", {'a'})}));
  const std::string before = testing::Slurp(work / "X.KVF");

  for (const SignalCase& c : kSignals) {
    SCOPED_TRACE(c.name);
    const pid_t kvf = StartKvf({"add", "X.KVF", "big.bin"}, work);
    ASSERT_TRUE(WaitFor([&] { return AtWork(kvf, work, work / "X.KVF"); }));
    StopForCertain(kvf);
    kill(kvf, c.signal);
    kill(kvf, SIGCONT);
    EXPECT_EQ(Ending(kvf), 128 + c.signal);
    EXPECT_TRUE(testing::Slurp(work / "X.KVF") == before) << "the archive changed";
    EXPECT_EQ(Entries(work), (std::vector<std::string>{"X.KVF", "big.bin"}));
  }
}

}  // namespace
}  // namespace glimo
