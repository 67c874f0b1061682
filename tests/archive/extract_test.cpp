// ExtractMember over the DOS model: archives on drive A:, the install
// directory C:\GLIMO\ on drive C:, both real temporary folders.
#include "archive/extract.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dos/dos_files.h"
#include "encode/lh5_encode.h"
#include "files/files_fixture.h"
#include "process/dos_memory.h"
#include "support/archive_builder.h"

namespace glimo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Lh5Member;
using testing::MemberSpec;
using testing::StoredMember;
using testing::ToBytes;

Bytes Text(size_t size) {
  const std::string pattern = testing::Pattern(size);
  return Bytes(pattern.begin(), pattern.end());
}

class ExtractTest : public testing::FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    fs::create_directories(driveC_ / "GLIMO");
  }
  void TearDown() override {
    EXPECT_EQ(OpenStreamCount(), 0) << "both streams closed";
    EXPECT_EQ(dos::OpenHandleCount(), 0);
    FilesTest::TearDown();
  }

  void WriteArchive(const std::vector<MemberSpec>& members, bool endByte = true) {
    archive_ = testing::ArchiveBytes(members, endByte);
    testing::WriteFile(driveA_ / "ZUZURI.KVF", archive_);
  }
  int16_t Extract(const char* pattern) {
    return ExtractMember("ZUZURI.KVF", pattern, "C:\\GLIMO\\");
  }
  fs::path Installed(const std::string& name) const { return driveC_ / "GLIMO" / name; }

  // Every file under the temporary folder but the archive, with its size.
  std::map<std::string, uintmax_t> Tree() const {
    std::map<std::string, uintmax_t> files;
    for (const auto& entry : fs::recursive_directory_iterator(base_)) {
      if (entry.path() == driveA_ / "ZUZURI.KVF") continue;
      files[entry.path().string()] = entry.is_regular_file() ? entry.file_size() : 0;
    }
    return files;
  }

  Bytes archive_;
};

TEST_F(ExtractTest, NoMemberInAnEmptyOrEndedArchive) {
  WriteArchive({}, false);
  EXPECT_EQ(Extract("*"), 0);
  WriteArchive({});
  EXPECT_EQ(Extract("*"), 0);
  EXPECT_EQ(ExtractMember("MISSING.KVF", "*", "C:\\GLIMO\\"), 0);
  EXPECT_TRUE(fs::is_empty(driveC_ / "GLIMO"));
}

struct FindCase {
  const char* pattern;
  const char* file;  // written below GLIMO, or null for none
  const char* content;
};

TEST_F(ExtractTest, WritesTheFirstMatchingMemberOnly) {
  fs::create_directories(driveC_ / "GLIMO" / "SUB");
  WriteArchive({StoredMember("GAME.EXE", ToBytes("first game")),
                Lh5Member("DATA.DAT", ToBytes("packed data")),
                StoredMember("GAME.EXE", ToBytes("second game")),
                StoredMember("SUB\\FILE.TXT", ToBytes("in a folder")),
                StoredMember("lower.txt", ToBytes("lower case"))});
  const FindCase cases[] = {
      {"GAME.EXE", "GAME.EXE", "first game"}, {"game.exe", "GAME.EXE", "first game"},
      {"*", "GAME.EXE", "first game"},        {"*.DAT", "DATA.DAT", "packed data"},
      {"D?TA.*", "DATA.DAT", "packed data"},  {"SUB\\FILE.TXT", "SUB/FILE.TXT", "in a folder"},
      {"FILE.TXT", nullptr, nullptr},         {"lower.txt", nullptr, nullptr},
      {"NOPE.EXE", nullptr, nullptr},
  };
  for (const FindCase& c : cases) {
    fs::remove_all(driveC_ / "GLIMO");
    fs::create_directories(driveC_ / "GLIMO" / "SUB");
    EXPECT_EQ(Extract(c.pattern), c.file != nullptr ? 1 : 0) << c.pattern;
    if (c.file == nullptr) {
      EXPECT_TRUE(fs::is_empty(driveC_ / "GLIMO" / "SUB")) << c.pattern;
      EXPECT_EQ(std::distance(fs::directory_iterator(driveC_ / "GLIMO"), {}), 1) << c.pattern;
    } else {
      EXPECT_EQ(testing::ReadFile(Installed(c.file)), ToBytes(c.content)) << c.pattern;
    }
  }
  EXPECT_EQ(testing::ReadFile(driveA_ / "ZUZURI.KVF"), archive_) << "the archive is only read";
}

TEST_F(ExtractTest, StoredAndPackedMembersOfEverySizeGiveTheirBytes) {
  for (const size_t size : {size_t{0}, size_t{1}, size_t{8191}, size_t{8192}, size_t{8193},
                            size_t{20000}, size_t{70000}}) {
    const Bytes data = Text(size);
    WriteArchive({StoredMember("STORED.BIN", data), Lh5Member("PACKED.BIN", data)});
    ASSERT_EQ(Extract("STORED.BIN"), 1) << size;
    ASSERT_EQ(Extract("PACKED.BIN"), 1) << size;
    EXPECT_TRUE(testing::ReadFile(Installed("STORED.BIN")) == data) << size;
    EXPECT_TRUE(testing::ReadFile(Installed("PACKED.BIN")) == data) << size;
  }
}

// The stream table and scratch buffers stay once made; the two 8193-byte
// buffers go back after each member, written or damaged.
TEST_F(ExtractTest, GivesBackItsBuffers) {
  WriteArchive({Lh5Member("GOOD.BIN", Text(9000)), StoredMember("BAD.BIN", Text(10))});
  testing::WriteFile(driveA_ / "ZUZURI.KVF", archive_);
  ASSERT_EQ(Extract("GOOD.BIN"), 1);
  const uint16_t free = dos::LargestFreeBlock();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Extract("GOOD.BIN"), 1);
    EXPECT_EQ(Extract("NONE"), 0);
    EXPECT_EQ(dos::LargestFreeBlock(), free);
  }
  archive_[archive_.size() - 2] ^= 1;  // the last data byte of BAD.BIN
  testing::WriteFile(driveA_ / "ZUZURI.KVF", archive_);
  EXPECT_EQ(Extract("BAD.BIN"), 0);
  EXPECT_EQ(dos::LargestFreeBlock(), free);
}

TEST_F(ExtractTest, ReplacesAnExistingFile) {
  testing::WriteHostFile(Installed("GAME.EXE"), std::string(50000, 'x'));
  WriteArchive({StoredMember("GAME.EXE", ToBytes("new"))});
  EXPECT_EQ(Extract("GAME.EXE"), 1);
  EXPECT_EQ(testing::ReadFile(Installed("GAME.EXE")), ToBytes("new"));
}

// Extended headers as LHA archivers write them: skipped, with the directory
// part they carry taken into the name.
TEST_F(ExtractTest, ReadsMembersWithExtendedHeaders) {
  fs::create_directories(driveC_ / "GLIMO" / "SUB");
  MemberSpec member = Lh5Member("FILE.TXT", ToBytes("from another archiver"));
  member.extended.push_back({0x00, {0x12, 0x34}});
  member.extended.push_back({0x02, {'S', 'U', 'B', 0xFF}});
  WriteArchive({StoredMember("SKIPPED", ToBytes("x")), member});
  EXPECT_EQ(Extract("SUB\\FILE.TXT"), 1);
  EXPECT_EQ(testing::ReadFile(Installed("SUB/FILE.TXT")), ToBytes("from another archiver"));
}

// ---- What the DOS installer read, and so must we ----

// An lh5 member whose every match reaches less than 4096 bytes back: its
// stream is also a valid -lh4- stream.
MemberSpec SmallDictionaryMember(const std::string& name, const std::string& method) {
  const Bytes data = Text(4000);
  MemberSpec member = StoredMember(name, data);
  member.method = method;
  member.packed = EncodeLh5(data, 1);
  EXPECT_LT(member.packed.size(), data.size() / 2) << "the stream holds matches";
  return member;
}

struct ToleranceCase {
  const char* name;
  // The member GAME.EXE, changed; it comes after another member.
  void (*change)(MemberSpec& member);
  const char* file;  // written below GLIMO
  bool wholeData;    // the file is the whole of the member's data
};

void PrintTo(const ToleranceCase& c, std::ostream* out) {
  *out << c.name;
}

const ToleranceCase kToleranceCases[] = {
    {"lh4 id", [](MemberSpec& m) { m = SmallDictionaryMember(m.name, "-lh4-"); }, "GAME.EXE", true},
    // Only the fourth character of the id counts: this is lh5 data.
    {"lh7 id over lh5 data", [](MemberSpec& m) { m = SmallDictionaryMember(m.name, "-lh7-"); },
     "GAME.EXE", true},
    {"wrong header checksum", [](MemberSpec& m) { m.checksumDelta = 1; }, "GAME.EXE", true},
    {"header too short for a CRC", [](MemberSpec& m) { m.dropFromHeader = 5; }, "GAME.EXE", true},
    {"level 1 header without the extended size", [](MemberSpec& m) { m.dropFromHeader = 2; },
     "GAME.EXE", true},
    {"name cut at a zero byte", [](MemberSpec& m) { m.name = std::string("GAME.EXE\0OLD", 12); },
     "GAME.EXE", true},
    {"FFh in a name", [](MemberSpec& m) { m.name = "GAME\xFF.EXE"; }, "GAME\xFF.EXE", true},
    // The packed size only says where the next header starts.
    {"stored with more packed than unpacked bytes",
     [](MemberSpec& m) {
       m.packed.insert(m.packed.end(), {'p', 'a', 'd'});
     },
     "GAME.EXE", true},
};

class ExtractTolerance : public ExtractTest, public ::testing::WithParamInterface<ToleranceCase> {};

TEST_P(ExtractTolerance, WritesTheMemberAndReadsOnPastIt) {
  MemberSpec member = StoredMember("GAME.EXE", Text(3000));
  GetParam().change(member);
  Bytes data = member.packed;
  if (member.method != "-lh0-") data = Text(4000);
  data.resize(member.unpackedSize);
  const MemberSpec after = Lh5Member("AFTER.TXT", ToBytes("the member after it"));
  WriteArchive({StoredMember("README", Text(10)), member, after});
  ASSERT_EQ(Extract(GetParam().file), 1);
  EXPECT_TRUE(testing::ReadFile(Installed(GetParam().file)) == data);
  EXPECT_EQ(Extract("AFTER.TXT"), 1);
  EXPECT_EQ(testing::ReadFile(Installed("AFTER.TXT")), ToBytes("the member after it"));
}

INSTANTIATE_TEST_SUITE_P(Archives, ExtractTolerance, ::testing::ValuesIn(kToleranceCases),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != 0; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// The output path may have the 127 characters that opening keeps; one more
// and opening would cut it and write another file.
TEST_F(ExtractTest, WritesPathsUpTo127Characters) {
  const std::string target = "C:\\GLIMO\\";
  for (const size_t length : {126, 127, 128}) {
    const std::string name(length - target.size(), 'L');
    WriteArchive({StoredMember(name, ToBytes("long"))});
    const auto before = Tree();
    EXPECT_EQ(Extract("*"), length <= 127 ? 1 : 0) << length;
    if (length <= 127) {
      EXPECT_EQ(testing::ReadFile(Installed(name)), ToBytes("long")) << length;
      fs::remove(Installed(name));
    } else {
      EXPECT_EQ(Tree(), before) << length;
    }
  }
}

// ---- Damage: the result is 0 and no file is left ----

struct DamageCase {
  const char* name;
  // Changes the members; `cut` bytes are then taken off the archive's end.
  void (*damage)(std::vector<MemberSpec>& members, size_t& cut);
};

void PrintTo(const DamageCase& c, std::ostream* out) {
  *out << c.name;
}

const DamageCase kDamageCases[] = {
    {"stored CRC mismatch", [](auto& m, auto&) { m[1].crc ^= 1; }},
    {"packed CRC mismatch",
     [](auto& m, auto&) {
       m[1] = Lh5Member("GAME.EXE", Text(20000));
       m[1].crc ^= 0x8000;
     }},
    {"damaged lh5 data",
     [](auto& m, auto&) {
       m[1] = Lh5Member("GAME.EXE", Text(20000));
       m[1].packed[2] ^= 0xFF;  // inside the first block head
     }},
    {"lh5 data cut short",
     [](auto& m, auto& cut) {
       m[1] = Lh5Member("GAME.EXE", Text(20000));
       cut = 5000;
     }},
    {"stored data cut short", [](auto&, auto& cut) { cut = 100; }},
    {"stored sizes disagree",
     [](auto& m, auto&) {
       m[1].unpackedSize += 10;
       m.push_back(StoredMember("NEXT", Text(100)));
     }},
    {"stored bytes under an lh6 id", [](auto& m, auto&) { m[1].method = "-lh6-"; }},
    {"name outside its header", [](auto& m, auto&) { m[1].headerSizeDelta = -10; }},
};

class ExtractDamage : public ExtractTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ExtractDamage, GivesZeroAndLeavesNoDamagedFile) {
  std::vector<MemberSpec> members = {StoredMember("README", Text(10)),
                                     StoredMember("GAME.EXE", Text(3000))};
  size_t cut = 0;
  GetParam().damage(members, cut);
  archive_ = testing::ArchiveBytes(members);
  archive_.resize(archive_.size() - cut);
  testing::WriteFile(driveA_ / "ZUZURI.KVF", archive_);
  testing::WriteHostFile(Installed("GAME.EXE"), "old contents");
  EXPECT_EQ(Extract("GAME.EXE"), 0);
  // Refused before the file is opened, the old file stays; once opened and
  // found damaged, it is removed.
  EXPECT_FALSE(fs::exists(Installed("GAME.EXE")) &&
               testing::ReadFile(Installed("GAME.EXE")) != ToBytes("old contents"));
}

INSTANTIATE_TEST_SUITE_P(Archives, ExtractDamage, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != 0; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST_F(ExtractTest, AFullDiskGivesZeroAndLeavesNoFile) {
  WriteArchive({Lh5Member("BIG.DAT", Text(40000))});
  {
    testing::FileSizeLimit limit(10000);
    EXPECT_EQ(Extract("BIG.DAT"), 0);
  }
  EXPECT_FALSE(fs::exists(Installed("BIG.DAT")));
}

// A member whose packed data ends long before its declared 4 GB: the
// decoder stops where the data does, and the partly written file goes.
TEST_F(ExtractTest, AMemberDeclaringMoreThanItsDataHoldsStopsAtItsEnd) {
  MemberSpec member = Lh5Member("HUGE.DAT", Text(160000));
  member.unpackedSize = 0xFFFFFFFF;
  WriteArchive({member});
  {
    // Only a guard: a decoder that ran on would stop here, not finish.
    testing::FileSizeLimit limit(4 << 20);
    EXPECT_EQ(Extract("HUGE.DAT"), 0);
  }
  EXPECT_EQ(TheDecoder().error, Lh5Error::kPastEnd);
  EXPECT_LE(TheDecoder().produced, 160000u + kChunkSize);
  EXPECT_FALSE(fs::exists(Installed("HUGE.DAT")));
}

// Names are checked as the file would be opened: after the expansion that
// opening applies to the whole path, stored name included.
TEST_F(ExtractTest, RefusesNamesThatWouldLeaveTheTarget) {
  const char* names[] = {
      "\\EVIL.TXT",       "C:EVIL.TXT", "A:\\EVIL.TXT", "..\\EVIL.TXT",     "SUB\\..\\..\\EVIL.TXT",
      "SUB\\\\EVIL.TXT",  "",           "NUL",          "~92..~92EVIL.TXT", "%COMSPEC%",
      "%PATH%\\EVIL.TXT", "EVIL~1.TXT", "%EVIL"};
  fs::create_directories(driveC_ / "GLIMO" / "SUB");
  const auto before = Tree();
  for (const char* name : names) {
    WriteArchive({StoredMember(name, ToBytes("evil"))});
    EXPECT_EQ(Extract("*"), 0) << name;
    std::map<std::string, uintmax_t> after = Tree();
    EXPECT_EQ(after, before) << name;
  }
  // A name that would not fit in the path the opening builds.
  WriteArchive({StoredMember(std::string(120, 'L'), ToBytes("long"))});
  EXPECT_EQ(Extract("*"), 0);
  std::map<std::string, uintmax_t> after = Tree();
  EXPECT_EQ(after.size(), before.size());
}

}  // namespace
}  // namespace glimo
