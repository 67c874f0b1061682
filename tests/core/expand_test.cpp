/*
 * Tests ExpandText, which turns "~n" codes into characters under a flag and replaces %n parameters
 * and %NAME% environment variables, while keeping to fixed output limits and giving back its work
 * buffers. The file also tests the helpers it relies on: GetParam, BuildCommandTail, FindEnvVar
 * and ParseNumber. Every test first resets the simulated DOS machine with its parameters and
 * environment, because expansion reads both.
 */
#include "core/expand.h"

#include <gtest/gtest.h>

#include <string>

#include "core/memory.h"
#include "support/machine.h"

namespace glimo {
namespace {

struct ExpandCase {
  const char* name;
  int flag;
  std::string source;
  std::string expected;
};

// The destination has 8 spare bytes beyond kTextVarSize. Each call also checks that the returned
// count equals the string's length, so every case tests the count as well.
std::string Expand(int flag, const std::string& source, size_t size = kTextVarSize) {
  char destination[kTextVarSize + 8];
  const int16_t count = ExpandText(flag, destination, source.c_str(), size);
  EXPECT_EQ(static_cast<size_t>(count), std::string(destination).size()) << source;
  return destination;
}

class ExpandTextTest : public ::testing::TestWithParam<ExpandCase> {
 protected:
  void SetUp() override {
    // "a", "b,c" and "GAMES" become %1 to %3. "EMPTY=" sets a variable whose value is empty.
    testing::ResetCoreMachine({"a", "b,c", "GAMES"}, {"PATH=C:\\DOS", "GlimoDir=GLIMO", "EMPTY="});
  }
};

TEST_P(ExpandTextTest, Expands) {
  const ExpandCase& c = GetParam();
  EXPECT_EQ(Expand(c.flag, c.source), c.expected);
}

// Worked cases: "~321" gives 321 mod 256 = 65, the letter 'A'. "~12~3" gives bytes 12 and 3. "%4"
// is empty because only three parameters exist. "%PATH=%" still finds PATH because the lookup
// accepts a trailing '='.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandTextTest,
    ::testing::Values(ExpandCase{"TildeKeptWithFlag0", 0, "A~65B", "A~65B"},
                      ExpandCase{"TildeCodeWithFlag1", 1, "A~65B", "AAB"},
                      ExpandCase{"TildeCodeModulo256", 1, "~321", "A"},
                      ExpandCase{"TildeBeforeAngleKept", 1, "~<red>", "~<red>"},
                      ExpandCase{"TwoTildesGiveOne", 1, "~~", "~"},
                      ExpandCase{"TildeBeforePercentIsPlain", 1, "~%1", "%1"},
                      ExpandCase{"Flag0KeepsCharAfterTilde", 0, "~%1x", "~%1x"},
                      ExpandCase{"TrailingTildeFlag0", 0, "ab~", "ab~"},
                      ExpandCase{"TrailingTildeFlag1", 1, "ab~", "ab"},
                      ExpandCase{"TwoCodesInARow", 1, "~12~3", "\x0c\x03"},
                      ExpandCase{"PercentAtEnd", 1, "50%", "50%"},
                      ExpandCase{"PercentBeforeSpace", 1, "% x", "% x"},
                      ExpandCase{"DoublePercentGivesNothing", 1, "a%%b", "ab"},
                      ExpandCase{"Parameters", 1, "%1|%2|%3|%4", "a|b,c|GAMES|"},
                      ExpandCase{"ParameterZero", 1, "%0", "A:\\INSTALL.EXE"},
                      ExpandCase{"VariableAnyCase", 1, "%path%;%PATH%;%PATH=%",
                                 "C:\\DOS;C:\\DOS;C:\\DOS"},
                      ExpandCase{"VariableMixedCaseName", 1, "C:\\%GLIMODIR%", "C:\\GLIMO"},
                      ExpandCase{"MissingVariable", 1, "x%NOSUCH%y", "xy"},
                      ExpandCase{"EmptyVariable", 1, "x%EMPTY%y", "xy"},
                      ExpandCase{"UnclosedNameEndsExpansion", 1, "A%NOSUCH", "A"},
                      ExpandCase{"CarriageReturnEndsName", 1, "A%PA\rTH%B", "A"},
                      ExpandCase{"ParametersAlsoWithFlag0", 0, "%1:\\%3", "a:\\GAMES"}),
    [](const ::testing::TestParamInfo<ExpandCase>& info) { return info.param.name; });

TEST(ExpandLimitsTest, OutputStopsAt128OrBufferSize) {
  testing::ResetCoreMachine();
  const std::string long_text(200, 'x');
  // The default size allows 128 characters, and kTextBufSize allows 127.
  EXPECT_EQ(Expand(1, long_text).size(), 128u);
  EXPECT_EQ(Expand(1, long_text, kTextBufSize).size(), 127u);
  // An insertion is cut where the limit falls, never past it.
  testing::ResetCoreMachine({}, {"LONG=" + std::string(121, 'v')});
  // Two 121-character insertions make 242 characters, which are cut off exactly at the limit.
  EXPECT_EQ(Expand(1, "%LONG%%LONG%"), std::string(128, 'v'));
  EXPECT_EQ(Expand(1, "%LONG%%LONG%", kTextBufSize), std::string(127, 'v'));
}

TEST(ExpandLimitsTest, InsertionIsCappedAt121) {
  testing::ResetCoreMachine({}, {"LONG=" + std::string(125, 'v')});
  // A 125-character value is inserted as only 121 characters, even though the output could hold
  // more.
  EXPECT_EQ(Expand(1, "%LONG%").size(), 121u);
}

TEST(ExpandLimitsTest, TildeZeroWritesNulButCountsOn) {
  testing::ResetCoreMachine();
  char destination[kTextVarSize];
  // The Expand helper cannot be used here because its length check would fail. "~0" writes a NUL
  // at index 2, but the count goes on to 5 and "cd" still lands at indices 3 and 4.
  EXPECT_EQ(ExpandText(1, destination, "ab~0cd"), 5);
  EXPECT_STREQ(destination, "ab");
  EXPECT_EQ(destination[3], 'c');
}

TEST(ExpandLimitsTest, WorkBufferIsGivenBack) {
  testing::ResetCoreMachine({"a"}, {"PATH=x"});
  char destination[kTextVarSize];
  ExpandText(1, destination, "%1%PATH%");
  // Expanding %1 and %PATH% takes scratch buffers from the pool, and none of the five entries may
  // stay in use afterwards.
  for (int i = 0; i < 5; ++i) EXPECT_NE(PoolTableEntry(i).state, kEntryInUse) << i;
}

TEST(ParamTest, WordsSplitOnSpacesAndTabsOnly) {
  testing::ResetCoreMachine();
  dos::ProcessInfo info = dos::Process();
  // Only spaces and tabs separate words, and '\r' ends the tail. Commas, semicolons and '=' stay
  // inside a word, and asking for a word past the last one gives an empty string.
  info.commandTail = " a  b\tc x,y;z=1\r";
  dos::SetProcessInfo(info);
  const char* expected[] = {"", "a", "b", "c", "x,y;z=1", ""};
  for (int k = 1; k <= 5; ++k) {
    char word[kTextBufSize];
    GetParam(word, k);
    EXPECT_STREQ(word, expected[k]) << k;
  }
}

TEST(ParamTest, CommandTailIsBuiltAsDosStoresIt) {
  EXPECT_EQ(dos::BuildCommandTail({}), "\r");
  // Each word gets a leading space and the tail ends in '\r'. At most 127 bytes are kept, with the
  // '\r' as the last of them.
  EXPECT_EQ(dos::BuildCommandTail({"B", "D", "GAMES"}), " B D GAMES\r");
  const std::string tail = dos::BuildCommandTail({std::string(200, 'w')});
  EXPECT_EQ(tail.size(), 127u);
  EXPECT_EQ(tail.back(), '\r');
}

TEST(ParamTest, BeforeDos3ParameterZeroIsC) {
  testing::ResetCoreMachine();
  dos::ProcessInfo info = dos::Process();
  // With DOS major version 2, %0 gives just "C" instead of the program path.
  info.dosMajor = 2;
  dos::SetProcessInfo(info);
  char word[kTextBufSize];
  GetParam(word, 0);
  EXPECT_STREQ(word, "C");
}

TEST(EnvTest, FirstMatchWinsAndNameMustEndAtEquals) {
  // Lookup ignores case and takes the first entry in environment order. PATHX is skipped because
  // '=' must follow the name, and "PAT" matches nothing.
  testing::ResetCoreMachine({}, {"PATHX=no", "path=first", "PATH=second"});
  ASSERT_NE(FindEnvVar("PATH"), nullptr);
  EXPECT_STREQ(FindEnvVar("PATH"), "first");
  EXPECT_STREQ(FindEnvVar("Path="), "first");
  EXPECT_EQ(FindEnvVar("PAT"), nullptr);
}

TEST(ParseNumberTest, LeadingDigitsWrapAt32Bits) {
  testing::ResetCoreMachine({"42"});
  EXPECT_EQ(ParseNumber("123abc"), 123u);
  EXPECT_EQ(ParseNumber("abc"), 0u);
  EXPECT_EQ(ParseNumber("%1"), 42u);
  // The text is expanded first, so "%1" reads as 42. Only leading digits count, and 4294967297 =
  // 2^32 + 1 wraps to 1.
  EXPECT_EQ(ParseNumber("4294967297"), 1u);
}

}  // namespace
}  // namespace glimo
