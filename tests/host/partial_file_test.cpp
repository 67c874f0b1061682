// The registry of files being written and the handler that ends the
// program on a signal: which file goes, which stays, and how the process
// ends.
#include "host/partial_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/termination.h"

namespace glimo::host {
namespace {

namespace fs = std::filesystem;

class PartialFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "glimo-partial-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (int fd : open_) close(fd);
    fs::remove_all(dir_);
  }

  // A new file in the test folder, open for writing, with a byte in it.
  int Create(const std::string& name) {
    const int fd = open((dir_ / name).c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, "x", 1), 1);
    open_.push_back(fd);
    return fd;
  }

  fs::path dir_;
  std::vector<int> open_;
};

TEST_F(PartialFileTest, DiscardAndScopeEndRemoveKeepLeaves) {
  {
    PartialFile kept, discarded, unwound;
    ASSERT_TRUE(kept.Mark(Create("KEPT")));
    ASSERT_TRUE(discarded.Mark(Create("DISCARDED")));
    ASSERT_TRUE(unwound.Mark((dir_ / "UNWOUND").c_str(), Create("UNWOUND")));
    kept.Keep();
    discarded.Discard();
    EXPECT_FALSE(fs::exists(dir_ / "DISCARDED"));
    EXPECT_TRUE(fs::exists(dir_ / "UNWOUND"));
  }
  EXPECT_FALSE(fs::exists(dir_ / "UNWOUND"));
  EXPECT_TRUE(fs::exists(dir_ / "KEPT"));
}

// Only the very file marked is ever removed: not one put in its place, not
// a link; and it is found in its folder even after the folder moved.
TEST_F(PartialFileTest, RemovesOnlyTheFileItMarked) {
  PartialFile replaced, moved;
  ASSERT_TRUE(replaced.Mark(Create("REPLACED")));
  std::ofstream(dir_ / "OTHER") << "someone else's";
  fs::rename(dir_ / "OTHER", dir_ / "REPLACED");

  fs::create_directory(dir_ / "sub");
  ASSERT_TRUE(moved.Mark(Create("sub/MOVED")));
  fs::rename(dir_ / "sub", dir_ / "elsewhere");
  fs::create_directory(dir_ / "sub");
  std::ofstream(dir_ / "sub" / "MOVED") << "a new file of the old name";

  RemovePartialFiles();
  EXPECT_EQ(fs::file_size(dir_ / "REPLACED"), 14u);
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "MOVED"));
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "MOVED"));

  // A name that is a link to the file does not lead to the file itself.
  PartialFile linked;
  const int target = Create("TARGET");
  fs::create_symlink(dir_ / "TARGET", dir_ / "LINK");
  EXPECT_FALSE(linked.Mark((dir_ / "LINK").c_str(), target));
}

TEST_F(PartialFileTest, FilesWithoutANameCannotBeMarked) {
  PartialFile unnamed, unlinked;
  const int tmp = open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (tmp >= 0) {
    open_.push_back(tmp);
    EXPECT_FALSE(unnamed.Mark(tmp));
  }
  const int gone = Create("GONE");
  fs::remove(dir_ / "GONE");
  EXPECT_FALSE(unlinked.Mark(gone));
  EXPECT_FALSE(unlinked.Mark(-1));
}

// The handler, in a child process: the marked file goes, the process ends
// with 128 + N; a signal ignored when the handlers were installed stays
// ignored.
TEST_F(PartialFileTest, ASignalRemovesTheMarkedFileAndEndsWith128PlusN) {
  const fs::path file = dir_ / "HALF";
  const int fd = Create("HALF");
  EXPECT_EXIT(
      {
        PartialFile partial;
        if (!partial.Mark(fd)) std::exit(1);
        InstallTerminationHandlers();
        raise(SIGUSR1);
        std::exit(2);
      },
      ::testing::ExitedWithCode(128 + SIGUSR1), "");
  EXPECT_FALSE(fs::exists(file));

  EXPECT_EXIT(
      {
        signal(SIGUSR2, SIG_IGN);
        InstallTerminationHandlers();
        raise(SIGUSR2);
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace glimo::host
