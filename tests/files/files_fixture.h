// A fresh machine with drives A: and C: mapped to new temporary folders,
// removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/memory.h"
#include "dos/dos_files.h"
#include "files/streams.h"
#include "process/dos_memory.h"
#include "support/file_size_limit.h"
#include "support/machine.h"

namespace glimo::testing {

namespace fs = std::filesystem;

// Writes the bytes unchanged in binary mode, replacing any file of that name.
inline void WriteHostFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes that differ from position to position, so a misplaced block shows.
inline std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // Byte i is (7i + i/251) mod 256; the i/251 term breaks the 256-byte period, so i = 0 gives 0
  // but i = 256 gives 1, and i = 251 gives 222.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Scratch buffers taken and not given back.
inline int BuffersInUse() {
  int count = 0;
  // Counts pool entries marked in use; SetUp and TearDown compare two such counts.
  for (int i = 0; i < kPoolEntries; ++i) count += PoolTableEntry(i).state == kEntryInUse ? 1 : 0;
  return count;
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Machine, drives and stream table are reset before any mapping, so nothing from an earlier
    // test remains; the "C:" given here is what %1 expands to in these tests.
    ResetCoreMachine({"C:"});
    dos::ResetDrives();
    ResetStreamTable();
    std::string pattern = (fs::temp_directory_path() / "glimo-files-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    driveA_ = base_ / "a";
    driveC_ = base_ / "c";
    fs::create_directories(driveA_);
    fs::create_directories(driveC_);
    dos::MapDrive('A', driveA_);
    dos::MapDrive('C', driveC_);
    // Taken after setup, so TearDown's check counts only buffers that a test leaves in use.
    buffersAtStart_ = BuffersInUse();
  }
  void TearDown() override {
    EXPECT_EQ(BuffersInUse(), buffersAtStart_) << "every scratch buffer goes back";
    dos::ResetDrives();
    std::error_code ec;
    // The error_code form keeps a cleanup failure from throwing out of TearDown.
    fs::remove_all(base_, ec);
  }

  fs::path base_, driveA_, driveC_;
  int buffersAtStart_ = 0;
};

}  // namespace glimo::testing
