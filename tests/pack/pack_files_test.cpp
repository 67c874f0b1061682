// Packing files straight into the temporary archive: the members must be the
// very bytes the whole-member encoder gives, however the files fall into
// sections and whatever the number of threads, with the files' times, and
// the archive must stay as it was when a file cannot be read.
#include "pack/pack_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/crc16.h"
#include "encode/lh5_encode.h"
#include "pack/archive_update.h"
#include "support/random_bytes.h"

namespace glimo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Text that packs, with its own starting value so that no two files are alike.
Bytes Text(size_t size, uint32_t start) {
  const std::string words[] = {"Glimo ", "hops ", "over ", "the ", "bridge ", "and ", "back.\r\n"};
  std::string s;
  while (s.size() < size) s += words[testing::NextRandom(start) % 7];
  s.resize(size);
  return Bytes(s.begin(), s.end());
}

// Every file is given 6 May 2024, 07:08:10 local time, which a member
// stores as these DOS words: time (hour, minute, second / 2) in the low
// half, date (year - 1980, month, day) in the high half.
constexpr uint32_t kDosStamp = ((7u << 11) | (8u << 5) | 5u) | ((44u << 9 | 5u << 5 | 6u) << 16);

void GiveTheTime(const fs::path& path) {
  std::tm local{};
  local.tm_year = 124;
  local.tm_mon = 4;
  local.tm_mday = 6;
  local.tm_hour = 7;
  local.tm_min = 8;
  local.tm_sec = 10;
  local.tm_isdst = -1;
  const timespec times[2] = {{0, UTIME_OMIT}, {std::mktime(&local), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The member as the whole-member encoder makes it, stored when packing does
// not make it smaller.
Bytes ExpectedMember(const std::string& name, const Bytes& content) {
  NewMember m;
  m.name = name;
  m.dosStamp = kDosStamp;
  Bytes data = EncodeLh5(content, 1);
  m.stored = data.size() >= content.size();
  if (m.stored) data = content;
  m.packedSize = static_cast<uint32_t>(data.size());
  m.unpackedSize = static_cast<uint32_t>(content.size());
  m.crc = Crc16(content.data(), content.size());
  Bytes bytes = MemberHeaderBytes(m);
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

class PackFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pack_files_test_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Packs the files into a new archive; gives false with the failure.
  bool Pack(const std::vector<FileToAdd>& files, unsigned threads, PackFailure& failure) {
    fs::remove(dir_ / "A.KVF");
    ArchiveUpdate update;
    std::string error;
    UpdateOptions options;
    options.mayBeMissing = true;
    EXPECT_TRUE(update.Open((dir_ / "A.KVF").string(), options, error)) << error;
    EXPECT_TRUE(update.Begin(error)) << error;
    std::vector<NewMember> added;
    if (!PackFiles(files, update.output(), added, failure, threads)) return false;
    EXPECT_EQ(added.size(), files.size());
    EXPECT_TRUE(update.Finish([](const OldMember&) { return true; }, error)) << error;
    return true;
  }

  fs::path dir_;
};

TEST_F(PackFilesTest, MembersAreThoseOfTheWholeMemberEncoder) {
  const size_t section = kLh5SectionBytes;
  Bytes mixed = Text(section + 5000, 3);
  const Bytes noise = testing::RandomBytes(section, 4);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  struct Input {
    std::string name;
    Bytes content;
  };
  const std::vector<Input> inputs = {
      {"EMPTY", {}},
      {"ONE", {'x'}},
      {"SMALL.TXT", Text(20000, 1)},
      {"SECTION.TXT", Text(section, 2)},  // one whole section, then an empty one
      {"SECTION1.TXT", Text(section + 1, 5)},
      {"THREE.TXT", Text(2 * section + 77777, 6)},
      {"MIXED.BIN", mixed},
      // Several sections that do not pack: read again and stored.
      {"NOISE.BIN", testing::RandomBytes(section + 300000, 7)},
  };
  std::vector<FileToAdd> files;
  Bytes expected;
  for (const Input& in : inputs) {
    WriteFile(dir_ / in.name, in.content);
    GiveTheTime(dir_ / in.name);
    files.push_back({(dir_ / in.name).string(), in.name});
    const Bytes member = ExpectedMember(in.name, in.content);
    expected.insert(expected.end(), member.begin(), member.end());
  }
  expected.push_back(0);
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    PackFailure failure;
    ASSERT_TRUE(Pack(files, threads, failure)) << failure.file << ": " << failure.text;
    EXPECT_TRUE(ReadFile(dir_ / "A.KVF") == expected);
  }
}

TEST_F(PackFilesTest, AFileThatCannotBeReadStopsThePackingAndIsNamed) {
  WriteFile(dir_ / "good.txt", Text(3 * kLh5SectionBytes, 8));
  const std::vector<FileToAdd> files = {{(dir_ / "good.txt").string(), "GOOD.TXT"},
                                        {(dir_ / "missing").string(), "MISSING"},
                                        {(dir_ / "good.txt").string(), "AGAIN.TXT"}};
  PackFailure failure;
  EXPECT_FALSE(Pack(files, 2, failure));
  EXPECT_EQ(failure.file, (dir_ / "missing").string());
  EXPECT_NE(failure.text.find("cannot read"), std::string::npos) << failure.text;
  EXPECT_FALSE(fs::exists(dir_ / "A.KVF"));
  EXPECT_FALSE(fs::exists(dir_ / kTemporaryArchiveName));
}

// A file found in a folder walk is opened below that folder without
// following a link: one swapped in for it, or for a folder on its way,
// since the walk saw it is refused, while the folder named on the command
// line may itself be reached through a link.
TEST_F(PackFilesTest, AFileFoundInAFolderIsNotReachedThroughALink) {
  fs::create_directories(dir_ / "top/sub");
  fs::create_directories(dir_ / "elsewhere");
  WriteFile(dir_ / "top/sub/real.txt", Text(100, 9));
  WriteFile(dir_ / "elsewhere/secret.txt", Text(100, 10));
  fs::create_symlink("../../elsewhere/secret.txt", dir_ / "top/sub/swapped.txt");
  fs::create_symlink("../elsewhere", dir_ / "top/linked");
  fs::create_symlink("top", dir_ / "named");
  const std::string top = (dir_ / "named").string();
  struct Case {
    std::string below;
    bool read;
  };
  for (const Case& c : {Case{"sub/real.txt", true}, Case{"sub/swapped.txt", false},
                        Case{"linked/secret.txt", false}}) {
    SCOPED_TRACE(c.below);
    PackFailure failure;
    EXPECT_EQ(Pack({{top + "/" + c.below, "X", top.size()}}, 1, failure), c.read);
    if (!c.read) {
      EXPECT_EQ(failure.file, top + "/" + c.below);
    }
  }
}

}  // namespace
}  // namespace glimo
