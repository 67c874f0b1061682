// The member header reader, the name check and the name matcher.
#include "archive/member_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/match_name.h"
#include "support/archive_builder.h"

namespace glimo {
namespace {

using testing::Bytes;
using testing::ExtendedHeader;
using testing::MemberSpec;
using testing::StoredMember;
using testing::ToBytes;

// MemoryInput is an in-memory byte source that ReadHeaderFrom reads through a plain function
// pointer plus a context pointer. `at` counts the bytes consumed so far, so after a header read it
// marks where the member data begins. Read copies at most what is left and returns 0 once the
// bytes run out, so a short read is how the reader sees the input end.
struct MemoryInput {
  Bytes bytes;
  size_t at = 0;
  static size_t Read(void* context, uint8_t* buffer, size_t count) {
    auto* self = static_cast<MemoryInput*>(context);
    // `bytes.size() - at` cannot wrap, because `at` only ever grows by `got`, and `got` is capped
    // by that same remainder.
    const size_t got = std::min(count, self->bytes.size() - self->at);
    std::copy_n(self->bytes.begin() + static_cast<std::ptrdiff_t>(self->at), got, buffer);
    self->at += got;
    return got;
  }
};

// Gathers everything one read yields, so that each test can check the status, the problem code,
// the parsed fields and the stop position together.
struct ReadResult {
  HeaderStatus status;
  HeaderProblem problem;
  MemberHeader header;
  size_t dataAt;  // where the reader stopped
};

// Each call wraps a fresh MemoryInput starting at offset 0. `result{}` value-initializes, so any
// field the reader leaves untouched compares as zero.
ReadResult ReadFrom(const Bytes& bytes) {
  MemoryInput input{bytes};
  ReadResult result{};
  result.status = ReadHeaderFrom(&MemoryInput::Read, &input, result.header, &result.problem);
  result.dataAt = input.at;
  return result;
}

TEST(MemberHeader, ReadsTheLevelOneFields) {
  // StoredMember gives a "-lh0-" member whose packed and unpacked sizes both equal the data
  // length, which is 5 for "hello".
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
  // The 5 data bytes sit at the very end of the buffer, so the reader must stop exactly at the end
  // of the header.
  EXPECT_EQ(read.dataAt, bytes.size() - 5);
}

TEST(MemberHeader, ReadsLevelZeroHeaders) {
  MemberSpec member = StoredMember("OLD.TXT", ToBytes("abc"));
  // At level 0 the expected header size is N + 22, three less than level one's N + 25. "OLD.TXT"
  // gives 7 + 22.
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
  // The type 0x02 body "SUB" FF "DIR" FF has each FFh turned into a backslash and is placed before
  // the base name, giving SUB\DIR\F.TXT.
  EXPECT_STREQ(read.header.name, "SUB\\DIR\\F.TXT");
  // The stored packed size includes the three extended headers, and the reader takes their bytes
  // out of it, leaving only the 5 data bytes.
  EXPECT_EQ(read.header.packedSize, 5u);
  EXPECT_EQ(read.dataAt, bytes.size() - 5);
}

// Raw member bytes together with the status and problem the reader must report for them.
struct DamagedCase {
  const char* name;
  Bytes bytes;
  HeaderStatus status;
  HeaderProblem problem;
};

// gtest prints a parameter through this overload, so failures show the case name instead of a dump
// of the bytes.
void PrintTo(const DamagedCase& c, std::ostream* out) {
  *out << c.name;
}

// Builds the 10-byte stored member "NAME.TXT" and lets `change` alter its spec before it is
// serialized.
Bytes Member(void (*change)(MemberSpec&)) {
  MemberSpec member = StoredMember("NAME.TXT", ToBytes("0123456789"));
  change(member);
  return testing::MemberBytes(member);
}

std::vector<DamagedCase> DamagedCases() {
  // Empty input and a three-byte input starting with 0 both give kEnd with no problem, not damage.
  std::vector<DamagedCase> cases = {
      {"empty_file", {}, HeaderStatus::kEnd, HeaderProblem::kNone},
      {"end_byte", {0, 0xFF, 0xFF}, HeaderStatus::kEnd, HeaderProblem::kNone},
      {"level_2", Member([](MemberSpec& s) { s.level = 2; }), HeaderStatus::kDamaged,
       HeaderProblem::kLevel},
      {"extended_larger_than_packed", Member([](MemberSpec& s) {
         // The packed size is forced to 10 while the 20-byte extended body alone is larger than
         // that, so taking the extended headers out of the packed size would go below zero.
         s.extended.push_back(ExtendedHeader{0x40, Bytes(20, 1)});
         s.packedSizeOverride = true;
         s.packedSize = 10;
       }),
       HeaderStatus::kDamaged, HeaderProblem::kExtendedHeader},
      {"directory_too_long_to_hold", Member([](MemberSpec& s) {
         // A 300-byte directory joined to the name is expected to be refused as an invalid name.
         s.extended.push_back(ExtendedHeader{0x02, Bytes(300, 'D')});
       }),
       HeaderStatus::kDamaged, HeaderProblem::kNameInvalid},
      {"extended_name_holding_a_zero", Member([](MemberSpec& s) {
         // A zero byte inside a type 0x01 name body makes the name invalid rather than cutting it
         // short. This differs from a zero in the base name, which is tolerated.
         s.extended.push_back(ExtendedHeader{0x01, {'A', 0, 'B'}});
       }),
       HeaderStatus::kDamaged, HeaderProblem::kNameInvalid},
  };
  // A header cut short, inside the body and inside an extended header.
  Bytes cut = Member([](MemberSpec&) {});
  // Twenty bytes end inside the fixed part of the header.
  cut.resize(20);
  cases.push_back({"truncated_body", cut, HeaderStatus::kDamaged, HeaderProblem::kTruncated});
  cut = Member([](MemberSpec& s) { s.extended.push_back(ExtendedHeader{0x40, Bytes(20, 1)}); });
  // Byte 0 is H and the checksummed header starts at offset 2, as the loop below shows. With N =
  // 8, H is 33, so 2 + 33 ends the base header and the extra 5 bytes stop inside the 20-byte
  // extended header.
  cut.resize(2 + 33 + 5);
  cases.push_back({"truncated_extended", cut, HeaderStatus::kDamaged, HeaderProblem::kTruncated});
  // An extended header size of 1 or 2 cannot hold its own fields.
  for (const uint8_t size : {1, 2}) {
    // Index 33 is the next-size field that follows the 8-character name.
    Bytes small = Member([](MemberSpec&) {});
    small[25 + 8] = size;  // the next-size field after the 8-character name
    // The checksum byte is raised by the same amount as the size byte, so a byte sum over the
    // header still agrees and only the size check can reject the header.
    small[1] = static_cast<uint8_t>(small[1] + size);
    cases.push_back({size == 1 ? "extended_size_1" : "extended_size_2", small,
                     HeaderStatus::kDamaged, HeaderProblem::kExtendedHeader});
  }
  // H smaller than the name needs: 20 + N > H. The body is padded, so only
  // the check stops it.
  for (const int delta : {-14, -6}) {
    Bytes small = Member([](MemberSpec&) {});
    // H starts at 33. Subtracting 14 gives 19 and subtracting 6 gives 27, while 20 + 8 = 28 is
    // needed, so the name runs 9 bytes or 1 byte past H.
    small[0] = static_cast<uint8_t>(small[0] + delta);
    // The checksum is recomputed as a byte sum over the new, shorter H bytes from offset 2, so the
    // checksum still matches.
    uint8_t sum = 0;
    for (int i = 0; i < small[0]; ++i) sum = static_cast<uint8_t>(sum + small[2 + i]);
    small[1] = sum;
    cases.push_back({delta == -14 ? "name_outside_header" : "name_one_byte_outside_header", small,
                     HeaderStatus::kDamaged, HeaderProblem::kNameOutside});
  }
  return cases;
}

class DamagedHeader : public ::testing::TestWithParam<DamagedCase> {};

// Both the status and the problem code must match. On a mismatch, the readable problem text is
// added to the failure message.
TEST_P(DamagedHeader, EndsTheArchive) {
  const ReadResult read = ReadFrom(GetParam().bytes);
  EXPECT_EQ(read.status, GetParam().status);
  EXPECT_EQ(read.problem, GetParam().problem) << HeaderProblemText(read.problem);
}

// The name generator turns each case name into the test's suffix. gtest allows only letters,
// digits and underscores there, and every case name keeps to those.
INSTANTIATE_TEST_SUITE_P(Headers, DamagedHeader, ::testing::ValuesIn(DamagedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Headers that a strict reader would refuse but the DOS installer read:
// it took H, the sizes and N bytes of name, and nothing else.
struct ToleratedCase {
  // Each case is a `change` applied to the standard NAME.TXT member, plus the name and the
  // checksum and CRC flags expected after the read.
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
       // The literal is split in two because "\xFFB" would be read as a single hex escape that
       // swallows the B.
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
       // At level 0, dropping one byte is enough to leave the header without a CRC, so hasCrc is
       // expected false.
       s.level = 0;
       s.dropFromHeader = 1;
     },
     "NAME.TXT", true, false},
};

class ToleratedHeader : public ::testing::TestWithParam<ToleratedCase> {};

TEST_P(ToleratedHeader, IsReadWithItsDataRightAfterIt) {
  // Every case keeps the 10 data bytes "0123456789", so however odd the header is, the reader must
  // stop exactly 10 bytes before the end.
  MemberSpec member = StoredMember("NAME.TXT", ToBytes("0123456789"));
  GetParam().change(member);
  const Bytes bytes = testing::MemberBytes(member);
  const ReadResult read = ReadFrom(bytes);
  ASSERT_EQ(read.status, HeaderStatus::kRead) << HeaderProblemText(read.problem);
  EXPECT_STREQ(read.header.name, GetParam().storedName);
  EXPECT_EQ(read.header.checksumMatches, GetParam().checksumMatches);
  EXPECT_EQ(read.header.hasCrc, GetParam().hasCrc);
  // The CRC is compared only when the header has room for one.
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
  // One header is reused for every case, and its method field must hold 5 characters plus the
  // terminator that strcpy writes.
  MemberHeader header;
  // Two examples: "-lh4-" and "-lh6-" both decode as kLh5, but only lh4 is known. "-pm0-" and
  // "xyz0z" decode as kStored because of their fourth character, yet neither is known.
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
  // Names that only resemble device names are allowed, such as COM10, LPT and NULL.TXT, as are
  // dots that are not a whole segment.
  const char* safe[] = {"GAME.EXE", "SUB\\FILE.TXT", "a/b/c",        "..X",
                        "X..",      ".PROFILE",      "CONFIG.SYS",   "COM10",
                        "LPT",      "NULL.TXT",      "\xE9T\xE9.TXT"};
  // The unsafe names are refused for being empty, absolute, carrying a drive prefix, having a "."
  // or ".." segment, an empty segment or a trailing separator, or containing control characters.
  // Device names are refused in any case, with any extension and as the last segment.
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
  // Matching is case-sensitive and needs the whole name. '?' needs exactly one character. A
  // trailing '*' matches the empty rest. As these cases show, '*' stops at the first place where
  // the next pattern character appears and never tries a later one: "A.B.EXE" fails "*.EXE", and
  // "XAX" fails "*X" because X is found at index 0.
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
  // The no-case form folds letter case but keeps the same star rule, so "a.b.exe" still fails
  // "*.EXE".
  EXPECT_TRUE(MatchMemberNameNoCase("game.exe", "GAME.*"));
  EXPECT_TRUE(MatchMemberNameNoCase("GAME.EXE", "g?me.exe"));
  EXPECT_FALSE(MatchMemberNameNoCase("a.b.exe", "*.EXE"));
}

}  // namespace
}  // namespace glimo
