// The DOS disk services on a drive mapped to a floppy image: search, open,
// read, stamps, folders, free space, and writes refused as on a
// write-protected disk, with the image's bytes never changed.
#include "dos/image_drive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dos/dos_files.h"
#include "support/fat_images.h"

namespace glimo::dos {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::WriteAll;

// Counts the calls of CountingHandler; it is reset in SetUp and before each drive where the count
// is checked.
int g_criticalErrors = 0;
uint8_t CountingHandler() {
  ++g_criticalErrors;
  return 3;  // fail
}

// CRLF line ends, as in a DOS text file; both strings are copied into the image and compared with
// what reads back.
const std::string kReadme = "GLIMO VGA -- read me first\r\n";
const std::string kInner = "inner file\r\n";

class ImageDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDrives();
    // The skip comes before mkdtemp, so base_ stays empty and TearDown must not remove it.
    if (!testing::ImageToolsPresent()) GTEST_SKIP() << "dosfstools or mtools missing";
    std::string pattern = (fs::temp_directory_path() / "glimo-imgdrv-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    static const testing::ImageFormat kFloppy = {"Floppy1440", "-F 12", 1440, 0, 12};
    image_ = base_ / "disk.img";
    const testing::FatImage image(image_, kFloppy);
    ASSERT_TRUE(image.Format());
    fs::create_directories(base_ / "host");
    WriteAll(base_ / "host" / "GREADME.1ST", kReadme);
    // readmeTime_ holds the host stamp given to the file before it is copied, so reads from the
    // image can be compared with it.
    readmeTime_ = testing::SetNoon(base_ / "host" / "GREADME.1ST", 1995, 7, 4);
    WriteAll(base_ / "host" / "HIDDEN.SYS", "h");
    WriteAll(base_ / "host" / "INNER.TXT", kInner);
    ASSERT_TRUE(image.Copy({base_ / "host" / "GREADME.1ST", base_ / "host" / "HIDDEN.SYS"}));
    // Sets the hidden attribute inside the image, so searches without the hidden bit should not
    // find the file.
    ASSERT_TRUE(testing::Shell("mattrib -i " + image_.string() + " +h ::/HIDDEN.SYS"));
    ASSERT_TRUE(image.MakeDir("SUB"));
    ASSERT_TRUE(image.Copy({base_ / "host" / "INNER.TXT"}, "SUB"));
    // A: is the image and the current disk, and searches fill record_ because it is the disk
    // transfer address.
    MapDriveImage('A', image_);
    SelectDisk(0);
    SetDiskTransferAddress(record_);
    g_criticalErrors = 0;
  }
  void TearDown() override {
    ResetDrives();
    if (!base_.empty()) fs::remove_all(base_);
  }

  // Reads in chunks of seven bytes, so longer files take several reads; it stops at an error or a
  // zero-byte read, starting from the current file pointer.
  std::string ReadHandle(uint16_t handle) {
    std::string bytes;
    char buffer[7];
    for (;;) {
      const DosResult<uint16_t> got = ReadFile(handle, buffer, sizeof buffer);
      if (!got.ok || got.value == 0) return bytes;
      bytes.append(buffer, got.value);
    }
  }
  // The found name starts at byte 30 of the search record; the record is zeroed beforehand, so a
  // NUL ends it.
  std::string FoundName() const { return reinterpret_cast<const char*>(record_ + 30); }

  fs::path base_, image_;
  std::time_t readmeTime_ = 0;
  uint8_t record_[kSearchRecordSize] = {};
};

TEST_F(ImageDriveTest, OpensAndReadsFilesWithTheStampsOfTheDisk) {
  const DosResult<uint16_t> handle = OpenFile("a:\\greadme.1st", 0);
  ASSERT_TRUE(handle.ok) << handle.error;
  EXPECT_EQ(ReadHandle(handle.value), kReadme);
  const DosResult<FileStamp> stamp = GetFileDateTime(handle.value);
  ASSERT_TRUE(stamp.ok);
  EXPECT_EQ(stamp.value.date, StampFromTime(readmeTime_).date);
  EXPECT_EQ(stamp.value.time, StampFromTime(readmeTime_).time);

  // Origin 2 counts from the end: 28 bytes minus 6 gives 22.
  const DosResult<uint32_t> end = MoveFilePointer(handle.value, -6, 2);
  ASSERT_TRUE(end.ok);
  EXPECT_EQ(end.value, kReadme.size() - 6);
  EXPECT_EQ(ReadHandle(handle.value), kReadme.substr(kReadme.size() - 6));
  // From the start 3 gives 3, then 2 from the current position gives 5; -9 from 5 would go before
  // the start and is refused, and origin 3 is no valid origin.
  EXPECT_EQ(MoveFilePointer(handle.value, 3, 0).value, 3u);
  EXPECT_EQ(MoveFilePointer(handle.value, 2, 1).value, 5u);
  EXPECT_FALSE(MoveFilePointer(handle.value, -9, 1).ok);
  EXPECT_FALSE(MoveFilePointer(handle.value, 0, 3).ok);
  EXPECT_TRUE(CloseFile(handle.value));
  EXPECT_EQ(OpenHandleCount(), 0);
}

TEST_F(ImageDriveTest, FoldersAndTheCurrentDirectory) {
  // A missing file, a missing folder, a folder opened as a file and a wildcard in the folder part
  // each give a different DOS error.
  EXPECT_EQ(OpenFile("A:\\NOPE.TXT", 0).error, kErrorFileNotFound);
  EXPECT_EQ(OpenFile("A:\\NOPE\\X.TXT", 0).error, kErrorPathNotFound);
  EXPECT_EQ(OpenFile("A:\\SUB", 0).error, kErrorAccessDenied);
  EXPECT_EQ(OpenFile("A:\\S*B\\X", 0).error, kErrorPathNotFound);
  EXPECT_FALSE(SetCurrentDirectory("A:\\GREADME.1ST"));
  EXPECT_FALSE(SetCurrentDirectory("A:\\NOPE"));
  ASSERT_TRUE(SetCurrentDirectory("a:\\sub"));
  const DosResult<uint16_t> inner = OpenFile("INNER.TXT", 0);
  ASSERT_TRUE(inner.ok);
  EXPECT_EQ(ReadHandle(inner.value), kInner);
  // "A:.." is taken relative to A:'s current directory, SUB, so it reaches the root.
  const DosResult<uint16_t> up = OpenFile("A:..\\GREADME.1ST", 0);
  ASSERT_TRUE(up.ok);
  EXPECT_EQ(ReadHandle(up.value), kReadme);
  // .. at the root stays at the root.
  EXPECT_TRUE(OpenFile("A:\\..\\..\\GREADME.1ST", 0).ok);
}

TEST_F(ImageDriveTest, SearchFindsEntriesAsDosDoes) {
  struct Case {
    const char* pattern;
    uint8_t mask;
    const char* found;  // nullptr: nothing found
  };
  // In the DOS attribute bits 0x02 is hidden, 0x04 system and 0x10 directory: HIDDEN.SYS is found
  // only with mask 7, SUB only with 0x10, and NUL only in a folder that exists.
  const Case cases[] = {
      {"A:\\GREADME.1ST", 7, "GREADME.1ST"},
      {"a:\\greadme.1st", 4, "GREADME.1ST"},
      {"A:\\HIDDEN.SYS", 4, nullptr},
      {"A:\\HIDDEN.SYS", 7, "HIDDEN.SYS"},
      {"A:\\SUB", 7, nullptr},
      {"A:\\SUB", 0x10, "SUB"},
      {"A:\\SUB\\*.TXT", 7, "INNER.TXT"},
      {"A:\\*.*", 4, "GREADME.1ST"},
      {"A:\\*.XYZ", 7, nullptr},
      {"A:\\SUB\\NUL", 4, "NUL"},
      {"A:\\NOPE\\NUL", 4, nullptr},
      {"A:\\GLIMODIS*.*", 0x3F, nullptr},  // the volume label is no entry
  };
  for (const Case& c : cases) {
    // Clearing the record keeps a name from an earlier case from passing for a new find.
    std::memset(record_, 0, sizeof record_);
    EXPECT_EQ(FindFirst(c.pattern, c.mask), c.found != nullptr) << c.pattern;
    if (c.found != nullptr) {
      EXPECT_EQ(FoundName(), c.found) << c.pattern;
    }
  }
  ASSERT_TRUE(FindFirst("A:\\GREADME.1ST", 7));
  // Byte 21 holds the attribute and bytes 24 and 25 the little-endian date; only the low byte of
  // the size at 26 is checked, which is enough for the 28-byte readme.
  EXPECT_EQ(record_[21], kAttrArchive);
  EXPECT_EQ(record_[24] | (record_[25] << 8), StampFromTime(readmeTime_).date);
  EXPECT_EQ(record_[26], kReadme.size());
}

TEST_F(ImageDriveTest, WritesMeetAWriteProtectedDiskAndTheImageStaysAsItWas) {
  const std::string before = ReadAll(image_);
  // The modification time shows that the image file was not even rewritten with the same bytes.
  const auto modified = fs::last_write_time(image_);
  SetCriticalErrorVector(CountingHandler);
  EXPECT_EQ(CreateFile("A:\\NEW.TXT", 0).error, kErrorWriteProtect);
  EXPECT_EQ(CreateFile("A:\\GREADME.1ST", 0).error, kErrorWriteProtect);
  EXPECT_FALSE(CreateDirectory("A:\\NEWDIR"));
  EXPECT_FALSE(DeleteFile("A:\\GREADME.1ST"));
  // Opening writes nothing, so it succeeds as under DOS; the write fails.
  const DosResult<uint16_t> handle = OpenFile("A:\\GREADME.1ST", 2);
  ASSERT_TRUE(handle.ok);
  const DosResult<uint16_t> written = WriteFile(handle.value, "x", 1);
  EXPECT_FALSE(written.ok);
  EXPECT_EQ(written.error, kErrorWriteProtect);
  EXPECT_FALSE(SetFileDateTime(handle.value, {0, 0x21}));
  // Six writes were tried: two creates, the new folder, the delete, the write and the stamp
  // change.
  EXPECT_EQ(g_criticalErrors, 6) << "each write goes through the critical-error handler";
  // The failed write left the pointer at the start, so the whole readme still reads back.
  EXPECT_EQ(ReadHandle(handle.value), kReadme);
  SetCriticalErrorVector(nullptr);
  EXPECT_FALSE(CreateFile("A:\\NEW.TXT", 0).ok) << "the default handler answers fail";
  EXPECT_TRUE(ReadAll(image_) == before);
  EXPECT_EQ(fs::last_write_time(image_), modified);
}

TEST_F(ImageDriveTest, FreeSpaceIsNoneAndTheGeometryIsTheDisks) {
  // Drive number 1 is A: here, since 0 stands for the current drive.
  const DiskFreeSpace space = GetDiskFreeSpace(1);
  EXPECT_EQ(space.sectorsPerCluster, 1);
  EXPECT_EQ(space.bytesPerSector, 512);
  EXPECT_EQ(space.freeClusters, 0);
  EXPECT_EQ(space.totalClusters, 2847);
}

TEST_F(ImageDriveTest, AnUnreadableImageIsADriveThatIsNotReady) {
  SetCriticalErrorVector(CountingHandler);
  // A missing image and an all-zero one are both disks that cannot be read, and both are tested
  // the same way.
  MapDriveImage('B', base_ / "missing.img");
  WriteAll(base_ / "zeros.img", std::string(100000, '\0'));
  MapDriveImage('D', base_ / "zeros.img");
  for (const char* drive : {"B:", "D:"}) {
    SCOPED_TRACE(drive);
    g_criticalErrors = 0;
    // The letter becomes the drive number, B: giving 2; 0xFFFF in sectors per cluster is the DOS
    // answer for a drive that gives no free-space data.
    EXPECT_EQ(GetDiskFreeSpace(static_cast<uint8_t>(drive[0] - 'A' + 1)).sectorsPerCluster, 0xFFFF);
    EXPECT_EQ(OpenFile((std::string(drive) + "\\X").c_str(), 0).error, kErrorNotReady);
    EXPECT_FALSE(FindFirst((std::string(drive) + "\\*.*").c_str(), 7));
    EXPECT_EQ(CreateFile((std::string(drive) + "\\X").c_str(), 0).error, kErrorNotReady);
    // Four services were called for the drive, and each reached the handler once.
    EXPECT_EQ(g_criticalErrors, 4);
  }
  // The drive exists even without a readable disk: it can be selected.
  SelectDisk(1);
  EXPECT_EQ(CurrentDisk(), 1);
}

TEST_F(ImageDriveTest, FilesOfAnImageShareTheFifteenHandles) {
  std::vector<uint16_t> handles;
  // kHandleCount - kFirstFileHandle handles are free for files, and all of them are taken here.
  for (int i = 0; i < kHandleCount - kFirstFileHandle; ++i) {
    const DosResult<uint16_t> handle = OpenFile("A:\\GREADME.1ST", 0);
    ASSERT_TRUE(handle.ok) << i;
    handles.push_back(handle.value);
  }
  EXPECT_EQ(OpenFile("A:\\GREADME.1ST", 0).error, kErrorTooManyOpenFiles);
  // Closing one handle frees a slot that the next open reuses.
  EXPECT_TRUE(CloseFile(handles.back()));
  EXPECT_TRUE(OpenFile("A:\\SUB\\INNER.TXT", 0).ok);
  // ResetDrives closes every handle still open.
  ResetDrives();
  EXPECT_EQ(OpenHandleCount(), 0);
}

TEST_F(ImageDriveTest, AFolderOrAnImageStandsBehindALetterNeverBoth) {
  EXPECT_EQ(DriveImage('a'), image_);
  EXPECT_EQ(DriveFolder('A'), std::nullopt);
  // Mapping a folder removes the image behind the letter, and mapping the image again removes the
  // folder.
  MapDrive('A', base_);
  EXPECT_EQ(DriveImage('A'), std::nullopt);
  EXPECT_TRUE(DriveFolder('A'));
  MapDriveImage('A', image_);
  EXPECT_EQ(DriveFolder('A'), std::nullopt);
  ResetDrives();
  EXPECT_EQ(DriveImage('A'), std::nullopt);
}

}  // namespace
}  // namespace glimo::dos
