#include "lha_reader/member_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "decode/crc16.h"
#include "encode/lh5_encode.h"
#include "support/archive_builder.h"

namespace glimo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::MemberSpec;

Bytes Random(size_t size, unsigned start) {
  std::mt19937 random(start);
  Bytes bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Random bytes with runs of text between them: literals and matches.
Bytes Mixed(size_t size, unsigned start) {
  std::mt19937 random(start);
  const std::string text = "the quick brown fox jumps over the lazy dog; ";
  Bytes bytes;
  while (bytes.size() < size) {
    if (random() % 2 == 0) {
      for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<uint8_t>(random()));
    } else {
      bytes.insert(bytes.end(), text.begin(), text.begin() + random() % text.size());
    }
  }
  bytes.resize(size);
  return bytes;
}

MemberSpec PackedMember(const std::string& name, const Bytes& data) {
  MemberSpec member = testing::StoredMember(name, data);
  member.method = "-lh5-";
  member.packed = EncodeLh5(data, 1);
  return member;
}

class MemberReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    archive_ = fs::temp_directory_path() / ("glimo-reader-" + std::to_string(getpid()) + ".kvf");
  }
  void TearDown() override { fs::remove(archive_); }
  fs::path archive_;
};

// Headers and member data are read through windows of the file
// kReaderMapSize wide, kept from member to member: a header that crosses a
// window edge (the first member's 30 header bytes and its data leave 10
// bytes before the edge), members that start at odd offsets and cross one
// or more edges, of both methods, and small ones between them, must come
// out whole.
TEST_F(MemberReaderTest, MembersAcrossMappingWindowsComeOutWhole) {
  const std::vector<MemberSpec> members = {
      testing::StoredMember("PAD", Random(kReaderMapSize - 40, 6)),
      testing::StoredMember("ODD.NAME", Random(kReaderMapSize + 12345, 1)),
      PackedMember("MIXED.BIN", Mixed(3 * kReaderMapSize, 2)),
      testing::StoredMember("TINY.TXT", testing::ToBytes("tiny")),
      PackedMember("RANDOM.BIN", Random(kReaderMapSize + 777, 3)),
      testing::Lh5Member("LAST.TXT", testing::ToBytes("last one")),
  };
  testing::WriteFile(archive_, testing::ArchiveBytes(members));
  ArchiveReader reader;
  ASSERT_TRUE(reader.Open(archive_));
  MemberEntry entry;
  size_t index = 0;
  while (reader.Next(entry) == HeaderStatus::kRead) {
    ASSERT_LT(index, members.size());
    Bytes got;
    const MemberOutcome outcome = reader.ReadData(entry, [&](const uint8_t* data, size_t size) {
      got.insert(got.end(), data, data + size);
      return true;
    });
    EXPECT_EQ(outcome.result, MemberResult::kSound) << entry.header.name;
    const MemberSpec& member = members[index++];
    EXPECT_EQ(got.size(), member.unpackedSize) << member.name;
    EXPECT_EQ(Crc16(got.data(), got.size()), member.crc) << member.name;
  }
  EXPECT_EQ(index, members.size());
}

// A member whose data the file does not hold to its end.
TEST_F(MemberReaderTest, AnArchiveCutInsideAMemberIsTruncated) {
  Bytes bytes = testing::ArchiveBytes({PackedMember("CUT.BIN", Random(kReaderMapSize + 5, 4))});
  bytes.resize(bytes.size() - 1000);
  testing::WriteFile(archive_, bytes);
  ArchiveReader reader;
  ASSERT_TRUE(reader.Open(archive_));
  MemberEntry entry;
  ASSERT_EQ(reader.Next(entry), HeaderStatus::kRead);
  const MemberOutcome outcome = reader.ReadData(entry, [](const uint8_t*, size_t) { return true; });
  EXPECT_EQ(outcome.result, MemberResult::kTruncated);
}

// 400 KB of data declaring 4 GB of output: once the data is used up the
// member is damaged, and the receiver sees no more than the data held
// (kvf test, print and extract all read through here).
TEST_F(MemberReaderTest, AMemberDeclaringMoreThanItsDataHoldsStopsAtItsEnd) {
  MemberSpec member = PackedMember("HUGE.BIN", Mixed(400000, 5));
  member.unpackedSize = 0xFFFFFFFF;
  testing::WriteFile(archive_, testing::ArchiveBytes({member}));
  ArchiveReader reader;
  ASSERT_TRUE(reader.Open(archive_));
  MemberEntry entry;
  ASSERT_EQ(reader.Next(entry), HeaderStatus::kRead);
  size_t received = 0;
  const MemberOutcome outcome = reader.ReadData(entry, [&](const uint8_t*, size_t size) {
    received += size;
    return true;
  });
  EXPECT_EQ(outcome.result, MemberResult::kDamaged);
  EXPECT_EQ(outcome.decodeError, Lh5Error::kPastEnd);
  EXPECT_LE(received, 400000u);
}

// Methods kvf does not know are unsupported before any decoding, even when
// their data would pass as an lh5 stream, and the archive reads on after
// them. Among the known ones, -lh4- takes -lh5-'s decoder and -lz4- is
// stored.
TEST_F(MemberReaderTest, MethodsAreTakenByTheirIdAndUnknownOnesAreUnsupported) {
  const Bytes text = Mixed(5000, 7);
  std::vector<MemberSpec> members;
  for (const char* id : {"-lh2-", "-lh3-", "-pm2-", "-lh4-", "-lh5-", "-lz4-"}) {
    MemberSpec member = PackedMember(id, text);
    member.method = id;
    if (std::string(id) == "-lz4-") member.packed = text;
    members.push_back(member);
  }
  testing::WriteFile(archive_, testing::ArchiveBytes(members));
  ArchiveReader reader;
  ASSERT_TRUE(reader.Open(archive_));
  MemberEntry entry;
  std::vector<MemberResult> results;
  while (reader.Next(entry) == HeaderStatus::kRead) {
    size_t received = 0;
    const MemberOutcome outcome = reader.ReadData(entry, [&](const uint8_t*, size_t size) {
      received += size;
      return true;
    });
    results.push_back(outcome.result);
    EXPECT_EQ(received, outcome.result == MemberResult::kSound ? text.size() : 0u)
        << entry.header.name;
  }
  const std::vector<MemberResult> expected = {
      MemberResult::kUnsupported, MemberResult::kUnsupported, MemberResult::kUnsupported,
      MemberResult::kSound,       MemberResult::kSound,       MemberResult::kSound};
  EXPECT_EQ(results, expected);
}

}  // namespace
}  // namespace glimo
