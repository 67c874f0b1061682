// The member header reader, the name check and the name matcher.
#include "archive/member_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive/match_name.h"
#include "support/archive_builder.h"
#include "support/lha_writer.h"

namespace glimo {
namespace {

using testing::Bytes;
using testing::ExtendedHeader;
using testing::MemberSpec;
using testing::StoredMember;
using testing::ToBytes;

struct MemoryInput {
  Bytes bytes;
  size_t at = 0;
  static size_t Read(void* context, uint8_t* buffer, size_t count) {
    auto* self = static_cast<MemoryInput*>(context);
    const size_t got = std::min(count, self->bytes.size() - self->at);
    std::copy_n(self->bytes.begin() + static_cast<std::ptrdiff_t>(self->at), got, buffer);
    self->at += got;
    return got;
  }
};

struct ReadResult {
  HeaderStatus status;
  HeaderProblem problem;
  MemberHeader header;
  size_t dataAt;  // where the reader stopped
};

ReadResult ReadFrom(const Bytes& bytes) {
  MemoryInput input{bytes};
  ReadResult result{};
  result.status = ReadHeaderFrom(&MemoryInput::Read, &input, result.header, &result.problem);
  result.dataAt = input.at;
  return result;
}

TEST(MemberHeader, ReadsTheLevelOneFields) {
  const MemberSpec member = StoredMember("SUB\\GAME.EXE", ToBytes("hello"));
  const Bytes bytes = testing::MemberBytes(member);
  const ReadResult read = ReadFrom(bytes);
  ASSERT_EQ(read.status, HeaderStatus::kRead);
  EXPECT_STREQ(read.header.name, "SUB\\GAME.EXE");
  EXPECT_STREQ(read.header.method, "-lh0-");
  EXPECT_EQ(read.header.packedSize, 5u);
  EXPECT_EQ(read.header.unpackedSize, 5u);
  EXPECT_EQ(read.header.crc, member.crc);
  EXPECT_EQ(read.header.headerSize, 12 + 25);  // H = N + 25
  EXPECT_EQ(read.dataAt, bytes.size() - 5);
}

TEST(MemberHeader, ReadsLevelZeroHeaders) {
  MemberSpec member = StoredMember("OLD.TXT", ToBytes("abc"));
  member.level = 0;
  const ReadResult read = ReadFrom(testing::MemberBytes(member));
  ASSERT_EQ(read.status, HeaderStatus::kRead);
  EXPECT_EQ(read.header.headerSize, 7 + 22);
  EXPECT_EQ(read.header.crc, member.crc);
  EXPECT_EQ(read.header.packedSize, 3u);
}

// LHA archivers write extended headers after level-1 headers and count them
// in the packed size; the directory part of the name comes in one, with FFh
// as the separator.
TEST(MemberHeader, SkipsExtendedHeadersAndTakesTheDirectoryFromThem) {
  MemberSpec member = StoredMember("F.TXT", ToBytes("data!"));
  member.extended.push_back(ExtendedHeader{0x00, {0x12, 0x34}});
  member.extended.push_back(ExtendedHeader{0x02, {'S', 'U', 'B', 0xFF, 'D', 'I', 'R', 0xFF}});
  member.extended.push_back(ExtendedHeader{0x54, Bytes(300, 7)});  // longer than the body
  const Bytes bytes = testing::MemberBytes(member);
  const ReadResult read = ReadFrom(bytes);
  ASSERT_EQ(read.status, HeaderStatus::kRead) << HeaderProblemText(read.problem);
  EXPECT_STREQ(read.header.name, "SUB\\DIR\\F.TXT");
  EXPECT_EQ(read.header.packedSize, 5u);
  EXPECT_EQ(read.dataAt, bytes.size() - 5);
}

struct DamagedCase {
  const char* name;
  Bytes bytes;
  HeaderStatus status;
  HeaderProblem problem;
};

void PrintTo(const DamagedCase& c, std::ostream* out) {
  *out << c.name;
}

Bytes Member(void (*change)(MemberSpec&)) {
  MemberSpec member = StoredMember("NAME.TXT", ToBytes("0123456789"));
  change(member);
  return testing::MemberBytes(member);
}

std::vector<DamagedCase> DamagedCases() {
  std::vector<DamagedCase> cases = {
      {"empty_file", {}, HeaderStatus::kEnd, HeaderProblem::kNone},
      {"end_byte", {0, 0xFF, 0xFF}, HeaderStatus::kEnd, HeaderProblem::kNone},
      {"level_2", Member([](MemberSpec& s) { s.level = 2; }), HeaderStatus::kDamaged,
       HeaderProblem::kLevel},
      {"extended_larger_than_packed", Member([](MemberSpec& s) {
         s.extended.push_back(ExtendedHeader{0x40, Bytes(20, 1)});
         s.packedSizeOverride = true;
         s.packedSize = 10;
       }),
       HeaderStatus::kDamaged, HeaderProblem::kExtendedHeader},
      {"directory_too_long_to_hold", Member([](MemberSpec& s) {
         s.extended.push_back(ExtendedHeader{0x02, Bytes(300, 'D')});
       }),
       HeaderStatus::kDamaged, HeaderProblem::kNameInvalid},
      {"extended_name_holding_a_zero", Member([](MemberSpec& s) {
         s.extended.push_back(ExtendedHeader{0x01, {'A', 0, 'B'}});
       }),
       HeaderStatus::kDamaged, HeaderProblem::kNameInvalid},
  };
  // A header cut short, inside the body and inside an extended header.
  Bytes cut = Member([](MemberSpec&) {});
  cut.resize(20);
  cases.push_back({"truncated_body", cut, HeaderStatus::kDamaged, HeaderProblem::kTruncated});
  cut = Member([](MemberSpec& s) { s.extended.push_back(ExtendedHeader{0x40, Bytes(20, 1)}); });
  cut.resize(2 + 33 + 5);
  cases.push_back({"truncated_extended", cut, HeaderStatus::kDamaged, HeaderProblem::kTruncated});
  // An extended header size of 1 or 2 cannot hold its own fields.
  for (const uint8_t size : {1, 2}) {
    Bytes small = Member([](MemberSpec&) {});
    small[25 + 8] = size;  // the next-size field after the 8-character name
    small[1] = static_cast<uint8_t>(small[1] + size);
    cases.push_back({size == 1 ? "extended_size_1" : "extended_size_2", small,
                     HeaderStatus::kDamaged, HeaderProblem::kExtendedHeader});
  }
  // H smaller than the name needs: 20 + N > H. The body is padded, so only
  // the check stops it.
  for (const int delta : {-14, -6}) {
    Bytes small = Member([](MemberSpec&) {});
    small[0] = static_cast<uint8_t>(small[0] + delta);
    uint8_t sum = 0;
    for (int i = 0; i < small[0]; ++i) sum = static_cast<uint8_t>(sum + small[2 + i]);
    small[1] = sum;
    cases.push_back({delta == -14 ? "name_outside_header" : "name_one_byte_outside_header", small,
                     HeaderStatus::kDamaged, HeaderProblem::kNameOutside});
  }
  return cases;
}

class DamagedHeader : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedHeader, EndsTheArchive) {
  const ReadResult read = ReadFrom(GetParam().bytes);
  EXPECT_EQ(read.status, GetParam().status);
  EXPECT_EQ(read.problem, GetParam().problem) << HeaderProblemText(read.problem);
}

INSTANTIATE_TEST_SUITE_P(Headers, DamagedHeader, ::testing::ValuesIn(DamagedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Headers that a strict reader would refuse but the DOS installer read:
// it took H, the sizes and N bytes of name, and nothing else.
struct ToleratedCase {
  const char* name;
  void (*change)(MemberSpec&);
  const char* storedName;
  bool checksumMatches;
  bool hasCrc;
};

void PrintTo(const ToleratedCase& c, std::ostream* out) {
  *out << c.name;
}

const ToleratedCase kToleratedCases[] = {
    {"wrong_checksum", [](MemberSpec& s) { s.checksumDelta = 1; }, "NAME.TXT", false, true},
    {"name_cut_at_a_zero", [](MemberSpec& s) { s.name = std::string("AB\0CD", 5); }, "AB", true,
     true},
    {"ff_is_a_character",
     [](MemberSpec& s) {
       s.name =
           "A\xFF"
           "B";
     },
     "A\xFF"
     "B",
     true, true},
    // Level 1 without the next-size field: no extended headers follow.
    {"no_extended_size", [](MemberSpec& s) { s.dropFromHeader = 2; }, "NAME.TXT", true, true},
    // H = 20 + N: nothing after the name, so the data cannot be checked.
    {"no_crc_level_1", [](MemberSpec& s) { s.dropFromHeader = 5; }, "NAME.TXT", true, false},
    {"no_crc_level_0",
     [](MemberSpec& s) {
       s.level = 0;
       s.dropFromHeader = 1;
     },
     "NAME.TXT", true, false},
};

class ToleratedHeader : public ::testing::TestWithParam<ToleratedCase> {};

TEST_P(ToleratedHeader, IsReadWithItsDataRightAfterIt) {
  MemberSpec member = StoredMember("NAME.TXT", ToBytes("0123456789"));
  GetParam().change(member);
  const Bytes bytes = testing::MemberBytes(member);
  const ReadResult read = ReadFrom(bytes);
  ASSERT_EQ(read.status, HeaderStatus::kRead) << HeaderProblemText(read.problem);
  EXPECT_STREQ(read.header.name, GetParam().storedName);
  EXPECT_EQ(read.header.checksumMatches, GetParam().checksumMatches);
  EXPECT_EQ(read.header.hasCrc, GetParam().hasCrc);
  if (read.header.hasCrc) {
    EXPECT_EQ(read.header.crc, member.crc);
  }
  EXPECT_EQ(read.header.packedSize, 10u);
  EXPECT_EQ(read.dataAt, bytes.size() - 10);
}

INSTANTIATE_TEST_SUITE_P(Headers, ToleratedHeader, ::testing::ValuesIn(kToleratedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the fourth character tells stored from lh5 data; the folder entry
// stays apart, and the ids whose data is really lh5 are known.
TEST(MemberHeader, TheFourthCharacterOfTheMethodTellsStoredFromLh5) {
  MemberHeader header;
  const struct {
    const char* method;
    MemberMethod expected;
    bool known;
  } cases[] = {
      {"-lh0-", MemberMethod::kStored, true},  {"-lh5-", MemberMethod::kLh5, true},
      {"-lh4-", MemberMethod::kLh5, true},     {"-lhd-", MemberMethod::kDirectory, true},
      {"-lh6-", MemberMethod::kLh5, false},    {"-lh7-", MemberMethod::kLh5, false},
      {"-lh1-", MemberMethod::kLh5, false},    {"-lz5-", MemberMethod::kLh5, false},
      {"-pm0-", MemberMethod::kStored, false}, {"xyz0z", MemberMethod::kStored, false},
  };
  for (const auto& c : cases) {
    std::strcpy(header.method, c.method);
    EXPECT_EQ(MethodOf(header), c.expected) << c.method;
    EXPECT_EQ(IsKnownMethod(header), c.known) << c.method;
  }
}

TEST(MemberName, OnlyRelativeNamesBelowTheTargetAreSafe) {
  const char* safe[] = {"GAME.EXE", "SUB\\FILE.TXT", "a/b/c",        "..X",
                        "X..",      ".PROFILE",      "CONFIG.SYS",   "COM10",
                        "LPT",      "NULL.TXT",      "\xE9T\xE9.TXT"};
  const char* unsafe[] = {"",          "\\ABS.TXT", "/etc/passwd",    "C:GAME.EXE", "C:\\X",
                          "..",        "..\\X",     "SUB\\..\\..\\X", "SUB/../X",   ".",
                          "SUB\\.\\X", "SUB\\\\X",  "SUB\\",          "A\x1B[2JB",  "TAB\tNAME",
                          "NUL",       "con.txt",   "SUB\\PRN",       "COM1",       "lpt9.dat",
                          "CLOCK$",    "AUX.ANY"};
  for (const char* name : safe) EXPECT_TRUE(IsSafeMemberName(name)) << name;
  for (const char* name : unsafe) EXPECT_FALSE(IsSafeMemberName(name)) << name;
}

struct MatchCase {
  const char* name;
  const char* pattern;
  int16_t expected;
};

TEST(MemberName, MatchesAsTheInstallerDoes) {
  const MatchCase cases[] = {
      {"GAME.EXE", "GAME.EXE", 1},
      {"GAME.EXE", "GAME.EX", 0},
      {"GAME.EX", "GAME.EXE", 0},
      {"GAME.EXE", "*", 1},
      {"", "*", 1},
      {"GAME.EXE", "*.EXE", 1},
      {"A.B.EXE", "*.EXE", 0},
      {"A", "A?", 0},
      {"AB", "A?", 1},
      {"ABC", "ABC*", 1},
      {"ABCD", "ABC*", 1},
      {"game.exe", "GAME.EXE", 0},
      {"GAME.EXE", "G?ME.*", 1},
      {"SUB\\FILE.TXT", "FILE.TXT", 0},
      {"SUB\\FILE.TXT", "SUB\\*", 1},
      {"SUB\\FILE.TXT", "*FILE.TXT", 1},
      {"XAX", "*X", 0},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(MatchMemberName(c.name, c.pattern), c.expected) << c.name << " ~ " << c.pattern;
  }
  EXPECT_TRUE(MatchMemberNameNoCase("game.exe", "GAME.*"));
  EXPECT_TRUE(MatchMemberNameNoCase("GAME.EXE", "g?me.exe"));
  EXPECT_FALSE(MatchMemberNameNoCase("a.b.exe", "*.EXE"));
}

}  // namespace
}  // namespace glimo

namespace glimo {
namespace {

using testing::LhaMember;

ReadResult ReadAll(const Bytes& bytes) {
  MemoryInput input{bytes};
  ReadResult result{};
  result.status = ReadHeaderFrom(&MemoryInput::Read, &input, result.header, &result.problem,
                                 HeaderLevels::kAll);
  result.dataAt = input.at;
  return result;
}

LhaMember Long(int level, const std::string& name, const std::string& data) {
  LhaMember member;
  member.level = level;
  member.name = name;
  member.data = testing::LhaText(data);
  return member;
}

Bytes Le(uint64_t value, int bytes) {
  Bytes out;
  testing::LhaPut(out, value, bytes);
  return out;
}

// The other levels, as kvf reads them: the name from extended headers,
// the data right after the header, the header CRC checked.
TEST(LongHeaders, LevelsTwoAndThreeWithTheirExtendedHeaders) {
  for (const int level : {2, 3}) {
    LhaMember member = Long(level, "file.txt", "some data");
    member.directory =
        "dir\xFF"
        "sub";
    member.stamp = 1600000000;
    member.extended = {{0x50, Le(0100751, 2)}, {0x54, Le(1500000000, 4)}, {0x99, Bytes(70, 1)}};
    const Bytes bytes = testing::LhaMemberBytes(member);
    const ReadResult read = ReadAll(bytes);
    ASSERT_EQ(read.status, HeaderStatus::kRead) << level << HeaderProblemText(read.problem);
    EXPECT_STREQ(read.header.name, "dir\\sub\\file.txt");
    EXPECT_EQ(read.header.level, level);
    EXPECT_EQ(read.header.packedSize, 9u);
    EXPECT_EQ(read.header.stamp, 1600000000u);
    EXPECT_TRUE(read.header.hasHeaderCrc);
    EXPECT_TRUE(read.header.headerCrcMatches);
    EXPECT_TRUE(read.header.hasUnixMode && read.header.unixMode == 0100751);
    EXPECT_TRUE(read.header.hasUnixTime && read.header.unixTime == 1500000000u);
    EXPECT_EQ(read.header.osId, 'U');
    EXPECT_EQ(read.dataAt, bytes.size() - 9);
    // The installer reads KVF archives only: levels 0 and 1.
    EXPECT_EQ(ReadFrom(bytes).problem, HeaderProblem::kLevel);
  }
}

TEST(LongHeaders, AHeaderCrcThatDoesNotHoldIsReported) {
  for (const int level : {1, 2, 3}) {
    LhaMember member = Long(level, "f.txt", "x");
    member.extended = {{0x99, {0x55, 0x55, 0x55}}};
    Bytes bytes = testing::LhaMemberBytes(member);
    const Bytes mark = {0x55, 0x55, 0x55};
    *std::search(bytes.begin(), bytes.end(), mark.begin(), mark.end()) ^= 1;
    const ReadResult read = ReadAll(bytes);
    ASSERT_EQ(read.status, HeaderStatus::kRead) << level;
    EXPECT_TRUE(read.header.hasHeaderCrc) << level;
    EXPECT_FALSE(read.header.headerCrcMatches) << level;
  }
}

// 64-bit sizes override the 32-bit fields for kvf; the installer keeps
// reading the 32-bit ones, as it always did.
TEST(LongHeaders, LargeSizesForKvfOnly) {
  LhaMember member = Long(1, "big.bin", "abc");
  member.headerCrc = false;
  Bytes sizes = Le((uint64_t{5} << 32) + 3 + 19, 8);  // packed, extended headers included
  const Bytes unpacked = Le(uint64_t{6} << 32, 8);
  sizes.insert(sizes.end(), unpacked.begin(), unpacked.end());
  member.extended = {{0x42, sizes}};
  const Bytes bytes = testing::LhaMemberBytes(member);
  const ReadResult kvf = ReadAll(bytes);
  ASSERT_EQ(kvf.status, HeaderStatus::kRead) << HeaderProblemText(kvf.problem);
  EXPECT_EQ(kvf.header.packedSize, (uint64_t{5} << 32) + 3);
  EXPECT_EQ(kvf.header.unpackedSize, uint64_t{6} << 32);
  const ReadResult installer = ReadFrom(bytes);
  ASSERT_EQ(installer.status, HeaderStatus::kRead);
  EXPECT_EQ(installer.header.packedSize, 3u);
  EXPECT_EQ(installer.header.unpackedSize, 3u);
}

TEST(LongHeaders, NamesLongerThanTheInstallersLimitAreForKvfOnly) {
  LhaMember member = Long(1, "f.txt", "x");
  member.directory = std::string(400, 'd');
  const Bytes bytes = testing::LhaMemberBytes(member);
  EXPECT_EQ(ReadAll(bytes).status, HeaderStatus::kRead);
  EXPECT_EQ(ReadFrom(bytes).problem, HeaderProblem::kNameInvalid);
  member.directory = std::string(kLongMemberNameSize, 'd');
  EXPECT_EQ(ReadAll(testing::LhaMemberBytes(member)).problem, HeaderProblem::kNameInvalid);
}

struct LongCase {
  const char* name;
  Bytes bytes;
  HeaderProblem problem;
};

void PrintTo(const LongCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<LongCase> LongCases() {
  std::vector<LongCase> cases;
  const Bytes level2 = testing::LhaMemberBytes(Long(2, "name.txt", "0123456789"));
  const Bytes level3 = testing::LhaMemberBytes(Long(3, "name.txt", "0123456789"));
  Bytes cut = level2;
  cut.resize(24);
  cases.push_back({"level_2_cut_in_the_fixed_part", cut, HeaderProblem::kTruncated});
  cut = level3;
  cut.resize(40);
  cases.push_back({"level_3_cut_in_an_extended_header", cut, HeaderProblem::kTruncated});
  Bytes word = level3;
  word[0] = 2;
  cases.push_back({"level_3_word_size_not_4", word, HeaderProblem::kHeaderLength});
  Bytes huge = level3;
  huge[27] = 0x7F;  // a total length of about 2 GiB
  cases.push_back({"level_3_length_past_the_limit", huge, HeaderProblem::kHeaderLength});
  Bytes padded = level2;
  padded[0] = 0xFF;
  padded[1] = 0xFF;  // 64 KiB of header in a file of 60 bytes
  cases.push_back({"level_2_length_past_the_file", padded, HeaderProblem::kTruncated});
  Bytes chain = level3;
  chain[31] = 0x40;  // a first extended header of 1 GiB
  cases.push_back({"level_3_extended_header_past_the_limit", chain, HeaderProblem::kHeaderLength});
  Bytes small = level2;
  small[24] = 2;  // an extended header too small for its own fields
  cases.push_back({"level_2_extended_size_2", small, HeaderProblem::kExtendedHeader});
  Bytes small3 = level3;
  small3[28] = 4;
  cases.push_back({"level_3_extended_size_4", small3, HeaderProblem::kExtendedHeader});
  Bytes level4 = level2;
  level4[20] = 4;
  cases.push_back({"level_4", level4, HeaderProblem::kLevel});
  LhaMember zero = Long(2, std::string("a\0b", 3), "x");
  cases.push_back(
      {"name_holding_a_zero", testing::LhaMemberBytes(zero), HeaderProblem::kNameInvalid});
  // A chain of a million tiny extended headers ends at the length limit,
  // not after reading them all.
  Bytes endless = testing::LhaMemberBytes(Long(3, "n", ""));
  endless.resize(endless.size() - 4);  // the last next-size field
  for (int i = 0; i < 300000; ++i) {
    const Bytes link = {0x99, 5, 0, 0, 0};
    endless.insert(endless.end() - 0, 5, 0);
    std::copy(link.begin(), link.end(), endless.end() - 5);
  }
  cases.push_back({"endless_chain", endless, HeaderProblem::kHeaderLength});
  return cases;
}

class HostileLongHeader : public ::testing::TestWithParam<LongCase> {};

TEST_P(HostileLongHeader, EndsTheArchiveWithItsProblem) {
  const ReadResult read = ReadAll(GetParam().bytes);
  EXPECT_EQ(read.status, HeaderStatus::kDamaged);
  EXPECT_EQ(read.problem, GetParam().problem) << HeaderProblemText(read.problem);
}

INSTANTIATE_TEST_SUITE_P(Headers, HostileLongHeader, ::testing::ValuesIn(LongCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace glimo
