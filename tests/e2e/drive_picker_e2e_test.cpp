// F2 at the installer's prompts, end to end: the drive picker opens over
// the prompt, lists the mapped drives and marks those holding the archive,
// and a choice by hot letter, by arrows, by click or no choice at all leads
// on to a completed or a cancelled install.
#include <gtest/gtest.h>

#include <string>

#include "install_run.h"

namespace glimo::e2e {
namespace {

constexpr uint8_t kMenu = 0x70;  // black on light grey
constexpr uint8_t kBar = 0x20;   // black on green
constexpr uint8_t kHot = 0x7F;   // white on light grey

// The same cells and the same cursor.
void ExpectSameScreen(const Snapshot& a, const Snapshot& b) {
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(a.Text(row), b.Text(row)) << "row " << row;
    EXPECT_EQ(a.Attrs(row, 1, 80), b.Attrs(row, 1, 80)) << "row " << row;
  }
  EXPECT_EQ(a.cursorRow, b.cursorRow);
  EXPECT_EQ(a.cursorColumn, b.cursorColumn);
  EXPECT_EQ(a.cursorVisible, b.cursorVisible);
}

class DrivePicker : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_.MakeDisk(Archiver::kKvf, SmallGameFiles(), kGameFiles, nullptr);
    fs::create_directories(Empty());
    fs::create_directories(Other());
  }
  fs::path Empty() const { return ws_.Base() / "empty"; }
  fs::path Other() const { return ws_.Base() / "other"; }

  // A: an empty folder, B: the disk, C: the target, D: another folder.
  InstallRun Run(const std::string& keys) const {
    return ws_.Install(
        keys, {}, {"A=" + Empty().string(), "B=" + ws_.Disk().string(), "D=" + Other().string()});
  }

  // An item row of the menu that opens below the target field (column 20,
  // 42 wide) or above the source field (column 37).
  static std::string Item(const Snapshot& s, int row, int column) {
    return s.Text(row, column + 1, column + 40);
  }

  Workspace ws_;
};

TEST_F(DrivePicker, AtTheSourcePromptAHotLetterChoosesTheDriveWithTheArchive) {
  const InstallRun run = Run("<F2>b<Enter><Enter> <Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_TRUE(fs::exists(ws_.Target() / "GLIMO" / "TEMPLE.GLM"));

  // Four drives fit below the field: rows 19 to 24, the text lined up
  // with the field.
  const Snapshot& menu = run.Screen(2);
  EXPECT_EQ(menu.Text(19, 37, 78), "╔═════ Drives (√ holds ZUZURI.KVF) ══════╗") << menu.Dump();
  EXPECT_EQ(menu.Text(21, 39, 41), "B: ");
  EXPECT_EQ(menu.Text(21, 75, 78), " √ ║") << "B: holds the archive";
  EXPECT_EQ(menu.Text(20, 75, 78), "   ║") << "A: does not";
  EXPECT_EQ(menu.Text(22, 39, 41), "C: ");
  EXPECT_EQ(menu.Text(23, 39, 41), "D: ");
  EXPECT_EQ(menu.Text(24, 37, 78), "╚" + Repeat("═", 40) + "╝");
  EXPECT_EQ(menu.Attrs(20, 38, 77), Same(kBar, 40)) << "the bar starts on the field's drive";
  EXPECT_EQ(menu.Attrs(21, 38, 40), "70 " + Same(kHot, 1) + " 70")
      << "the drive letter is the hot letter";
  EXPECT_EQ(menu.Attrs(22, 40, 77), Same(kMenu, 38));
  EXPECT_FALSE(menu.cursorVisible);

  // The choice is typed into the field; Enter confirms it.
  const Snapshot& chosen = run.Screen(3);
  EXPECT_EQ(chosen.Text(18, 39, 41), "B: ");
  EXPECT_EQ(chosen.Text(21, 37, 78), run.Screen(1).Text(21, 37, 78)) << "the menu is gone";
  EXPECT_EQ(run.Showing("Your instructions").Text(25, 2, 53),
            "Your instructions: install from drive B: to C:\\GLIMO");
}

TEST_F(DrivePicker, AtTheTargetPromptArrowsAndEnterReplaceOnlyTheDrive) {
  const InstallRun run = Run("B<Enter><F2><Down><Enter><Enter> <Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_TRUE(fs::exists(Other() / "GLIMO" / "TEMPLE.GLM")) << run.Describe();
  EXPECT_FALSE(fs::exists(ws_.Target() / "GLIMO"));

  // At the target the menu lines up with its field, from column 20.
  const Snapshot& opened = run.Screen(4);
  EXPECT_EQ(opened.Text(19, 20, 61), "╔" + Repeat("═", 16) + " Drives " + Repeat("═", 16) + "╗")
      << opened.Dump();
  EXPECT_EQ(opened.Attrs(22, 21, 60), Same(kBar, 40)) << "on C:, the field's drive";
  EXPECT_EQ(Item(opened, 21, 20).substr(38), "  ") << "no archive marks at the target";
  EXPECT_EQ(run.Screen(5).Attrs(23, 21, 60), Same(kBar, 40)) << "Down: on D:";
  EXPECT_EQ(run.Screen(6).Text(18, 22, 31), "D:\\GLIMO  ");
}

TEST_F(DrivePicker, AClickOnAnItemChoosesAndOneOutsideCloses) {
  // The target menu of a run with three drives fits below the field:
  // items on rows 20 to 22. A click on the banner closes the source menu.
  const InstallRun run = ws_.Install("<F2><Click 2,2><Enter><F2><Click 22,30><Enter> <Enter>", {},
                                     {"D=" + Other().string()});
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_TRUE(fs::exists(Other() / "GLIMO" / "TEMPLE.GLM")) << run.Describe();
  ExpectSameScreen(run.Screen(1), run.Screen(3));

  const Snapshot& target = run.Screen(5);
  EXPECT_EQ(target.Text(19, 20, 61), "╔" + Repeat("═", 16) + " Drives " + Repeat("═", 16) + "╗")
      << target.Dump();
  EXPECT_EQ(target.Text(22, 22, 24), "D: ");
  EXPECT_EQ(target.Attrs(22, 22, 23), "7F 70");
  EXPECT_EQ(target.Attrs(24, 22, 63), Same(0x08, 42)) << "its shadow";
  EXPECT_EQ(run.Screen(6).Text(18, 22, 29), "D:\\GLIMO");
}

TEST_F(DrivePicker, EscapeClosesOnlyTheMenu) {
  // Source: F2, Escape, then Escape at the prompt cancels the install.
  InstallRun run = Run("<F2><Esc><Esc>");
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_EQ(run.out, "Installation cancelled: nothing was installed.\n");
  ASSERT_EQ(run.screens.size(), 4u) << run.Describe();
  ExpectSameScreen(run.Screen(1), run.Screen(3));
  EXPECT_FALSE(fs::exists(ws_.Target() / "GLIMO"));

  // Target: F2, Escape, then Enter takes the field as it was, and does not
  // go back to the source prompt.
  run = Run("B<Enter><F2><Up><Esc><Enter> <Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_TRUE(fs::exists(ws_.Target() / "GLIMO" / "TEMPLE.GLM")) << run.Describe();
  ExpectSameScreen(run.Screen(3), run.Screen(6));
}

}  // namespace
}  // namespace glimo::e2e
