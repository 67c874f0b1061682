// File copy on real temporary folders.
#include "files/copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "fat/fat_volume.h"
#include "files_fixture.h"
#include "host/host_beneath.h"
#include "support/fat_images.h"

namespace glimo {
namespace {

using testing::FilesTest;
using testing::Pattern;
using testing::ReadHostFile;
using testing::WriteHostFile;
namespace fs = std::filesystem;

// 2 March 1995, 09:30:14: a stamp DOS can hold exactly (even seconds).
const dos::FileStamp kSourceStamp{(9 << 11) | (30 << 5) | 7, (15 << 9) | (3 << 5) | 2};

class CopyFileTest : public FilesTest {
 protected:
  void MakeSource(const std::string& bytes) {
    WriteHostFile(driveA_ / "GREADME.1ST", bytes);
    const std::time_t when = dos::TimeFromStamp(kSourceStamp);
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (driveA_ / "GREADME.1ST").c_str(), times, 0), 0);
  }
  std::time_t TargetTime(const fs::path& target) {
    struct stat info {};
    stat(target.c_str(), &info);
    return info.st_mtime;
  }
  void ExpectNothingHeld() {
    EXPECT_EQ(dos::OpenHandleCount(), 0);
    EXPECT_EQ(dos::LargestFreeBlock(), freeAtStart_) << "the transfer block is released";
  }
  void SetUp() override {
    FilesTest::SetUp();
    fs::create_directories(driveC_ / "GLIMO");
    // The first text operation makes the scratch pool; measure after it.
    ScopedScratch warm;
    freeAtStart_ = dos::LargestFreeBlock();
  }
  uint16_t freeAtStart_ = 0;
};

class CopySizeTest : public CopyFileTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(CopySizeTest, CopiesBytesAndStamp) {
  const std::string bytes = Pattern(GetParam());
  MakeSource(bytes);
  EXPECT_EQ(CopyFile("A:GREADME.1ST", "C:\\GLIMO\\GREADME.GDX"), 1);
  const fs::path target = driveC_ / "GLIMO" / "GREADME.GDX";
  EXPECT_EQ(ReadHostFile(target), bytes);
  EXPECT_EQ(TargetTime(target), dos::TimeFromStamp(kSourceStamp));
  ExpectNothingHeld();
}

// A time zone for the length of a scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    hadZone_ = old != nullptr;
    if (hadZone_) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadZone_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool hadZone_ = false;
  std::string saved_;
};

// The copy has the source's modification time exactly, also where the DOS
// stamp cannot say it: an odd second with its fraction, and either 02:30 of
// the night that summer time ends (Central European rules, given in POSIX
// form so that no zone database is needed).
TEST_F(CopyFileTest, TheCopyHasTheSourcesTimeExactly) {
  const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const struct {
    const char* name;
    struct timespec time;
  } cases[] = {
      {"odd second and a fraction", {794137815, 123456789}},
      {"29 October 2023, 02:30 summer time", {1698539400, 0}},
      {"29 October 2023, 02:30 winter time", {1698543000, 0}},
  };
  const fs::path source = driveA_ / "GREADME.1ST";
  const fs::path target = driveC_ / "GLIMO" / "GREADME.GDX";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(source, "read me");
    const struct timespec times[2] = {c.time, c.time};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    ASSERT_EQ(CopyFile("A:GREADME.1ST", "C:\\GLIMO\\GREADME.GDX"), 1);
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, c.time.tv_sec);
    EXPECT_EQ(info.st_mtim.tv_nsec, c.time.tv_nsec);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopySizeTest,
                         ::testing::Values(0, 100, kCopyBlockBytes, 2 * kCopyBlockBytes + 100),
                         [](const auto& info) { return std::to_string(info.param); });

TEST_F(CopyFileTest, ReplacesAnExistingTarget) {
  MakeSource("short");
  WriteHostFile(driveC_ / "GLIMO" / "GREADME.GDX", Pattern(40000));
  EXPECT_EQ(CopyFile("A:\\greadme.1st", "c:\\glimo\\greadme.gdx"), 1);
  EXPECT_EQ(ReadHostFile(driveC_ / "GLIMO" / "GREADME.GDX"), "short");
}

// The target's name may be a hard link to a file outside the drive: the copy
// replaces the name, whether it succeeds or fails, and never writes there.
TEST_F(CopyFileTest, AHardLinkedTargetKeepsItsOtherName) {
  const fs::path outside = base_ / "outside.txt";
  const fs::path target = driveC_ / "GLIMO" / "GREADME.GDX";
  WriteHostFile(outside, "outside");
  fs::create_hard_link(outside, target);
  MakeSource("short");
  EXPECT_EQ(CopyFile("A:GREADME.1ST", "C:\\GLIMO\\GREADME.GDX"), 1);
  EXPECT_EQ(ReadHostFile(target), "short");
  EXPECT_EQ(ReadHostFile(outside), "outside");

  fs::remove(target);
  fs::create_hard_link(outside, target);
  MakeSource(Pattern(2 * kCopyBlockBytes + 100));
  int16_t result = 1;
  {
    testing::FileSizeLimit limit(20000);
    result = CopyFile("A:GREADME.1ST", "C:\\GLIMO\\GREADME.GDX");
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadHostFile(outside), "outside");
  EXPECT_FALSE(fs::exists(target));
  ExpectNothingHeld();
}

TEST_F(CopyFileTest, NamesAreExpanded) {
  MakeSource("x");
  // %1 is the first parameter, C: in this machine.
  EXPECT_EQ(CopyFile("A:GREADME.1ST", "%1\\GLIMO\\~71README.GDX"), 1);
  EXPECT_TRUE(fs::exists(driveC_ / "GLIMO" / "GREADME.GDX"));
}

TEST_F(CopyFileTest, MissingSourceCreatesNothing) {
  WriteHostFile(driveC_ / "GLIMO" / "GREADME.GDX", "old");
  EXPECT_EQ(CopyFile("A:MISSING.TXT", "C:\\GLIMO\\GREADME.GDX"), 0);
  EXPECT_EQ(CopyFile("A:MISSING.TXT", "C:\\GLIMO\\NEW.GDX"), 0);
  EXPECT_EQ(ReadHostFile(driveC_ / "GLIMO" / "GREADME.GDX"), "old");
  EXPECT_FALSE(fs::exists(driveC_ / "GLIMO" / "NEW.GDX"));
  ExpectNothingHeld();
}

TEST_F(CopyFileTest, TargetThatCannotBeCreated) {
  MakeSource("data");
  EXPECT_EQ(CopyFile("A:GREADME.1ST", "C:\\NOPE\\GREADME.GDX"), 0);
  EXPECT_EQ(CopyFile("A:GREADME.1ST", "C:\\GLIMO"), 0) << "a directory";
  WriteHostFile(driveC_ / "GLIMO" / "LOCKED.GDX", "kept");
  fs::permissions(driveC_ / "GLIMO" / "LOCKED.GDX", fs::perms::owner_read);
  EXPECT_EQ(CopyFile("A:GREADME.1ST", "C:\\GLIMO\\LOCKED.GDX"), 0) << "read-only";
  EXPECT_EQ(ReadHostFile(driveC_ / "GLIMO" / "LOCKED.GDX"), "kept");
  ExpectNothingHeld();
}

TEST_F(CopyFileTest, FullDiskLeavesNoPartialTarget) {
  MakeSource(Pattern(2 * kCopyBlockBytes + 100));
  int16_t result = 1;
  {
    testing::FileSizeLimit limit(20000);  // room for the first block only
    result = CopyFile("A:GREADME.1ST", "C:\\GLIMO\\GREADME.GDX");
  }
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(fs::exists(driveC_ / "GLIMO" / "GREADME.GDX"));
  ExpectNothingHeld();
}

TEST_F(CopyFileTest, FullDiskAtABlockBoundary) {
  // The disk fills exactly with the first block; the second gets nothing.
  MakeSource(Pattern(2 * kCopyBlockBytes));
  int16_t result = 1;
  {
    testing::FileSizeLimit limit(kCopyBlockBytes);
    result = CopyFile("A:GREADME.1ST", "C:\\GLIMO\\GREADME.GDX");
  }
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(fs::exists(driveC_ / "GLIMO" / "GREADME.GDX"));
}

// A readme on a disk image whose cluster chain ends before its size: the
// copy must fail, not take the part before the break for the whole file.
TEST_F(CopyFileTest, ACutChainOnADiskImageFailsTheCopy) {
  if (!testing::ImageToolsPresent()) GTEST_SKIP() << "dosfstools or mtools missing";
  static const testing::ImageFormat kFloppy = {"Floppy1440", "-F 12", 1440, 0, 12};
  const fs::path imagePath = base_ / "disk.img";
  const testing::FatImage image(imagePath, kFloppy);
  ASSERT_TRUE(image.Format());
  WriteHostFile(base_ / "GREADME.1ST", Pattern(20000));
  ASSERT_TRUE(image.Copy({base_ / "GREADME.1ST"}));
  std::string bytes = testing::ReadAll(imagePath);
  {
    const host::UniqueFd fd(open(imagePath.c_str(), O_RDONLY | O_CLOEXEC));
    const std::optional<fat::FatVolume> volume = fat::OpenFatVolume(fd.get());
    ASSERT_TRUE(volume);
    const auto entries = fat::ListDirectory(*volume, nullptr);
    ASSERT_TRUE(entries && entries->size() == 1);
    // The chain ends after four of the file's forty 512-byte clusters.
    testing::SetFat12Link(bytes, volume->layout.fatStart, volume->layout.fatBytes,
                          entries->front().firstCluster + 3, 0xFFF);
  }
  testing::WriteAll(imagePath, bytes);
  dos::MapDriveImage('A', imagePath);
  EXPECT_EQ(CopyFile("A:GREADME.1ST", "C:\\GLIMO\\GREADME.GDX"), 0);
  EXPECT_FALSE(fs::exists(driveC_ / "GLIMO" / "GREADME.GDX"));
  ExpectNothingHeld();
}

TEST_F(CopyFileTest, ReadErrorLeavesNoPartialTarget) {
  // Reading a process's own memory file from its start fails on Linux:
  // a real read error from an ordinary-looking file.
  dos::MapDrive('P', "/proc/self");
  const dos::DosResult<uint16_t> probe = dos::OpenFile("P:\\MEM", 0);
  if (!probe.ok) GTEST_SKIP() << "no /proc/self/mem to read";
  uint8_t byte = 0;
  const bool readFails = !dos::ReadFile(probe.value, &byte, 1).ok;
  dos::CloseFile(probe.value);
  if (!readFails) GTEST_SKIP() << "/proc/self/mem reads here";
  EXPECT_EQ(CopyFile("P:\\MEM", "C:\\GLIMO\\MEM.BIN"), 0);
  EXPECT_FALSE(fs::exists(driveC_ / "GLIMO" / "MEM.BIN"));
  ExpectNothingHeld();
}

}  // namespace
}  // namespace glimo
