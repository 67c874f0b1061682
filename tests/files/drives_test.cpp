// Drives and directories on real temporary folders.
#include "files/drives.h"

#include <gtest/gtest.h>

#include "files_fixture.h"

namespace glimo {
namespace {

using testing::FilesTest;
using testing::WriteHostFile;
namespace fs = std::filesystem;

// Counts calls to OuterHandler and is reset before each selection, so the test can show that
// SelectDrive never passes an error on to the handler that was installed before it.
uint8_t g_outerHandlerCalls = 0;
uint8_t OuterHandler() {
  ++g_outerHandlerCalls;
  return 3;
}

// The host folder is named Games while the tests ask for C:\GAMES, so drive lookups must match
// names without regard to case.
class DrivesTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    fs::create_directories(driveC_ / "Games");
    dos::MapDrive('E', base_ / "no-disk");  // exists, but nothing can be read
  }
};

// One SelectDrive input with its expected return (1 selected, 0 refused) and the current drive
// afterwards, counted from A, so 2 is C:.
struct SelectCase {
  const char* name;
  const char* text;
  int16_t result;
  uint8_t currentAfter;  // 0 = A
};

// Prints only the text, quoted, so a gtest failure shows which input failed, the empty one
// included.
std::ostream& operator<<(std::ostream& out, const SelectCase& c) {
  return out << '"' << c.text << '"';
}

class SelectDriveTest : public DrivesTest, public ::testing::WithParamInterface<SelectCase> {};

// Each case starts on A: with C:'s directory set to \GAMES and OuterHandler installed, so one run
// checks the result, the drive reached, the restored vector and C:'s directory together.
TEST_P(SelectDriveTest, SelectsOnlyReadyDrives) {
  const SelectCase& c = GetParam();
  ASSERT_EQ(dos::CurrentDisk(), 0);
  ASSERT_TRUE(dos::SetCurrentDirectory("C:\\GAMES"));
  g_outerHandlerCalls = 0;
  dos::SetCriticalErrorVector(OuterHandler);

  EXPECT_EQ(SelectDrive(c.text), c.result);
  EXPECT_EQ(dos::CurrentDisk(), c.currentAfter);
  EXPECT_EQ(dos::GetCriticalErrorVector(), &OuterHandler) << "the vector is put back";
  EXPECT_EQ(g_outerHandlerCalls, 0) << "the test never reaches the outer handler";
  EXPECT_EQ(dos::ResolveDosPath("C:X").value.dos, "C:\\GAMES\\X") << "C:'s directory is kept";
}

// Only the first character picks the drive and %1 expands to C:, so five texts land on C: (2); the
// empty text succeeds but stays on A: (0); an unmapped letter, a digit and the unreadable E: all
// return 0 and leave A: current.
INSTANTIATE_TEST_SUITE_P(
    Texts, SelectDriveTest,
    ::testing::Values(SelectCase{"LowerCase", "c:", 1, 2}, SelectCase{"UpperCase", "C:", 1, 2},
                      SelectCase{"LetterAlone", "c", 1, 2},
                      SelectCase{"OnlyFirstCharacterCounts", "C:\\ANYTHING", 1, 2},
                      SelectCase{"ParameterExpanded", "%1", 1, 2},
                      SelectCase{"EmptyKeepsCurrent", "", 1, 0},
                      SelectCase{"NoDriveBehindLetter", "Q:", 0, 0},
                      SelectCase{"NotALetter", "1:", 0, 0}, SelectCase{"NotReady", "E:", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// DriveReady takes the same texts but only answers: mapped, readable drives give 1, while E: and
// the unmapped Z: give 0, and the default critical error handler stays installed throughout.
TEST_F(DrivesTest, DriveReadyNeverPrompts) {
  EXPECT_EQ(DriveReady("a:"), 1);
  EXPECT_EQ(DriveReady("C"), 1);
  EXPECT_EQ(DriveReady(""), 1) << "the current drive";
  EXPECT_EQ(DriveReady("E:"), 0);
  EXPECT_EQ(DriveReady("Z:"), 0);
  EXPECT_EQ(dos::GetCriticalErrorVector(), &dos::DefaultCriticalErrorHandler);
  // The current drive losing its disk makes the empty text not ready too.
  dos::SelectDisk(4);
  EXPECT_EQ(DriveReady(""), 0);
}

TEST_F(DrivesTest, InstallDirectorySequence) {
  // What the install procedure does with the target C:\GLIMO, twice: the
  // second run finds the directory there.
  for (int run = 0; run < 2; ++run) {
    // Each run starts from C:'s root; CreateDir returns 1 only when it made the folder, so the
    // second run gets 0 for both folders while ChangeDir still succeeds.
    ASSERT_EQ(SelectDrive("C:"), 1);
    ChangeDir("\\");
    EXPECT_EQ(CreateDir("\\GLIMO"), run == 0 ? 1 : 0) << "run " << run;
    EXPECT_EQ(ChangeDir("\\GLIMO"), 1) << "run " << run;
    // Relative to the directory just set, so DATA is made inside C:\GLIMO.
    EXPECT_EQ(CreateDir("DATA"), run == 0 ? 1 : 0) << "a MAKEDIR entry, run " << run;
    ASSERT_EQ(SelectDrive("A:"), 1);
  }
  EXPECT_TRUE(fs::is_directory(driveC_ / "GLIMO" / "DATA"));
  // Switching back to A: leaves C:'s current directory at \GLIMO, so C:FILE resolves inside it.
  EXPECT_EQ(dos::ResolveDosPath("C:FILE").value.dos, "C:\\GLIMO\\FILE");
  EXPECT_EQ(dos::CurrentDisk(), 0);
}

TEST_F(DrivesTest, ChangeDirOfAnotherDriveKeepsTheCurrentDrive) {
  // A path naming another drive changes only that drive's directory; A: stays the current drive.
  EXPECT_EQ(ChangeDir("c:\\games"), 1);
  EXPECT_EQ(dos::CurrentDisk(), 0);
  EXPECT_EQ(dos::ResolveDosPath("C:X").value.dos, "C:\\GAMES\\X");
  EXPECT_EQ(ChangeDir("C:\\..\\..\\.."), 1) << ".. stops at the root";
  EXPECT_EQ(dos::ResolveDosPath("C:X").value.dos, "C:\\X");
  // A missing folder, an unmapped drive, and a new folder whose parent is missing all return 0.
  EXPECT_EQ(ChangeDir("C:\\NOPE"), 0);
  EXPECT_EQ(ChangeDir("Q:\\"), 0);
  EXPECT_EQ(CreateDir("Q:\\NEW"), 0);
  EXPECT_EQ(CreateDir("C:\\NOPE\\NEW"), 0);
}

// One set of disk figures handed to FreeSpace through the free-space source, with the byte count
// expected back.
struct SpaceCase {
  const char* name;
  dos::DiskFreeSpace figures;
  uint32_t bytes;
};

std::ostream& operator<<(std::ostream& out, const SpaceCase& c) {
  return out << c.name;
}

class FreeSpaceTest : public DrivesTest, public ::testing::WithParamInterface<SpaceCase> {};

// The first and third figures multiply into bytes per cluster kept in 16 bits, then times the
// second: 4 × 512 × 100 = 204800 and 64 × 512 × 65535 = 2147450880, while 128 × 512 = 65536 wraps
// to 0 and the result is 0.
TEST_P(FreeSpaceTest, KeepsBytesPerClusterInSixteenBits) {
  const SpaceCase& c = GetParam();
  dos::SetFreeSpaceSource([&c](char) { return c.figures; });
  EXPECT_EQ(FreeSpace("C:"), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Figures, FreeSpaceTest,
    ::testing::Values(SpaceCase{"FourSectorClusters", {4, 100, 512, 1000}, 204800},
                      SpaceCase{"ExactlyEnough", {1, 1, 50000, 1}, 50000},
                      SpaceCase{"OneByteShort", {1, 49999, 1, 49999}, 49999},
                      SpaceCase{"LargestHostFigure", {64, 65535, 512, 65535}, 2147450880u},
                      SpaceCase{"ClusterOf64KWrapsToZero", {128, 1000, 512, 1000}, 0},
                      SpaceCase{"NoFreeClusters", {8, 0, 512, 1000}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Q: is not mapped, so FreeSpace measures the current drive instead: A: gives 2 × 512 × 100 =
// 102400, C: gives 1 × 512 × 10 = 5120, and once C: is current, Q: gives 5120 too.
TEST_F(DrivesTest, FreeSpaceOfAMissingDriveMeasuresTheCurrentOne) {
  dos::SetFreeSpaceSource([](char letter) {
    return letter == 'A' ? dos::DiskFreeSpace{2, 100, 512, 1000}
                         : dos::DiskFreeSpace{1, 10, 512, 1000};
  });
  EXPECT_EQ(FreeSpace("Q:"), 102400u);
  EXPECT_EQ(FreeSpace(""), 102400u);
  EXPECT_EQ(FreeSpace("c"), 5120u);
  dos::SelectDisk(2);
  EXPECT_EQ(FreeSpace("Q:"), 5120u);
  // With the current drive unreadable too, DOS would prompt until a disk
  // came; there is nothing to wait for here.
  dos::SelectDisk(4);
  EXPECT_EQ(FreeSpace("Q:"), 0u);
}

TEST_F(DrivesTest, FreeSpaceOfTheHostFolder) {
  // The figures come from the host folder, so the checks only bound the result rather than match
  // an exact number.
  const uint32_t free = FreeSpace("C:");
  const fs::space_info host = fs::space(driveC_);
  EXPECT_GT(free, 0u);
  EXPECT_LE(free, host.available);
  EXPECT_LT(free, 0x80000000u) << "stays positive when the caller compares it signed";
}

TEST_F(DrivesTest, FileExistsUsesTheMasks) {
  WriteHostFile(driveC_ / "Games" / "Readme.1st", "r");
  WriteHostFile(driveC_ / ".hidden", "h");
  WriteHostFile(driveC_ / ".xnul", "h");  // hidden, and its name ends in nul
  struct Case {
    const char* name;
    int16_t found;
  };
  // Names ending in NUL take their own path: they are found when the folder before them exists
  // (GAMES\NUL, not NOPE\NUL), and, unlike .HIDDEN, the hidden .XNUL is not found that way.
  const Case cases[] = {
      {"C:\\GAMES\\README.1ST", 1},
      {"c:\\games\\readme.1st", 1},
      {"C:\\GAMES\\*.1ST", 1},
      {"C:\\GAMES\\R???ME.*", 1},
      {"C:\\GAMES\\*.TXT", 0},
      {"C:\\GAMES", 0},  // a directory
      {"C:\\*.*", 1},    // only the hidden files are files there
      {"C:\\.HIDDEN", 1},
      {"C:\\.XNUL", 0},  // mask 4 leaves hidden files out
      {"C:\\GAMES\\NUL", 1},
      {"C:\\GAMES\\nul", 1},
      {"C:\\NOPE\\NUL", 0},
      {"C:\\GAMES\\MISSING", 0},
      {"Q:\\*.*", 0},
      {"", 0},
  };
  // The name is printed quoted on failure, so the empty case is visible.
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.name), c.found) << '"' << c.name << '"';
}

}  // namespace
}  // namespace glimo
