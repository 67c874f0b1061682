/*
 * Checks the install drive picker's two text helpers: how a host path is fitted into a fixed
 * number of screen cells, with the home folder shown as ~, and how a chosen drive letter is put
 * into the install target.
 */
#include "install/drive_picker.h"

#include <gtest/gtest.h>

#include <string>

namespace glimo {
namespace {

TEST(DrivePicker, HostPathsAreShownInTheirCells) {
  struct Case {
    std::string path;
    std::string home;
    size_t width;
    std::string shown;
  };
  // Home becomes ~ only at a whole-name boundary and never for an empty or root home; a path that
  // is too long loses its middle, so width 9 leaves 6 cells beside the dots, 2 before and 4 after,
  // and width 3 is cut without dots.
  const Case cases[] = {
      {"/srv/glimo/disk", "/home/me", 30, "/srv/glimo/disk"},
      {"/home/me/games/c", "/home/me", 30, "~/games/c"},
      {"/home/me", "/home/me", 30, "~"},
      {"/home/me/c", "/home/me/", 30, "~/c"},
      {"/home/meadow/c", "/home/me", 30, "/home/meadow/c"},  // only whole names
      {"/home/me/c", "", 30, "/home/me/c"},
      {"/home/me/c", "/", 30, "/home/me/c"},
      // Too long: the middle goes, the end keeps the larger share.
      {"/very/long/path/to/the/glimo/distribution/disk", "", 20, "/very...ibution/disk"},
      {"/abcdefgh", "", 9, "/abcdefgh"},
      {"/abcdefghi", "", 9, "/a...fghi"},
      {"/abc", "", 3, "/ab"},
      // One cell a character: the PC's glyphs where it has them, else ?.
      {"/daten/Spiele für Kinder", "", 30, "/daten/Spiele f\x81r Kinder"},
      {"/tmp/\xE2\x82\xAC/x\x1b[2J", "", 30, "/tmp/?/x?[2J"},
      {"/tmp/\xFF\xFE", "", 30, "/tmp/??"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownHostPath(c.path, c.home, c.width), c.shown) << c.path << " in " << c.width;
    // Each character takes one cell, so the byte size may never exceed the width.
    EXPECT_LE(ShownHostPath(c.path, c.home, c.width).size(), c.width);
  }
}

TEST(DrivePicker, TheChosenDriveReplacesOnlyTheTargetsDrive) {
  // A leading letter and colon is replaced; otherwise the new letter and colon go in front, so "C"
  // becomes "D:C".
  EXPECT_EQ(WithDrive("C:\\GLIMO", 'D'), "D:\\GLIMO");
  EXPECT_EQ(WithDrive("c:", 'E'), "E:");
  EXPECT_EQ(WithDrive("C:GAMES", 'D'), "D:GAMES");
  EXPECT_EQ(WithDrive("\\GLIMO", 'D'), "D:\\GLIMO");
  EXPECT_EQ(WithDrive("", 'D'), "D:");
  EXPECT_EQ(WithDrive("C", 'D'), "D:C");
}

}  // namespace
}  // namespace glimo
