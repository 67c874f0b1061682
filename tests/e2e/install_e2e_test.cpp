// The installer end to end: the built program runs headless on a key
// script against folders mapped as drives, with distribution disks packed
// at test time, and its screens, files, messages and exit codes are checked.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "install_run.h"

namespace glimo::e2e {
namespace {

constexpr uint8_t kShade = 0x1F;        // bright white on blue
constexpr uint8_t kGreyBox = 0x70;      // black on light grey
constexpr uint8_t kField = 0x20;        // black on green
constexpr uint8_t kRedBox = 0x4E;       // yellow on red
constexpr uint8_t kCyanOnRed = 0x4B;    // light cyan on red
constexpr uint8_t kShadow = 0x08;       // dark grey on black
constexpr uint8_t kClearedCell = 0x07;  // light grey on black

const std::string kReadme = "GLIMO VGA -- read me first\r\nInstall with INSTALL.\r\n\x1a";

// A frame row: `left`, `width` - 2 copies of `middle`, `right`.
std::string FrameRow(const std::string& left, const std::string& middle, const std::string& right,
                     int width) {
  return left + Repeat(middle, width - 2) + right;
}

// A box row with `text` starting `offset` cells after the left border.
std::string BoxRow(const std::string& border, const std::string& text, int offset, int width) {
  std::string row = border + std::string(offset - 1, ' ') + text;
  return row + std::string(width - 1 - (offset - 1) - text.size() - 1, ' ') + border;
}

std::string StatusLine(const std::string& text) {
  return " " + text + std::string(79 - text.size(), ' ');
}

void ExpectStatusLine(const Snapshot& s, const std::string& text) {
  EXPECT_EQ(s.Text(25), StatusLine(text)) << s.Dump();
  EXPECT_EQ(s.Attrs(25, 1, 80), Same(kGreyBox, 80));
}

// A window's shadow: two cells right of it and one row below it, moved two
// cells right, darkened with the characters under it kept.
void ExpectShadow(const Snapshot& s, int top, int bottom, int left, int right) {
  for (int row = top + 1; row <= bottom; ++row) {
    EXPECT_EQ(s.Attrs(row, right + 1, right + 2), Same(kShadow, 2)) << "row " << row;
  }
  EXPECT_EQ(s.Attrs(bottom + 1, left + 2, right + 2), Same(kShadow, right - left + 1));
}

void ExpectBlank(const Snapshot& s) {
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(s.Text(row), std::string(80, ' ')) << "row " << row;
    EXPECT_EQ(s.Attrs(row, 1, 80), Same(kClearedCell, 80)) << "row " << row;
  }
}

// The error box over whatever the screen held, with the status line given.
void ExpectInstallErrorScreen(const Snapshot& s, const std::string& statusLine) {
  SCOPED_TRACE("install-error screen");
  EXPECT_EQ(s.Text(10, 12, 67), FrameRow("╔", "═", "╗", 56)) << s.Dump();
  EXPECT_EQ(s.Text(11, 12, 67),
            BoxRow("║", "Install Error -- Press any key to abort & try again.", 2, 56));
  EXPECT_EQ(s.Text(12, 12, 67),
            BoxRow("║", "Were Source Drive & Target Path entered correctly?", 3, 56));
  EXPECT_EQ(s.Text(13, 12, 67), BoxRow("║", "See install docs for other likely solutions.", 6, 56));
  EXPECT_EQ(s.Text(14, 12, 67), FrameRow("╚", "═", "╝", 56));
  for (int row = 10; row <= 14; ++row) EXPECT_EQ(s.Attrs(row, 12, 67), Same(kRedBox, 56));
  ExpectShadow(s, 10, 14, 12, 67);
  ExpectStatusLine(s, statusLine);
}

void ExpectGameFiles(const fs::path& folder, const std::map<std::string, std::string>& files,
                     size_t count = kGameFiles.size()) {
  for (size_t i = 0; i < kGameFiles.size(); ++i) {
    const std::string& name = kGameFiles[i];
    if (i < count) {
      ASSERT_TRUE(fs::exists(folder / name)) << name;
      EXPECT_TRUE(ReadBytes(folder / name) == files.at(name)) << name << " differs from its source";
    } else {
      EXPECT_FALSE(fs::exists(folder / name)) << name << " should not be written";
    }
  }
}

class InstallEndToEnd : public ::testing::Test {
 protected:
  // The small game files packed by kvf, the readme beside them.
  void SmallDisk(Archiver archiver = Archiver::kKvf, const std::string& leaveOut = "",
                 bool withReadme = true) {
    files_ = SmallGameFiles();
    std::vector<std::string> order;
    for (const std::string& name : kGameFiles) {
      if (name != leaveOut) order.push_back(name);
    }
    ws_.MakeDisk(archiver, files_, order, withReadme ? &kReadme : nullptr);
  }

  Workspace ws_;
  std::map<std::string, std::string> files_;
};

// ---- the standard run, with archives from both archivers ----

class StandardRun : public InstallEndToEnd, public ::testing::WithParamInterface<Archiver> {};

TEST_P(StandardRun, InstallsTheDemoDiskWithTheScreensOfEachStep) {
  files_ = DemoGameFiles();
  ws_.MakeDisk(GetParam(), files_, kGameFiles, &kReadme);
  // The readme keeps its date and time: noon local time, clear of any
  // clock change, on an even second, as DOS stores times.
  std::tm noon = {};
  noon.tm_year = 2023 - 1900;
  noon.tm_mon = 5;
  noon.tm_mday = 14;
  noon.tm_hour = 12;
  noon.tm_min = 34;
  noon.tm_sec = 56;
  noon.tm_isdst = -1;
  const auto stamp = fs::file_time_type::clock::from_sys(
      std::chrono::system_clock::from_time_t(std::mktime(&noon)));
  fs::last_write_time(ws_.Disk() / "GREADME.1ST", stamp);

  const InstallRun run = ws_.Install("<Enter><Enter> <Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_EQ(run.out, "GlimoVGA is installed in " + (ws_.Target() / "GLIMO").string() + "\n");
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.screens.size(), 5u) << run.Describe();

  {
    SCOPED_TRACE("banner and source prompt");
    const Snapshot& s = run.Screen(1);
    for (int row : {1, 4, 13, 24}) {
      EXPECT_EQ(s.Text(row), Repeat("▒", 80)) << row;
      EXPECT_EQ(s.Attrs(row, 1, 80), Same(kShade, 80)) << row;
    }
    EXPECT_EQ(s.Text(5, 19, 60), "▒" + FrameRow("┌", "─", "┐", 40) + "▒");
    EXPECT_EQ(s.Text(8, 20, 59), FrameRow("│", " ", "│", 40));
    EXPECT_EQ(s.Text(11, 20, 59), FrameRow("└", "─", "┘", 40));
    for (int row = 5; row <= 11; ++row) EXPECT_EQ(s.Attrs(row, 20, 59), Same(kGreyBox, 40));
    ExpectShadow(s, 5, 11, 20, 59);
    EXPECT_EQ(s.Text(12, 22, 23), "▒▒") << "the shadow keeps the characters under it";
    // The maker's notice names the game at column 22.
    EXPECT_EQ(s.Text(9, 22, 29), "GlimoVGA");

    EXPECT_EQ(s.Text(16, 20, 59), FrameRow("╔", "═", "╗", 40));
    EXPECT_EQ(s.Text(17, 20, 59), BoxRow("║", "Source Drive", 14, 40));
    EXPECT_EQ(s.Text(18, 20, 59), BoxRow("║", "A:", 19, 40));
    EXPECT_EQ(s.Text(19, 20, 59), FrameRow("║", " ", "║", 40));
    EXPECT_EQ(s.Text(20, 20, 59), FrameRow("╚", "═", "╝", 40));
    EXPECT_EQ(s.Attrs(18, 20, 59),
              Same(kGreyBox, 19) + " " + Same(kField, 2) + " " + Same(kGreyBox, 19))
        << "only the default's cells are green";
    ExpectShadow(s, 16, 20, 20, 59);
    ExpectStatusLine(s, "Enter drive you're installing FROM (where Glimo disk is inserted)");
    EXPECT_EQ(s.cursorRow, 18);
    EXPECT_EQ(s.cursorColumn, 41) << "at the end of the default";
    EXPECT_TRUE(s.cursorVisible);
  }
  {
    SCOPED_TRACE("target prompt");
    const Snapshot& s = run.Screen(2);
    EXPECT_EQ(s.Text(17, 20, 59), BoxRow("║", "Target Path", 11, 40));
    EXPECT_EQ(s.Text(18, 22, 57), "C:\\GLIMO" + std::string(28, ' '));
    EXPECT_EQ(s.Attrs(18, 21, 58),
              Same(kGreyBox, 1) + " " + Same(kField, 36) + " " + Same(kGreyBox, 1));
    ExpectStatusLine(s, "Enter the drive:\\directory path you wish to install TO");
    EXPECT_EQ(s.cursorRow, 18);
    EXPECT_EQ(s.cursorColumn, 30);
    EXPECT_EQ(s.Text(9), run.Screen(1).Text(9)) << "the banner stays";
  }
  {
    SCOPED_TRACE("insert-disk prompt");
    const Snapshot& s = run.Screen(3);
    EXPECT_EQ(s.Text(10, 24, 55), FrameRow("╔", "═", "╗", 32));
    EXPECT_EQ(s.Text(11, 24, 55), BoxRow("║", "Be sure that the Glimo disk", 3, 32));
    EXPECT_EQ(s.Text(12, 24, 55), BoxRow("║", "is in correct source drive", 3, 32));
    EXPECT_EQ(s.Text(13, 24, 55), BoxRow("║", "& drive door/lever is closed", 2, 32));
    EXPECT_EQ(s.Text(14, 24, 55), BoxRow("║", "Press any key when ready", 4, 32));
    EXPECT_EQ(s.Text(15, 24, 55), FrameRow("╚", "═", "╝", 32));
    for (int row : {10, 11, 12, 13, 15}) EXPECT_EQ(s.Attrs(row, 24, 55), Same(kRedBox, 32));
    EXPECT_EQ(s.Attrs(14, 24, 55),
              Same(kRedBox, 4) + " " + Same(kCyanOnRed, 24) + " " + Same(kRedBox, 4));
    ExpectShadow(s, 10, 15, 24, 55);
    ExpectStatusLine(s, "Your instructions: install from drive A: to C:\\GLIMO");
    EXPECT_EQ(s.cursorRow, 1);
    EXPECT_EQ(s.cursorColumn, 1);
  }
  {
    SCOPED_TRACE("completion box over the last progress box");
    const Snapshot& s = run.Screen(4);
    EXPECT_EQ(s.Text(10, 32, 47), FrameRow("╔", "═", "╗", 16));
    EXPECT_EQ(s.Text(11, 32, 47), BoxRow("║", "  Install ", 2, 16));
    EXPECT_EQ(s.Text(12, 32, 47), BoxRow("║", " Completed", 2, 16));
    EXPECT_EQ(s.Text(13, 32, 47), FrameRow("╚", "═", "╝", 16));
    for (int row = 10; row <= 13; ++row) EXPECT_EQ(s.Attrs(row, 32, 47), Same(kRedBox, 16));
    ExpectShadow(s, 10, 13, 32, 47);
    EXPECT_EQ(s.Text(16, 10, 69), FrameRow("╔", "═", "╗", 60));
    EXPECT_EQ(s.Text(18, 10, 69), BoxRow("║", "Extracting TEMPLE.GLM", 2, 60));
    for (int row = 16; row <= 20; ++row) EXPECT_EQ(s.Attrs(row, 10, 69), Same(kGreyBox, 60));
    ExpectShadow(s, 16, 20, 10, 69);
    ExpectStatusLine(s, "Your instructions: install from drive A: to C:\\GLIMO");
    // The insert-disk prompt put back what was under it: where neither box
    // drawn since covers it, the screen is as at the target prompt.
    const Snapshot& before = run.Screen(2);
    for (int row = 10; row <= 16; ++row) {
      for (int column = 24; column <= 57; ++column) {
        const bool completion = row <= 14 && column >= 32 && column <= 49;
        const bool progress = row >= 16;
        if (completion || progress) continue;
        EXPECT_EQ(s.Text(row, column, column), before.Text(row, column, column))
            << row << "," << column;
        EXPECT_EQ(s.Attr(row, column), before.Attr(row, column)) << row << "," << column;
      }
    }
  }
  EXPECT_EQ(run.Screen(5).reason, "exit");
  ExpectBlank(run.Screen(5));

  const fs::path folder = ws_.Target() / "GLIMO";
  ExpectGameFiles(folder, files_);
  EXPECT_EQ(ReadBytes(folder / "GREADME.GDX"), kReadme);
  EXPECT_EQ(fs::last_write_time(folder / "GREADME.GDX"), stamp) << "the readme keeps its date";
  // Nothing else is written, and the disk is left as it was.
  size_t entries = 0;
  for (const auto& entry : fs::recursive_directory_iterator(ws_.Target())) {
    entries += 1;
    (void)entry;
  }
  EXPECT_EQ(entries, 1 + kGameFiles.size() + 1) << "the folder, the game and the readme";
  EXPECT_EQ(std::distance(fs::directory_iterator(ws_.Disk()), fs::directory_iterator()), 2);
}

INSTANTIATE_TEST_SUITE_P(Archivers, StandardRun, ::testing::Values(Archiver::kKvf, Archiver::kJlha),
                         [](const ::testing::TestParamInfo<Archiver>& info) {
                           return std::string(ArchiverName(info.param));
                         });

// ---- the prompts' defaults and what is typed into them ----

TEST_F(InstallEndToEnd, ParametersGiveTheFieldDefaults) {
  SmallDisk();
  fs::create_directories(ws_.Base() / "d");
  struct Case {
    std::string name;
    std::vector<std::string> words;
    std::string sourceField;  // from column 39 of row 18
    std::string targetField;  // from column 22
    std::string instructions;
    fs::path installed;
  };
  const std::vector<Case> cases = {
      {"B D GAMES",
       {"B", "D", "GAMES"},
       "B",
       "D:\\GAMES",
       "B: to D:\\GAMES",
       ws_.Base() / "d" / "GAMES"},
      {"only a first", {"A"}, "A", "C:\\GLIMO", "A: to C:\\GLIMO", ws_.Target() / "GLIMO"},
      {"a second without a third", {"A", "C"}, "A", "C:\\", "A: to C:\\", ws_.Target()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InstallRun run =
        ws_.Install("<Enter><Enter> <Enter>", c.words,
                    {"B=" + ws_.Disk().string(), "D=" + (ws_.Base() / "d").string()});
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_EQ(run.Screen(1).Text(18, 39, 38 + c.sourceField.size()), c.sourceField);
    EXPECT_EQ(run.Screen(1).Text(18, 39 + c.sourceField.size(), 58),
              std::string(20 - c.sourceField.size(), ' '));
    EXPECT_EQ(run.Screen(2).Text(18, 22, 57),
              c.targetField + std::string(36 - c.targetField.size(), ' '));
    ExpectStatusLine(run.Screen(3), "Your instructions: install from drive " + c.instructions);
    ExpectGameFiles(c.installed, files_);
    EXPECT_EQ(ReadBytes(c.installed / "GREADME.GDX"), kReadme);
  }
}

TEST_F(InstallEndToEnd, TypedSourceDriveWithOrWithoutColon) {
  SmallDisk();
  // The disk is only in drive B: this time; A: is empty.
  fs::create_directories(ws_.Base() / "empty");
  const std::vector<std::string> drives = {"A=" + (ws_.Base() / "empty").string(),
                                           "B=" + ws_.Disk().string()};
  struct Case {
    std::string typed;
    std::string sourceDrive;
  };
  for (const Case& c : std::vector<Case>{{"b", "B:"}, {"b:", "b:"}}) {
    SCOPED_TRACE(c.typed);
    fs::remove_all(ws_.Target() / "GLIMO");
    const InstallRun run = ws_.Install(c.typed + "<Enter><Enter> <Enter>", {}, drives);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ExpectStatusLine(run.Showing("Be sure that"),
                     "Your instructions: install from drive " + c.sourceDrive + " to C:\\GLIMO");
    // The readme came from B:GREADME.1ST, the archive from B:.
    EXPECT_EQ(ReadBytes(ws_.Target() / "GLIMO" / "GREADME.GDX"), kReadme);
    ExpectGameFiles(ws_.Target() / "GLIMO", files_);
  }
}

TEST_F(InstallEndToEnd, EscapeAtTheSourcePromptWritesNothing) {
  SmallDisk();
  const InstallRun run = ws_.Install("<Esc>");
  EXPECT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_EQ(run.out, "Installation cancelled: nothing was installed.\n");
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.screens.size(), 2u) << run.Describe();
  ExpectBlank(run.Screen(2));
  EXPECT_TRUE(fs::is_empty(ws_.Target()));
}

TEST_F(InstallEndToEnd, EscapeAtTheTargetPromptOffersTheSourceDefaultAfresh) {
  SmallDisk();
  // x is typed at the source prompt and abandoned with Escape at the next.
  const InstallRun run = ws_.Install("x<Enter><Esc><Enter><Enter> <Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  ASSERT_EQ(run.screens.size(), 8u) << run.Describe();
  const Snapshot& first = run.Screen(1);
  const Snapshot& again = run.Showing("Source Drive", 3);
  // Back at the source prompt, without the banner painted again: the very
  // screen of the first prompt, "A:" offered, nothing of the target box left.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(again.Text(row), first.Text(row)) << "row " << row;
    EXPECT_EQ(again.Attrs(row, 1, 80), first.Attrs(row, 1, 80)) << "row " << row;
  }
  EXPECT_EQ(again.cursorColumn, first.cursorColumn);
  ExpectStatusLine(run.Showing("Be sure that"),
                   "Your instructions: install from drive A: to C:\\GLIMO");
  ExpectGameFiles(ws_.Target() / "GLIMO", files_);
}

// ---- checks that end the install ----

// Each failed check ends in the error box with exit status 1, and, once
// the screen is given back, standard error says what lay behind it.
TEST_F(InstallEndToEnd, FailedChecksShowTheErrorBoxWithTheReason) {
  SmallDisk();
  const std::string target = ws_.Target().string();
  struct Case {
    std::string name;
    std::string target;  // typed at the target prompt
    std::string reason;
    std::string cause;
    bool fileInTheWay = false;  // a file named GLIMO on C:
  };
  const std::vector<Case> cases = {
      {"target drive not mapped", "Q:\\GLIMO", "Could not switch to destination drive Q:",
       "drive Q: is not mapped to a folder or a disk image (map it with --drive Q=FOLDER)"},
      {"no drive in the path", "\\GLIMO", "Could not switch to destination drive \\G",
       "the target path must begin with a drive letter and a colon, such as C:\\GLIMO"},
      {"a file in the way", "C:\\GLIMO", "Could not Create Directory",
       "C:\\GLIMO is a file, not a folder (" + target + "/GLIMO)", true},
      {"parent folder missing", "C:\\GAMES\\GLIMO2", "Could not Create Directory",
       "the folder C:\\GAMES does not exist (" + target +
           "/GAMES): only the last folder of the target path is made"},
      // The field wiped: DOS finds no empty path, so nothing goes to the
      // root of the source drive, which is current while the path is tried.
      {"empty target path", "<BS><BS><BS><BS><BS><BS><BS><BS>", "Could not Create Directory",
       "no target path was given: type one such as C:\\GLIMO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(ws_.Target());
    fs::create_directories(ws_.Target());
    if (c.fileInTheWay) WriteBytes(ws_.Target() / "GLIMO", "not a folder");
    const InstallRun run = ws_.Install("<Enter>" + c.target + "<Enter><Enter>");
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    ExpectInstallErrorScreen(run.LastKeyScreen(), c.reason);
    // The box is drawn over the target prompt, which stays around it.
    EXPECT_EQ(run.LastKeyScreen().Text(17, 20, 59), BoxRow("║", "Target Path", 11, 40));
    ExpectBlank(run.Final());
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "glimo-install: the installation failed: " + c.reason +
                           "\nglimo-install: " + c.cause + "\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(ws_.Target()), fs::directory_iterator()),
              c.fileInTheWay ? 1 : 0)
        << "nothing written";
    EXPECT_EQ(std::distance(fs::directory_iterator(ws_.Disk()), fs::directory_iterator()), 2)
        << "nothing written to the source drive";
  }
}

// A failed extraction says why: a source drive that is not there, an
// archive that is not on it, a member that is not in it, a file that
// cannot be written.
TEST_F(InstallEndToEnd, AFailedExtractionTellsItsCause) {
  SmallDisk();
  fs::create_directories(ws_.Base() / "empty");
  const std::string target = (ws_.Target() / "GLIMO").string();
  struct Case {
    std::string name;
    std::string source;  // typed at the source prompt
    std::vector<std::string> causes;
    bool folderInTheWay = false;  // a folder named GLIMO.EXE in C:\GLIMO
  };
  const std::vector<Case> cases = {
      {"source drive not mapped",
       "Q",
       {"drive Q: is not mapped to a folder or a disk image (map it with --drive Q=FOLDER), so "
        "ZUZURI.KVF was looked for on drive C: instead",
        "ZUZURI.KVF is not on drive C: (looked in " + target + ")"}},
      {"archive not on the source drive",
       "B",
       {"ZUZURI.KVF is not on drive B: (looked in " + (ws_.Base() / "empty").string() + ")"}},
      {"member cannot be written",
       "A",
       {"GLIMO.EXE could not be written to " + target + "/GLIMO.EXE: Is a directory"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(ws_.Target());
    fs::create_directories(ws_.Target());
    if (c.folderInTheWay) fs::create_directories(ws_.Target() / "GLIMO" / "GLIMO.EXE");
    const InstallRun run = ws_.Install(c.source + "<Enter><Enter> <Enter><Enter>", {},
                                       {"B=" + (ws_.Base() / "empty").string()});
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    std::string expected =
        "glimo-install: the installation failed: could not extract GLIMO.EXE "
        "from ZUZURI.KVF\n";
    for (const std::string& cause : c.causes) expected += "glimo-install: " + cause + "\n";
    EXPECT_EQ(run.err.substr(0, expected.size()), expected) << run.err;
  }
}

// Where a DOS emulator is on PATH, the last line says how to start the game.
TEST_F(InstallEndToEnd, TheLastLineTellsHowToPlayWithADosEmulatorAtHand) {
  SmallDisk();
  fs::create_directories(ws_.Bin());
  WriteBytes(ws_.Bin() / "dosbox-x", "#!/bin/sh\n");
  fs::permissions(ws_.Bin() / "dosbox-x", fs::perms::owner_all);
  const InstallRun run = ws_.Install("<Enter><Enter> <Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  const std::string folder = (ws_.Target() / "GLIMO").string();
  EXPECT_EQ(run.out, "GlimoVGA is installed in " + folder + "; play it with: dosbox-x " + folder +
                         "/GLIMO.EXE\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(InstallEndToEnd, ExistingTargetDirectoryIsUsed) {
  SmallDisk();
  fs::create_directories(ws_.Target() / "GLIMO");
  WriteBytes(ws_.Target() / "GLIMO" / "SCORES.DAT", "high scores");
  const InstallRun run = ws_.Install("<Enter><Enter> <Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  ExpectGameFiles(ws_.Target() / "GLIMO", files_);
  EXPECT_EQ(ReadBytes(ws_.Target() / "GLIMO" / "SCORES.DAT"), "high scores");
}

// Files of the game and the readme that are already there as hard links to
// files outside the drive are replaced as names: the files outside keep
// what they hold.
TEST_F(InstallEndToEnd, HardLinksInTheTargetAreReplacedNotWrittenThrough) {
  SmallDisk();
  fs::create_directories(ws_.Target() / "GLIMO");
  const fs::path outside = ws_.Base() / "outside";
  fs::create_directories(outside);
  for (const std::string name : {"GLIMO.EXE", "GREADME.GDX"}) {
    WriteBytes(outside / name, "keep me");
    fs::create_hard_link(outside / name, ws_.Target() / "GLIMO" / name);
  }
  const InstallRun run = ws_.Install("<Enter><Enter> <Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  ExpectGameFiles(ws_.Target() / "GLIMO", files_);
  EXPECT_EQ(ReadBytes(ws_.Target() / "GLIMO" / "GREADME.GDX"), kReadme);
  for (const std::string name : {"GLIMO.EXE", "GREADME.GDX"}) {
    EXPECT_EQ(ReadBytes(outside / name), "keep me") << name;
  }
}

// ---- the archive and the readme ----

TEST_F(InstallEndToEnd, MissingMemberEndsTheInstallKeepingEarlierMembers) {
  SmallDisk(Archiver::kKvf, "GMANUAL.DOC");
  const InstallRun run = ws_.Install("<Enter><Enter> <Enter><Enter>");
  EXPECT_EQ(run.exitCode, 1) << run.Describe();
  ASSERT_EQ(run.screens.size(), 5u) << run.Describe();
  const Snapshot& s = run.Screen(4);
  EXPECT_EQ(s.Text(18, 10, 69), BoxRow("║", "Extracting GMANUAL.DOC", 2, 60)) << s.Dump();
  // No reason for a failed extraction: the instructions stay.
  ExpectInstallErrorScreen(s, "Your instructions: install from drive A: to C:\\GLIMO");
  ExpectBlank(run.Screen(5));
  ExpectGameFiles(ws_.Target() / "GLIMO", files_, 2);
  EXPECT_EQ(run.err,
            "glimo-install: the installation failed: could not extract GMANUAL.DOC from "
            "ZUZURI.KVF\nglimo-install: ZUZURI.KVF on drive A: holds no member GMANUAL.DOC "
            "(looked in " +
                ws_.Disk().string() + ")\n");
}

// Where a member of a level-1 archive stands: its offset, header size and
// packed size.
struct MemberPlace {
  size_t offset = 0;
  size_t headerBytes = 0;
  size_t packedBytes = 0;
};
MemberPlace FindMember(const std::string& archive, const std::string& name) {
  MemberPlace place;
  auto byte = [&](size_t at) { return static_cast<size_t>(static_cast<uint8_t>(archive.at(at))); };
  while (byte(place.offset) != 0) {
    place.headerBytes = byte(place.offset) + 2;
    // In a level-1 header the packed size counts the extended headers too.
    place.packedBytes = byte(place.offset + 7) | byte(place.offset + 8) << 8 |
                        byte(place.offset + 9) << 16 | byte(place.offset + 10) << 24;
    if (archive.substr(place.offset + 22, byte(place.offset + 21)) == name) return place;
    place.offset += place.headerBytes + place.packedBytes;
  }
  ADD_FAILURE() << name << " is not in the archive";
  return place;
}

TEST_F(InstallEndToEnd, DamagedMemberEndsTheInstallAndIsNotLeftBehind) {
  for (const Archiver archiver : {Archiver::kKvf, Archiver::kJlha}) {
    SCOPED_TRACE(ArchiverName(archiver));
    fs::remove_all(ws_.Target() / "GLIMO");
    fs::remove(ws_.Disk() / "ZUZURI.KVF");
    SmallDisk(archiver);
    std::string archive = ReadBytes(ws_.Disk() / "ZUZURI.KVF");
    const MemberPlace rsc = FindMember(archive, "GLIMO.RSC");
    archive[rsc.offset + rsc.headerBytes + rsc.packedBytes / 2] ^= 0x55;
    WriteBytes(ws_.Disk() / "ZUZURI.KVF", archive);

    const InstallRun run = ws_.Install("<Enter><Enter> <Enter><Enter>");
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    ASSERT_EQ(run.screens.size(), 5u) << run.Describe();
    EXPECT_EQ(run.Screen(4).Text(18, 10, 69), BoxRow("║", "Extracting GLIMO.RSC", 2, 60));
    EXPECT_NE(run.err.find("\nglimo-install: GLIMO.RSC in ZUZURI.KVF is damaged: its data does "
                           "not unpack, or does not match its CRC\n"),
              std::string::npos)
        << run.err;
    ExpectInstallErrorScreen(run.Screen(4),
                             "Your instructions: install from drive A: to C:\\GLIMO");
    ExpectGameFiles(ws_.Target() / "GLIMO", files_, 1);
  }
}

// The install goes on without the readme, and says so once the screen is
// given back, without changing the exit code.
TEST_F(InstallEndToEnd, AReadmeThatCannotBeCopiedDoesNotStopTheInstall) {
  for (const bool folderInTheWay : {false, true}) {
    SCOPED_TRACE(folderInTheWay ? "GREADME.1ST is a folder" : "no GREADME.1ST");
    fs::remove_all(ws_.Target() / "GLIMO");
    fs::remove(ws_.Disk() / "ZUZURI.KVF");
    SmallDisk(Archiver::kKvf, "", false);
    if (folderInTheWay) fs::create_directories(ws_.Disk() / "GREADME.1ST");
    const InstallRun run = ws_.Install("<Enter><Enter> <Enter>");
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ExpectGameFiles(ws_.Target() / "GLIMO", files_);
    EXPECT_FALSE(fs::exists(ws_.Target() / "GLIMO" / "GREADME.GDX"));
    EXPECT_EQ(run.out, "GlimoVGA is installed in " + (ws_.Target() / "GLIMO").string() + "\n");
    EXPECT_EQ(run.err,
              "glimo-install: the readme could not be copied: A:GREADME.1ST to "
              "C:\\GLIMO\\GREADME.GDX\n");
  }
}

// A disk whose archiver wrote -lh4- for one member and a wrong header
// checksum for another installs, as it did under DOS.
TEST_F(InstallEndToEnd, InstallsMembersThatAStrictReaderWouldRefuse) {
  SmallDisk();
  std::string archive = ReadBytes(ws_.Disk() / "ZUZURI.KVF");
  // Every small game file is shorter than 4096 bytes, so its lh5 stream is
  // an -lh4- stream too.
  const MemberPlace exe = FindMember(archive, "GLIMO.EXE");
  ASSERT_EQ(archive.substr(exe.offset + 2, 5), "-lh5-");
  archive[exe.offset + 5] = '4';
  archive[exe.offset + 1] = static_cast<char>(archive[exe.offset + 1] - 1);  // checksum kept right
  const MemberPlace doc = FindMember(archive, "GMANUAL.DOC");
  archive[doc.offset + 1] = static_cast<char>(archive[doc.offset + 1] ^ 0x5A);
  WriteBytes(ws_.Disk() / "ZUZURI.KVF", archive);

  const InstallRun run = ws_.Install("<Enter><Enter> <Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_EQ(run.LastKeyScreen().Text(12, 32, 47), BoxRow("║", " Completed", 2, 16));
  ExpectGameFiles(ws_.Target() / "GLIMO", files_);
  EXPECT_EQ(run.err, "");
}

// ---- keys, adapters and memory ----

// E0h is the code page's alpha: typed, it is a character of the field like
// any other, not the start of an extended key.
TEST_F(InstallEndToEnd, AlphaTypedAtEitherPromptIsShown) {
  SmallDisk();
  struct Case {
    const char* prompt;
    std::string keys;
    size_t screen;  // the screen at the key wait right after alpha
    int column;     // the field's first column
  };
  const Case cases[] = {
      {"source", "\u03b1<Esc>", 2, 39},
      {"target", "<Enter>\u03b1<Esc><Esc>", 3, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    const InstallRun run = ws_.Install(c.keys);
    EXPECT_EQ(run.exitCode, 0) << run.Describe();
    const Snapshot& s = run.Screen(c.screen);
    // Alpha replaced the default, and the cursor stands after it.
    EXPECT_EQ(s.Text(18, c.column, c.column + 2), "\u03b1  ") << s.Dump();
    EXPECT_EQ(s.cursorColumn, c.column + 1);
  }
}

// Whatever goes to the terminal from the installer shows control bytes
// escaped, wherever they come from: a folder's name, a --drive value, a
// word that the command line refuses. A name typed on the PC's code page
// becomes a UTF-8 host name and is shown as one.
TEST_F(InstallEndToEnd, TextsForTheTerminalShowControlBytesEscaped) {
  SmallDisk(Archiver::kKvf, "", false);
  const auto expectNoControls = [](const std::string& text) {
    for (const char c : text) {
      EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n')
          << "a raw control byte " << int(c) << " in: " << text;
    }
  };
  const fs::path evil = ws_.Base() / "d\x1b]0;owned\x07";
  fs::create_directories(evil);
  const std::string shownEvil = (ws_.Base() / "d\\x1B]0;owned\\x07").string();

  // The installed-in line and the readme's line, for a drive in that folder.
  const InstallRun run =
      ws_.Install("<Enter><Enter> <Enter>", {"A:", "D", "GLIMO"}, {"D=" + evil.string()});
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_EQ(run.out, "GlimoVGA is installed in " + shownEvil + "/GLIMO\n");
  EXPECT_NE(run.err.find("the readme could not be copied"), std::string::npos) << run.err;
  expectNoControls(run.out);
  expectNoControls(run.err);

  // é typed at the target prompt.
  const InstallRun typed = ws_.Install("<Enter>C:\\CAF\u00e9<Enter> <Enter>");
  ASSERT_EQ(typed.exitCode, 0) << typed.Describe();
  EXPECT_TRUE(fs::is_directory(ws_.Target() / "CAF\u00e9")) << typed.Describe();
  EXPECT_EQ(typed.out, "GlimoVGA is installed in " + (ws_.Target() / "CAF\u00e9").string() + "\n");

  struct Case {
    std::vector<std::string> arguments;
    std::string shown;  // in standard output or error
  };
  const Case cases[] = {
      // A folder that is not there is made when first used; an image must be.
      {{"--drive", "Q=/nope\x1b[2J.img"}, "/nope\\x1B[2J.img"},
      {{"--drive", "D=" + evil.string(), "--help"}, "D:  " + shownEvil},
      {{"--bogus\x07"}, "--bogus\\x07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    std::vector<std::string> argv = {GLIMO_INSTALL_EXE};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    Execute(argv, {ws_.Base(), ws_.Base() / "run.out", ws_.Base() / "run.err"});
    const std::string both = ReadBytes(ws_.Base() / "run.out") + ReadBytes(ws_.Base() / "run.err");
    EXPECT_NE(both.find(c.shown), std::string::npos) << both;
    expectNoControls(both);
  }
}

TEST_F(InstallEndToEnd, EscapeAtTheInsertDiskPromptGoesOn) {
  SmallDisk();
  const InstallRun run = ws_.Install("<Enter><Enter><Esc><Enter>");
  ASSERT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_EQ(run.Screen(4).Text(12, 32, 47), BoxRow("║", " Completed", 2, 16));
  ExpectGameFiles(ws_.Target() / "GLIMO", files_);
}

TEST_F(InstallEndToEnd, MonochromeAdapterShowsTheSameScreens) {
  // The installer uses no colour that the monochrome adapter changes (blue
  // and bright blue foregrounds), so every cell is as on the colour screen.
  SmallDisk();
  const InstallRun colour = ws_.Install("<Enter><Enter> <Enter>");
  fs::remove_all(ws_.Target() / "GLIMO");
  const InstallRun mono = ws_.Install("<Enter><Enter> <Enter>", {"--mono"});
  ASSERT_EQ(mono.exitCode, 0) << mono.Describe();
  ASSERT_EQ(mono.screens.size(), colour.screens.size());
  for (size_t n = 1; n <= mono.screens.size(); ++n) {
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(mono.Screen(n).Text(row), colour.Screen(n).Text(row)) << n << ":" << row;
      EXPECT_EQ(mono.Screen(n).Attrs(row, 1, 80), colour.Screen(n).Attrs(row, 1, 80))
          << n << ":" << row;
    }
  }
  ExpectGameFiles(ws_.Target() / "GLIMO", files_);
}

TEST_F(InstallEndToEnd, TooLittleMemoryEndsWithTheAllocationError) {
  SmallDisk();
  // The install list alone takes 60,800 bytes.
  const InstallRun run = ws_.Install("<Enter><Enter> <Enter>", {"--memory-kb", "64"});
  EXPECT_EQ(run.exitCode, 8) << run.Describe();
  EXPECT_NE(run.out.find("MAKEKIT Allocation Error"), std::string::npos) << run.out;
  ASSERT_EQ(run.screens.size(), 1u) << run.Describe();
  EXPECT_NE(run.Screen(1).Text(1), Repeat("▒", 80)) << "no banner was painted";
  EXPECT_TRUE(fs::is_empty(ws_.Target()));
}

TEST_F(InstallEndToEnd, OneKilobyteOfMemoryEndsBeforeAnythingIsDrawn) {
  SmallDisk();
  const InstallRun run = ws_.Install("<Esc>", {"--memory-kb", "1"});
  EXPECT_EQ(run.exitCode, 8) << run.Describe();
  EXPECT_EQ(run.out, "MAKEKIT Allocation Error");
  ASSERT_EQ(run.screens.size(), 1u) << run.Describe();
  // The adapter's screen as the program found it: blanks in light grey.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(run.Screen(1).Text(row), std::string(80, ' ')) << row;
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(run.Screen(1).Attr(row, column), 0x07) << row << "," << column;
    }
  }
  EXPECT_TRUE(fs::is_empty(ws_.Target()));
}

}  // namespace
}  // namespace glimo::e2e
