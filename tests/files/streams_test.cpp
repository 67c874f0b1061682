// File streams on real temporary folders.
#include "files/streams.h"

#include <gtest/gtest.h>

#include <cstring>

#include "files_fixture.h"

namespace glimo {
namespace {

using testing::FilesTest;
using testing::Pattern;
using testing::ReadHostFile;
using testing::WriteHostFile;
namespace fs = std::filesystem;

// Both records are closed in TearDown before the base checks; closing a record that is already
// closed does nothing, so a test may leave them in any state.
class StreamsTest : public FilesTest {
 protected:
  void TearDown() override {
    CloseStream(first_);
    CloseStream(second_);
    EXPECT_EQ(OpenStreamCount(), 0);
    EXPECT_EQ(dos::OpenHandleCount(), 0);
    FilesTest::TearDown();
  }
  fs::path HostFile() const { return driveC_ / "DATA.BIN"; }

  FileStream first_{};
  FileStream second_{};
};

// One mode text tried on a file of existingSize bytes, with the access code expected from it, the
// open's result, and the record's position and size after a successful open.
struct ModeCase {
  const char* mode;
  int existingSize;  // -1: no file
  uint16_t accessMode;
  int16_t result;
  uint32_t position;  // after opening
  uint32_t size;
  int sizeAfter;  // host file size after opening; -1: no file
};

std::ostream& operator<<(std::ostream& out, const ModeCase& c) {
  return out << '"' << c.mode << "\" on " << c.existingSize;
}

class StreamModeTest : public StreamsTest, public ::testing::WithParamInterface<ModeCase> {};

// The low byte of the access code is the DOS access (0 read, 1 write, 2 both) and the high byte
// 0x01 comes with r, where a missing file is not created: "rb" and "r+b" on no file return 0 and
// leave none.
TEST_P(StreamModeTest, OpensAsTheModeSays) {
  const ModeCase& c = GetParam();
  if (c.existingSize >= 0) WriteHostFile(HostFile(), Pattern(static_cast<size_t>(c.existingSize)));
  EXPECT_EQ(AccessModeFromText(c.mode), c.accessMode);
  ASSERT_EQ(OpenStream("C:\\data.bin", c.mode, first_), c.result);
  if (c.sizeAfter < 0) {
    EXPECT_FALSE(fs::exists(HostFile()));
  } else {
    EXPECT_EQ(fs::file_size(HostFile()), static_cast<uintmax_t>(c.sizeAfter));
  }
  // A refused open leaves the record closed, with no name copy, no transfer buffer and no table
  // entry.
  if (c.result == 0) {
    EXPECT_FALSE(IsOpen(first_));
    EXPECT_EQ(first_.nameCopy, 0);
    EXPECT_EQ(first_.transferBuffer, 0);
    EXPECT_EQ(OpenStreamCount(), 0);
    return;
  }
  EXPECT_TRUE(IsOpen(first_));
  EXPECT_EQ(first_.accessMode, c.accessMode);
  EXPECT_EQ(first_.position, c.position);
  EXPECT_EQ(first_.size, c.size);
  EXPECT_EQ(first_.bufferCapacity, 257);
  EXPECT_EQ(first_.bufferIndex, 257);
  // The record keeps its own copy of the name as passed.
  EXPECT_STREQ(reinterpret_cast<char*>(BlockBytes(first_.nameCopy)), "C:\\data.bin");
  // The DOS access code decides what the handle may do.
  uint8_t byte = 0;
  const uint8_t access = c.accessMode & 0xFF;
  // Starts from byte 0, wherever the mode left the handle, so the two probes test only what the
  // access code allows.
  dos::MoveFilePointer(first_.handle, 0, 0);
  EXPECT_EQ(dos::ReadFile(first_.handle, &byte, 1).ok, access != 1);
  EXPECT_EQ(dos::WriteFile(first_.handle, &byte, 1).ok, access != 0);
}

// The r+ rows start at the end (position 1000), w+ and + keep the file and do the same, w and rw
// cut it to 0, a and upper-case R give code 0 and an empty file, and only the first three
// characters are read, so bbr still opens for reading while bbbr+ falls to code 0.
INSTANTIATE_TEST_SUITE_P(
    Modes, StreamModeTest,
    ::testing::Values(
        ModeCase{"rb", 1000, 0x0100, 1, 0, 1000, 1000},
        ModeCase{"r", 1000, 0x0100, 1, 0, 1000, 1000}, ModeCase{"rb", -1, 0x0100, 0, 0, 0, -1},
        ModeCase{"r+", 1000, 0x0102, 1, 1000, 1000, 1000},
        ModeCase{"rb+", 1000, 0x0102, 1, 1000, 1000, 1000},
        ModeCase{"r+b", -1, 0x0102, 0, 0, 0, -1}, ModeCase{"wb", 5000, 0x0001, 1, 0, 0, 0},
        ModeCase{"w", -1, 0x0001, 1, 0, 0, 0}, ModeCase{"rw", 1000, 0x0001, 1, 0, 0, 0},
        ModeCase{"w+", 1000, 0x0002, 1, 1000, 1000, 1000}, ModeCase{"wb+", -1, 0x0002, 1, 0, 0, 0},
        ModeCase{"+", 1000, 0x0002, 1, 1000, 1000, 1000}, ModeCase{"a", 1000, 0x0000, 1, 0, 0, 0},
        ModeCase{"R", 1000, 0x0000, 1, 0, 0, 0},  // letters are lower case only
        ModeCase{"bbr", 1000, 0x0100, 1, 0, 1000, 1000},
        ModeCase{"bbbr+", 1000, 0x0000, 1, 0, 0, 0}));  // only three count

TEST_F(StreamsTest, ReadStreamFromTheRecordsPosition) {
  const std::string bytes = Pattern(100);
  WriteHostFile(HostFile(), bytes);
  ASSERT_EQ(OpenStream("C:\\DATA.BIN", "rb", first_), 1);
  ASSERT_EQ(SeekStream(first_, 95), 1);
  EXPECT_EQ(first_.position, 95u);
  uint8_t buffer[11];
  std::memset(buffer, 0xEE, sizeof buffer);
  // Only 100 − 95 = 5 bytes remain, so 5 come back and the position reaches the file's end.
  EXPECT_EQ(ReadStream(buffer, 10, first_, 1), 5);
  EXPECT_EQ(first_.position, 100u);
  EXPECT_EQ(std::memcmp(buffer, bytes.data() + 95, 5), 0);
  EXPECT_EQ(buffer[5], 0) << "terminated after the bytes read";
  EXPECT_EQ(buffer[6], 0xEE);
  EXPECT_EQ(ReadStream(buffer, 10, first_, 0), 0) << "at the end";
  EXPECT_EQ(first_.position, 100u);

  // The file's own pointer moved by someone else does not matter.
  ASSERT_EQ(SeekStream(first_, 10), 1);
  // Origin 1 moves from the handle's current place; the next read still starts at the record's
  // position 10.
  dos::MoveFilePointer(first_.handle, 50, 1);
  EXPECT_EQ(ReadStream(buffer, 4, first_, 0), 4);
  EXPECT_EQ(std::memcmp(buffer, bytes.data() + 10, 4), 0);
  EXPECT_EQ(first_.position, 14u);

  // Moving the file's pointer and storing it, as the archive reader does.
  const dos::DosResult<uint32_t> moved = dos::MoveFilePointer(first_.handle, 6, 1);
  first_.position = moved.value;
  EXPECT_EQ(ReadStream(buffer, 1, first_, 0), 1);
  EXPECT_EQ(buffer[0], static_cast<uint8_t>(bytes[20]));
}

TEST_F(StreamsTest, ReadAtTheEndOfAnUpdateStream) {
  WriteHostFile(HostFile(), Pattern(1000));
  // r+ opens with the position at the file's size, so there is nothing left to read.
  ASSERT_EQ(OpenStream("C:\\DATA.BIN", "r+", first_), 1);
  uint8_t buffer[8];
  EXPECT_EQ(ReadStream(buffer, 8, first_, 0), 0);
  EXPECT_EQ(first_.position, 1000u);
}

TEST_F(StreamsTest, WriteStreamThroughTheHandle) {
  ASSERT_EQ(OpenStream("C:\\OUT.BIN", "wb", first_), 1);
  // Writes go straight to the DOS handle, bypassing the stream record.
  EXPECT_EQ(dos::WriteFile(first_.handle, "member", 6).value, 6);
  uint8_t buffer[4];
  EXPECT_EQ(ReadStream(buffer, 4, first_, 0), 0) << "a write-only stream reads nothing";
  CloseStream(first_);
  EXPECT_EQ(ReadHostFile(driveC_ / "OUT.BIN"), "member");
}

TEST_F(StreamsTest, RefusedOpensChangeNothing) {
  // An empty name, a missing folder and an unmapped drive are all refused while the record stays
  // closed.
  EXPECT_EQ(OpenStream("", "wb", first_), 0);
  EXPECT_FALSE(IsOpen(first_));
  EXPECT_EQ(OpenStream("C:\\NOPE\\FILE.BIN", "wb", first_), 0) << "the folder is missing";
  EXPECT_EQ(OpenStream("Q:\\FILE.BIN", "rb", first_), 0);

  WriteHostFile(HostFile(), "abc");
  ASSERT_EQ(OpenStream("C:\\DATA.BIN", "rb", first_), 1);
  // Copied to show that a second open on a record that is already open leaves it as it was and
  // creates no file.
  const FileStream before = first_;
  EXPECT_EQ(OpenStream("C:\\OTHER.BIN", "wb", first_), 0) << "the record is open";
  EXPECT_EQ(first_.handle, before.handle);
  EXPECT_EQ(first_.nameCopy, before.nameCopy);
  EXPECT_EQ(first_.size, 3u);
  EXPECT_FALSE(fs::exists(driveC_ / "OTHER.BIN"));
  EXPECT_EQ(OpenStreamCount(), 1);
}

TEST_F(StreamsTest, FailedOpenGivesBackItsBlocks) {
  // The first open makes the stream table, which stays.
  ASSERT_EQ(OpenStream("C:\\DATA.BIN", "wb", second_), 1);
  // Both failed opens must give back every block they took, so the largest free block is the same
  // afterwards.
  const uint16_t freeBefore = dos::LargestFreeBlock();
  EXPECT_EQ(OpenStream("C:\\MISSING.BIN", "rb", first_), 0);
  EXPECT_EQ(OpenStream("C:\\NOPE\\X.BIN", "w", first_), 0);
  EXPECT_EQ(dos::LargestFreeBlock(), freeBefore);
  CloseStream(second_);
}

TEST_F(StreamsTest, NameIsExpanded) {
  // %1 is C: in this machine, and ~68 is D.
  ASSERT_EQ(OpenStream("%1\\~68ATA.BIN", "wb", first_), 1);
  EXPECT_TRUE(fs::exists(HostFile()));
  // The name copy holds the expanded text, not the text passed in.
  EXPECT_STREQ(reinterpret_cast<char*>(BlockBytes(first_.nameCopy)), "C:\\DATA.BIN");
}

TEST_F(StreamsTest, TableKeepsOpeningOrder) {
  ASSERT_EQ(OpenStream("C:\\ONE.BIN", "wb", first_), 1);
  ASSERT_EQ(OpenStream("C:\\TWO.BIN", "wb", second_), 1);
  ASSERT_EQ(OpenStreamCount(), 2);
  // Table entries point at the records themselves, in the order they were opened.
  EXPECT_EQ(StreamTableEntry(0), &first_);
  EXPECT_EQ(StreamTableEntry(1), &second_);
  CloseStream(first_);
  EXPECT_FALSE(IsOpen(first_));
  EXPECT_EQ(OpenStreamCount(), 1);
  // Closing the first entry moves the second up to index 0.
  EXPECT_EQ(StreamTableEntry(0), &second_);
  CloseStream(first_);  // closed already: nothing happens
  EXPECT_EQ(OpenStreamCount(), 1);
  EXPECT_EQ(SeekStream(first_, 0), 0) << "a closed record has no file";
  uint8_t byte;
  EXPECT_EQ(ReadStream(&byte, 1, first_, 0), 0);
}

}  // namespace
}  // namespace glimo
