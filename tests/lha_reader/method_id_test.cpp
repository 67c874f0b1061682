/*
 * Checks that MethodFromId maps each five-character method id to its ArchiveMethod and refuses
 * every other id, and that MethodName turns a method back into its id text. Both "-lh0-" and
 * "-lz4-" count as stored. Ids that differ only in case, in a trailing space or in a leading NUL
 * byte are refused.
 */
#include "lha_reader/method_id.h"

#include <gtest/gtest.h>

#include <string>

namespace glimo {
namespace {

// Each refused case differs from a known id in a single character, so only an exact match of all
// five is accepted.
TEST(MethodIdTest, NamesEachKnownIdAndRefusesTheRest) {
  const struct {
    const char* id;
    ArchiveMethod method;
  } cases[] = {
      {"-lh0-", ArchiveMethod::kStored},       {"-lz4-", ArchiveMethod::kStored},
      {"-lhd-", ArchiveMethod::kDirectory},    {"-lh1-", ArchiveMethod::kLh1},
      {"-lh4-", ArchiveMethod::kLh4},          {"-lh5-", ArchiveMethod::kLh5},
      {"-lh6-", ArchiveMethod::kLh6},          {"-lh7-", ArchiveMethod::kLh7},
      {"-lhx-", ArchiveMethod::kLhx},          {"-lzs-", ArchiveMethod::kLzs},
      {"-lz5-", ArchiveMethod::kLz5},          {"-lh2-", ArchiveMethod::kUnsupported},
      {"-lh3-", ArchiveMethod::kUnsupported},  {"-pm2-", ArchiveMethod::kUnsupported},
      {"-LH5-", ArchiveMethod::kUnsupported},  {"-lh5 ", ArchiveMethod::kUnsupported},
      {"\0lh5-", ArchiveMethod::kUnsupported},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MethodFromId(c.id), c.method) << c.id;
  }
}

// A header id is not NUL-terminated, so only its first five bytes may decide the method.
TEST(MethodIdTest, ReadsOnlyFiveBytes) {
  // An id taken straight out of a header is followed by the packed size.
  const char header[] = "-lh7-\x12\x34";
  EXPECT_EQ(MethodFromId(header), ArchiveMethod::kLh7);
  EXPECT_EQ(std::string(MethodName(ArchiveMethod::kLh7)), "-lh7-");
  // A method with no id of its own is named by the word "unsupported".
  EXPECT_EQ(std::string(MethodName(ArchiveMethod::kUnsupported)), "unsupported");
}

}  // namespace
}  // namespace glimo
