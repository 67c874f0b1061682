/*
 * Tests that PlayCommand builds a shell command from the first runnable emulator on a
 * colon-separated search path, and that ShellWord quotes a word only when needed. Each test gets a
 * fresh temporary folder with two search folders, "one" before "two", and Program places small
 * scripts in them with chosen permissions.
 */
#include "app/dos_emulator.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace glimo::host {
namespace {

namespace fs = std::filesystem;

class PlayCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/glimo-emulator-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    fs::create_directories(base_ / "one");
    fs::create_directories(base_ / "two");
  }
  void TearDown() override { fs::remove_all(base_); }

  void Program(const fs::path& path, bool executable = true) {
    std::ofstream(path) << "#!/bin/sh\n";
    // A file with owner_read only must count as not runnable.
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read);
  }
  std::string SearchPath() const {
    return (base_ / "one").string() + ":" + (base_ / "two").string();
  }

  fs::path base_;
};

TEST_F(PlayCommandTest, NamesTheFirstEmulatorFoundWithTheProgram) {
  EXPECT_FALSE(PlayCommand("/games/GLIMO/GLIMO.EXE", SearchPath())) << "no emulator";
  Program(base_ / "one" / "dosbox-staging");
  EXPECT_EQ(PlayCommand("/games/GLIMO/GLIMO.EXE", SearchPath()),
            "dosbox-staging /games/GLIMO/GLIMO.EXE");
  Program(base_ / "two" / "dosbox");
  // dosbox in the later folder still wins over dosbox-staging in the earlier one.
  EXPECT_EQ(PlayCommand("/games/GLIMO/GLIMO.EXE", SearchPath()), "dosbox /games/GLIMO/GLIMO.EXE")
      << "dosbox is preferred wherever it is on the path";
  // Each single quote becomes '\'' inside the quoted word.
  EXPECT_EQ(PlayCommand("/my games/it's/GLIMO.EXE", SearchPath()),
            "dosbox '/my games/it'\\''s/GLIMO.EXE'")
      << "quoted for the shell";
}

TEST_F(PlayCommandTest, IgnoresWhatCannotBeRun) {
  Program(base_ / "one" / "dosbox", false);
  // A folder named dosbox-x is skipped too.
  fs::create_directories(base_ / "two" / "dosbox-x");
  EXPECT_FALSE(PlayCommand("/g/GLIMO.EXE", SearchPath()));
  EXPECT_FALSE(PlayCommand("/g/GLIMO.EXE", "")) << "an empty PATH";
}

TEST(ShellWord, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(ShellWord("/home/me/C/GLIMO/GLIMO.EXE"), "/home/me/C/GLIMO/GLIMO.EXE");
  EXPECT_EQ(ShellWord("/a b"), "'/a b'");
  EXPECT_EQ(ShellWord("/$HOME;rm"), "'/$HOME;rm'");
  // An empty word still gives one shell word.
  EXPECT_EQ(ShellWord(""), "''");
}

}  // namespace
}  // namespace glimo::host
