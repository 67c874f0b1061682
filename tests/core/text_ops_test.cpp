/*
 * Tests the text operations with %1 = "b:" and %2 = "D". Most operations expand their arguments
 * before working on them, so "%1" compares equal to "b:". The tests check the length caps (121 for
 * an insertion, 127 or 128 for a whole text), the sign and case rules of comparison, MidText's
 * 1-based ranges, and that each operation gives its pool buffers back.
 */
#include "core/text_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory.h"
#include "support/machine.h"

namespace glimo {
namespace {

class TextOpsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetCoreMachine({"b:", "D"}); }
};

// A text buffer with room to spare, so an overrun shows as a wrong length
// rather than as memory damage.
struct Buf {
  // 256 bytes leaves room past every 128-byte cap.
  char text[256] = {};
  explicit Buf(const std::string& value = "") { std::strcpy(text, value.c_str()); }
  std::string str() const { return text; }
};

TEST_F(TextOpsTest, CopyCaps) {
  const Buf source(std::string(126, 'q'));
  Buf destination;
  // CopyText stops at 121 characters. CopyNear keeps all 126 characters and cuts a 200-character
  // text to 127.
  EXPECT_EQ(CopyText(source.text, destination.text), 121);
  EXPECT_EQ(destination.str(), std::string(121, 'q'));
  EXPECT_EQ(CopyNear(destination.text, source.text), 126);
  EXPECT_EQ(destination.str(), std::string(126, 'q'));
  const Buf longer(std::string(200, 'r'));
  EXPECT_EQ(CopyNear(destination.text, longer.text), 127);
  EXPECT_EQ(TextLength(destination.text), 127);
}

TEST_F(TextOpsTest, AppendCutsItsSource) {
  struct Case {
    size_t destination, source, result, sourceAfter;
  };
  // Worked cases: 100 + 50 fills to 128 and cuts the source to the 28 characters that fit. 100 +
  // 20 leaves the source whole. 0 + 126 stops at 121. When the destination is already at 128, the
  // source is emptied.
  for (const Case& c : {Case{100, 50, 128, 28}, Case{100, 20, 120, 20}, Case{0, 126, 121, 126},
                        Case{128, 5, 128, 0}}) {
    Buf source(std::string(c.source, 's'));
    Buf destination(std::string(c.destination, 'd'));
    AppendText(source.text, destination.text);
    EXPECT_EQ(destination.str().size(), c.result) << c.destination << "+" << c.source;
    EXPECT_EQ(source.str().size(), c.sourceAfter) << c.destination << "+" << c.source;
  }
}

struct CompareCase {
  const char* first;
  const char* second;
  int16_t expected;
  int16_t expectedNoCase;
};

TEST_F(TextOpsTest, ComparisonsAreSignedAndExpandFirst) {
  // The result is 1 when the first text sorts before the second, the reverse of strcmp. Bytes
  // compare as signed, so 0x80 sorts before 0x7F. The no-case form treats "nul" and "NUL" as
  // equal, ignores the trailing space in "ABC ", and treats 0x40 and 0x60 as equal. "%3" is empty
  // because only two parameters exist.
  const CompareCase cases[] = {
      {"ABC", "ABD", 1, 1},   {"ABD", "ABC", -1, -1},   {"AB", "ABC", 1, 1},
      {"ABC", "AB", -1, -1},  {"%3", "", 0, 0},         {"nul", "NUL", -1, 0},
      {"abc", "ABC ", -1, 0}, {"A\x80", "A\x7f", 1, 1}, {"%1", "b:", 0, 0},
      {"\x40", "\x60", 1, 0}, {"", "", 0, 0},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(CompareText(c.first, c.second), c.expected) << c.first << " vs " << c.second;
    EXPECT_EQ(CompareTextNoCase(c.first, c.second), c.expectedNoCase)
        << c.first << " vs " << c.second;
  }
}

TEST_F(TextOpsTest, Contains) {
  struct Case {
    const char* text;
    const char* part;
    int16_t expected;
  };
  for (const Case& c :
       {Case{"CHANGEDISK 1", "CHANGEDISK", -1}, Case{"changedisk 1", "CHANGEDISK", 0},
        Case{"abc", "", 0}, Case{"", "a", 0}, Case{"a:", ":", -1}, Case{"%1", ":", -1},
        Case{"ab", "abc", 0}, Case{"xxabc", "abc", -1}}) {
    // A match gives -1 and no match gives 0. Matching is case-sensitive, an empty part never
    // matches, and "%1" expands to "b:", which contains ':'.
    EXPECT_EQ(ContainsText(c.text, c.part), c.expected) << c.text << " / " << c.part;
  }
}

TEST_F(TextOpsTest, Mid) {
  struct Case {
    const char* source;
    int16_t start, count;
    const char* expected;
  };
  // The start is 1-based. A start of 0 or less, or past the end, gives an empty string. A count
  // running past the end is cut at the end, and a negative count gives an empty string.
  for (const Case& c :
       {Case{"ABCDE", 5, 2, "E"}, Case{"ABCDE", 6, 2, ""}, Case{"C:\\GLIMO", 1, 2, "C:"},
        Case{"C:\\GLIMO", 3, 255, "\\GLIMO"}, Case{"ABCDE", 0, 3, ""}, Case{"%2:\\x", 1, 2, "D:"},
        Case{"AB", 1, 32767, "AB"}, Case{"AB", -3, 2, ""}, Case{"AB", 2, -1, ""}}) {
    Buf destination("old");
    MidText(destination.text, c.source, c.start, c.count);
    EXPECT_EQ(destination.str(), c.expected) << c.source << " " << c.start << "," << c.count;
  }
  Buf kept("old");
  // A count of 0 leaves the destination exactly as it was, unlike the other empty results, which
  // clear it.
  MidText(kept.text, "ABCDE", 2, 0);
  EXPECT_EQ(kept.str(), "old");
}

TEST_F(TextOpsTest, UpperCase) {
  Buf text("a:\\glimo");
  EXPECT_EQ(UpperText(text.text), 8);
  EXPECT_EQ(text.str(), "A:\\GLIMO");
  // "%1" is expanded before upper-casing, and byte E4h is left alone because only ASCII letters
  // change.
  Buf parameter("%1x\xe4");
  UpperText(parameter.text);
  EXPECT_EQ(parameter.str(), "B:X\xe4");  // code-page letters stay
  const Buf source(std::string(126, 'z'));
  Buf destination;
  // CopyUpper has the same 121-character cap as CopyText.
  EXPECT_EQ(CopyUpper(destination.text, source.text), 121);
  EXPECT_EQ(destination.str(), std::string(121, 'Z'));
}

TEST_F(TextOpsTest, EvaluatingOperationsGiveTheirBuffersBack) {
  Buf destination;
  CompareText("a", "b");
  ContainsText("a", "b");
  MidText(destination.text, "abc", 1, 1);
  UpperText(destination.text);
  // Every one of these operations expands its arguments through pool buffers, so no entry may stay
  // in use afterwards.
  for (int i = 0; i < kPoolEntries; ++i) EXPECT_NE(PoolTableEntry(i).state, kEntryInUse) << i;
}

}  // namespace
}  // namespace glimo
