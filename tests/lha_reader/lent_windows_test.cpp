// Members decoded into windows a lender gives, a window-full each: the
// data, the outcome and the CRC must be what the reader's own window
// gives, with every piece at the start of a buffer lent for it. Matches
// reach from each buffer's first bytes back into the one before, and run
// across the boundary between them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lha_reader/member_reader.h"
#include "support/archive_builder.h"
#include "support/lh5_writer.h"

namespace glimo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::CodeSpec;
using testing::Lh5Writer;
using testing::MemberSpec;

// Random literals, then matches of every kind until `size` bytes: as far
// back as the format reaches (or the data goes), anywhere in reach, a few
// bytes back (whose copies overlap their source), of lengths up to the
// longest. `stream` picks the random numbers.
Bytes FarAndNearMatches(BlockFormat format, size_t size, unsigned stream, Bytes* expected) {
  const uint32_t reach = BlockReach(format);
  std::mt19937 random(stream);
  Lh5Writer writer;
  uint32_t codes = std::min<uint32_t>(reach, 32768);  // literals, a block of their own
  while (writer.expected.size() < size) {
    writer.Block(codes, CodeSpec{testing::FlatLengths(kCharSymbols), 0},
                 CodeSpec{testing::FlatLengths(format.positionSymbols), 0},
                 testing::DefaultLengthCode(), format.positionCountBits);
    for (uint32_t i = 0; i < codes; ++i) {
      const auto length = static_cast<unsigned>(3 + random() % 254);
      const auto back = static_cast<unsigned>(std::min<size_t>(reach, writer.expected.size()));
      const unsigned kind = writer.expected.size() < codes ? 0 : random() % 4;
      if (kind == 0) {
        writer.Literal(static_cast<uint8_t>(random()));
      } else if (kind == 1) {
        writer.Match(length, back - 1);
      } else if (kind == 2) {
        writer.Match(length, static_cast<unsigned>(random() % back));
      } else {
        writer.Match(length, static_cast<unsigned>(random() % 12));
      }
    }
    codes = 500;
  }
  *expected = writer.expected;
  return writer.Bytes();
}

MemberSpec Coded(const std::string& name, const char* method, const Bytes& data,
                 const Bytes& packed) {
  MemberSpec member = testing::StoredMember(name, data);
  member.method = method;
  member.packed = packed;
  return member;
}

// Lends buffers of its own, each filled with bytes no member holds, so that
// a window position read before it was written shows in the data.
class TestLender final : public WindowLender {
 public:
  uint8_t* LendWindow() override {
    if (lent_.size() == refuseAt) return nullptr;
    constexpr size_t kSize = kLentWindowFront + kReaderWindowSize + kWindowSlack;
    lent_.push_back(std::make_unique<uint8_t[]>(kSize));
    std::fill_n(lent_.back().get(), kSize, 0xA5);
    return lent_.back().get() + kLentWindowFront;
  }
  bool IsLent(const uint8_t* data, size_t index) const {
    return index < lent_.size() && lent_[index].get() + kLentWindowFront == data;
  }
  size_t Count() const { return lent_.size(); }
  size_t refuseAt = SIZE_MAX;

 private:
  std::vector<std::unique_ptr<uint8_t[]>> lent_;
};

struct Read {
  MemberOutcome outcome;
  Bytes data;
  bool piecesInLentBuffers = true;  // each piece at the start of the next buffer lent
  size_t lent = 0;
};

class LentWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    archive_ = fs::temp_directory_path() / ("glimo-lent-" + std::to_string(getpid()) + ".lzh");
  }
  void TearDown() override { fs::remove(archive_); }

  // Every member of the archive, read through a lender when `lend` (one
  // failing at its `refuseAt`th window), else through the reader's window.
  std::vector<Read> ReadAll(bool lend, size_t refuseAt = SIZE_MAX) {
    ArchiveReader reader;
    EXPECT_TRUE(reader.Open(archive_));
    std::vector<Read> reads;
    MemberEntry entry;
    while (reader.Next(entry) == HeaderStatus::kRead) {
      TestLender lender;
      lender.refuseAt = refuseAt;
      Read read;
      size_t pieces = 0;
      read.outcome = reader.ReadData(
          entry,
          [&](const uint8_t* data, size_t size) {
            if (!lender.IsLent(data, pieces++)) read.piecesInLentBuffers = false;
            read.data.insert(read.data.end(), data, data + size);
            return true;
          },
          lend ? &lender : nullptr);
      read.lent = lender.Count();
      reads.push_back(std::move(read));
    }
    return reads;
  }

  fs::path archive_;
};

// -lh4- to -lh6- (reaches of 8 and 32 KiB) decode into lent windows; -lh7-
// and -lhx- reach too far for them and decode as always. Members end at
// a window's end, one byte past it and inside one; an empty member lends
// nothing.
TEST_F(LentWindowsTest, EachMethodGivesTheSameDataIntoLentWindows) {
  const struct {
    const char* method;
    BlockFormat format;
    bool lends;
  } methods[] = {{"-lh4-", kLh4Format, true},
                 {"-lh5-", kLh5Format, true},
                 {"-lh6-", kLh6Format, true},
                 {"-lh7-", kLh7Format, false},
                 {"-lhx-", kLhxFormat, false}};
  const size_t sizes[] = {3 * kReaderWindowSize, 4 * kReaderWindowSize + 1,
                          2 * kReaderWindowSize + 12345};
  std::vector<MemberSpec> members;
  std::vector<Bytes> expected;
  std::vector<bool> lends;
  for (const auto& [method, format, lendsToo] : methods) {
    for (const size_t size : sizes) {
      Bytes data;
      const Bytes packed =
          FarAndNearMatches(format, size + 999, static_cast<unsigned>(size), &data);
      // A member's size may end it before the stream does.
      data.resize(size);
      members.push_back(Coded(std::string(method) + std::to_string(size), method, data, packed));
      expected.push_back(data);
      lends.push_back(lendsToo);
    }
  }
  members.push_back(Coded("EMPTY", "-lh5-", {}, {}));
  expected.emplace_back();
  lends.push_back(true);
  testing::WriteFile(archive_, testing::ArchiveBytes(members));

  const std::vector<Read> own = ReadAll(false);
  const std::vector<Read> lent = ReadAll(true);
  ASSERT_EQ(own.size(), members.size());
  ASSERT_EQ(lent.size(), members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(members[i].name);
    EXPECT_EQ(own[i].outcome.result, MemberResult::kSound);
    EXPECT_EQ(lent[i].outcome.result, MemberResult::kSound)
        << Lh5ErrorText(lent[i].outcome.decodeError);
    EXPECT_EQ(lent[i].outcome.crc, own[i].outcome.crc);
    EXPECT_TRUE(own[i].data == expected[i]);
    EXPECT_TRUE(lent[i].data == expected[i]);
    const size_t windows = (expected[i].size() + kReaderWindowSize - 1) / kReaderWindowSize;
    EXPECT_EQ(lent[i].lent, lends[i] ? windows : 0);
    EXPECT_EQ(lent[i].piecesInLentBuffers, lends[i]);
  }
}

// Members whose data ends a window-full or two before their end, of -lh5-
// and -lh6-, and one whose lender runs dry give what the reader's own
// window gives (the lender's: stopped), with the same pieces before.
TEST_F(LentWindowsTest, FailuresInLentWindowsEndAsInTheReadersOwn) {
  std::vector<MemberSpec> members;
  for (const auto& [method, format] :
       {std::pair{"-lh5-", kLh5Format}, std::pair{"-lh6-", kLh6Format}}) {
    Bytes data;
    const Bytes packed = FarAndNearMatches(format, 4 * kReaderWindowSize, 7, &data);
    members.push_back(Coded("SOUND", method, data, packed));
    const Bytes cut(packed.begin(), packed.end() - 1000);
    members.push_back(Coded("CUT", method, data, cut));
  }
  testing::WriteFile(archive_, testing::ArchiveBytes(members));

  const std::vector<Read> own = ReadAll(false);
  const std::vector<Read> lent = ReadAll(true);
  ASSERT_EQ(own.size(), members.size());
  ASSERT_EQ(lent.size(), members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(members[i].method + " " + members[i].name);
    if (members[i].name == "CUT") {
      EXPECT_EQ(own[i].outcome.result, MemberResult::kDamaged);
      EXPECT_EQ(own[i].outcome.decodeError, Lh5Error::kPastEnd);
      EXPECT_GE(own[i].data.size(), 2 * kReaderWindowSize);
    }
    EXPECT_EQ(lent[i].outcome.result, own[i].outcome.result);
    EXPECT_EQ(lent[i].outcome.decodeError, own[i].outcome.decodeError);
    EXPECT_TRUE(lent[i].data == own[i].data);
    EXPECT_TRUE(lent[i].piecesInLentBuffers);
  }

  // The first window-full is given only once the second has its buffer.
  const std::vector<Read> dry = ReadAll(true, 1);
  ASSERT_EQ(dry.size(), members.size());
  EXPECT_EQ(dry[0].outcome.result, MemberResult::kStopped);
  EXPECT_TRUE(dry[0].data.empty());
}

}  // namespace
}  // namespace glimo
