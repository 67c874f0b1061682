/*
 * Tests window drawing and area filling. DrawWindow frames and clears a box and, when
 * SetWindowStyle has turned shadows on, darkens a strip to its right and below. FillArea stores
 * one character and attribute over a rectangle. DrawWindow's arguments run style, foreground,
 * background, rows, width, column, row, so (2, 0, 7, 5, 40, 20, 16) covers rows 16-20 and columns
 * 20-59. ShadeScreen covers the screen with kShade in 0x1F, so that Snapshot and ChangedOutside
 * can show any cell a call touches outside the rectangle it should own.
 */
#include "screen/windows.h"

#include <string>
#include <vector>

#include "screen_fixture.h"

namespace glimo::test {
namespace {

constexpr char kShade = '\xB1';
constexpr uint8_t kShadeAttr = 0x1F;  // white on blue, as behind the title box

class WindowsTest : public ScreenTest {
 protected:
  // A shaded screen, so that what a window leaves alone can be told apart
  // from what it clears or darkens.
  void ShadeScreen() { FillArea(15, 1, "~177", 25, 80, 1, 1); }

  static std::vector<uint16_t> Snapshot() {
    std::vector<uint16_t> cells;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) cells.push_back(CellAt(row, column));
    }
    return cells;
  }

  // Cells outside rows top..bottom, columns left..right that differ from
  // `before`, as "row,column" texts.
  static std::vector<std::string> ChangedOutside(const std::vector<uint16_t>& before, int top,
                                                 int left, int bottom, int right) {
    std::vector<std::string> changed;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const bool inside = row >= top && row <= bottom && column >= left && column <= right;
        if (!inside && CellAt(row, column) != before[(row - 1) * 80 + column - 1]) {
          changed.push_back(std::to_string(row) + "," + std::to_string(column));
        }
      }
    }
    return changed;
  }
};

std::string Line(char left, char fill, int count, char right) {
  return std::string(1, left) + std::string(count, fill) + std::string(1, right);
}

// The example prompt box: double frame, black on light grey, 5 × 40 at row
// 16, column 20, with its shadow.
void ExpectPromptBoxWithShadow() {
  const std::string shaded(2, kShade);
  // Columns 19 and 62 lie outside both box and shadow; columns 60-61 keep their shade characters
  // on every row, and only their attribute darkens, from row 17 down.
  EXPECT_EQ(Text(16, 19, 62), kShade + Line('\xC9', '\xCD', 38, '\xBB') + shaded + kShade);
  // 0x70 is foreground 0 on background 7, the colours passed to DrawWindow.
  EXPECT_EQ(Attrs(16, 19, 62), "1F " + Same(0x70, 40) + " 1F 1F 1F") << "no shadow on top";
  for (int row = 17; row <= 19; ++row) {
    SCOPED_TRACE(::testing::Message() << "row " << row);
    EXPECT_EQ(Text(row, 19, 62), kShade + Line('\xBA', ' ', 38, '\xBA') + shaded + kShade);
    EXPECT_EQ(Attrs(row, 19, 62), "1F " + Same(0x70, 40) + " 08 08 1F");
  }
  EXPECT_EQ(Text(20, 19, 62), kShade + Line('\xC8', '\xCD', 38, '\xBC') + shaded + kShade);
  EXPECT_EQ(Attrs(20, 19, 62), "1F " + Same(0x70, 40) + " 08 08 1F");
  EXPECT_EQ(Text(21, 19, 62), std::string(44, kShade));
  EXPECT_EQ(Attrs(21, 19, 62), "1F 1F 1F " + Same(0x08, 40) + " 1F")
      << "the shadow row runs from column 22 to 61";
  EXPECT_EQ(Attrs(15, 19, 62), Same(kShadeAttr, 44));
  EXPECT_EQ(Attrs(22, 19, 62), Same(kShadeAttr, 44));
}

TEST_F(WindowsTest, PromptBoxWithShadowInDirectMode) {
  ShadeScreen();
  const std::vector<uint16_t> before = Snapshot();
  SetWindowStyle(7, 0, 15, 0, 0, 7, 7, 0, 0, 0, 2, 1);
  SetColours(11, 4);
  // SetColours(11, 4) gives way to the window's colours while drawing and is put back afterwards.
  DrawWindow(2, 0, 7, 5, 40, 20, 16);
  ExpectPromptBoxWithShadow();
  EXPECT_TRUE(ChangedOutside(before, 16, 20, 21, 61).empty());
  EXPECT_EQ(S().foreground, 11) << "the caller's colours come back";
  EXPECT_EQ(S().background, 4);
  EXPECT_EQ(S().row, 21);
  EXPECT_EQ(S().column, 62) << "left after the last cell drawn";
}

TEST_F(WindowsTest, PromptBoxWithShadowInBiosMode) {
  ShadeScreen();
  UseBiosOutput();
  SetWindowStyle(7, 0, 15, 0, 0, 7, 7, 0, 0, 0, 2, 1);
  DrawWindow(2, 0, 7, 5, 40, 20, 16);
  ExpectPromptBoxWithShadow();
  // Without a SetColours call, the colours after drawing are 7 on 0, not the window's 0 on 7.
  EXPECT_EQ(S().foreground, 7);
  EXPECT_EQ(S().background, 0);
}

TEST_F(WindowsTest, ShadowCellsKeepTheirOwnCharacters) {
  for (bool bios : {false, true}) {
    SCOPED_TRACE(bios ? "BIOS mode" : "direct mode");
    StartPc(false);
    // A different character in every cell the shadow will cover.
    for (int row = 17; row <= 21; ++row) {
      for (int column = 22; column <= 61; ++column) {
        // Attribute 0x1E with character row × 7 + column, for example 17 × 7 + 60 = 179 at row 17,
        // column 60, so a shadow that replaced characters would show.
        bios::WriteVideoWord(CellOffset(row, column),
                             static_cast<uint16_t>(0x1E00 | (row * 7 + column)));
      }
    }
    if (bios) UseBiosOutput();
    SetWindowStyle(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
    DrawWindow(2, 0, 7, 5, 40, 20, 16);
    for (const auto& [row, column] :
         {std::pair{17, 60}, {17, 61}, {20, 61}, {21, 22}, {21, 45}, {21, 61}}) {
      // The shadow sets the attribute to 0x08 whatever it was and leaves the character byte alone.
      EXPECT_EQ(CellAt(row, column), 0x0800 | (row * 7 + column)) << row << "," << column;
    }
  }
}

TEST_F(WindowsTest, WithoutShadowsNothingOutsideTheWindowChanges) {
  ShadeScreen();
  const std::vector<uint16_t> before = Snapshot();
  // With shadows off, only rows 16-20 and columns 20-59 may change; Dump prints the screen if any
  // cell outside them did.
  DrawWindow(2, 0, 7, 5, 40, 20, 16);
  EXPECT_EQ(ChangedOutside(before, 16, 20, 20, 59), std::vector<std::string>{}) << Dump();
  EXPECT_EQ(Text(18, 20, 59), Line('\xBA', ' ', 38, '\xBA'));
}

TEST_F(WindowsTest, OnlyStyleOneDrawsSingleLines) {
  const struct {
    uint16_t style;
    const char* corners;  // top-left, top-right, bottom-left, bottom-right
    char horizontal, vertical;
  } cases[] = {
      {0, "\xC9\xBB\xC8\xBC", '\xCD', '\xBA'},
      {1, "\xDA\xBF\xC0\xD9", '\xC4', '\xB3'},
      {2, "\xC9\xBB\xC8\xBC", '\xCD', '\xBA'},
      {3, "\xC9\xBB\xC8\xBC", '\xCD', '\xBA'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "style " << c.style);
    // Each case draws a 3 × 4 box at row 1, column 1 over the previous one; only style 1 switches
    // to single lines.
    DrawWindow(c.style, 0, 7, 3, 4, 1, 1);
    EXPECT_EQ(Text(1, 1, 4), Line(c.corners[0], c.horizontal, 2, c.corners[1]));
    EXPECT_EQ(Text(2, 1, 4), Line(c.vertical, ' ', 2, c.vertical));
    EXPECT_EQ(Text(3, 1, 4), Line(c.corners[2], c.horizontal, 2, c.corners[3]));
  }
}

TEST_F(WindowsTest, MonochromeWindowsShowBlueAsGrey) {
  const struct {
    uint16_t foreground, background;
    const char* attribute;
  } cases[] = {{1, 4, "47"}, {9, 0, "0F"}, {14, 4, "4E"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "foreground " << c.foreground);
    StartPc(true);
    // On monochrome, foreground 1 shows as 7 and 9 as 15, while 14 keeps its value; the
    // backgrounds 4 and 0 pass through.
    DrawWindow(2, c.foreground, c.background, 4, 16, 32, 10);
    EXPECT_EQ(Attrs(10, 32, 32), c.attribute) << "frame";
    EXPECT_EQ(Attrs(11, 33, 33), c.attribute) << "cleared inside";
  }
}

TEST_F(WindowsTest, BlinkReachesTheFrameButNotTheClearedInside) {
  S().blink = 0x80;
  DrawWindow(2, 14, 4, 4, 16, 32, 10);
  EXPECT_EQ(Attrs(10, 32, 34), "CE CE CE");
  // Frame cells carry the blink bit, 0x80 | 0x4E = 0xCE, but the cleared inside gets plain 0x4E.
  EXPECT_EQ(Attrs(11, 33, 34), "4E 4E");
}

TEST_F(WindowsTest, FillAreaCoversExactlyItsRectangle) {
  ShadeScreen();
  const std::vector<uint16_t> before = Snapshot();
  SetColours(14, 4);
  Locate(7, 7);
  // FillArea takes foreground, background, text, rows, width, column, row: here one row of 80
  // cells at row 25, in attribute 0x70.
  FillArea(0, 7, " ", 1, 80, 1, 25);
  EXPECT_EQ(Text(25), std::string(80, ' '));
  EXPECT_EQ(Attrs(25, 1, 80), Same(0x70, 80));
  EXPECT_TRUE(ChangedOutside(before, 25, 1, 25, 80).empty());
  EXPECT_EQ(S().row, 7) << "position and colours are untouched";
  EXPECT_EQ(S().column, 7);
  EXPECT_EQ(S().foreground, 14);

  // A width of 36 from column 22 reaches column 57, so columns 21 and 58 keep their shade.
  FillArea(0, 2, "", 1, 36, 22, 18);
  EXPECT_EQ(Text(18, 21, 58), kShade + std::string(36, '\0') + kShade)
      << "an empty text fills with character 0";
  EXPECT_EQ(Attrs(18, 22, 22), "20");

  const std::vector<uint16_t> beforeEmpty = Snapshot();
  FillArea(0, 2, "x", 3, 0, 10, 10);
  EXPECT_EQ(Snapshot(), beforeEmpty) << "width 0 stores nothing";
}

TEST_F(WindowsTest, FillAreaOnASnowyCardWaitsAndCoversTheSameCells) {
  StartPc(false, true);
  ShadeScreen();
  const std::vector<uint16_t> before = Snapshot();
  const uint32_t reads = bios::StatusPortReads();
  // Only the first character of the text is used, so both rows hold a; 2 rows × 36 cells make the
  // 72 words counted next.
  FillArea(0, 2, "ab", 2, 36, 22, 18);
  EXPECT_GE(bios::StatusPortReads() - reads, 72u) << "one wait per word";
  EXPECT_EQ(Text(18, 21, 58), kShade + std::string(36, 'a') + kShade);
  EXPECT_EQ(Text(19, 21, 58), kShade + std::string(36, 'a') + kShade);
  EXPECT_TRUE(ChangedOutside(before, 18, 22, 19, 57).empty());
}

TEST_F(WindowsTest, SetWindowStyleStoresTheMenuSettingsAndTheShadowSwitch) {
  // 0x102 is stored as its low byte, 2, in the 8-bit setting; the twelfth argument goes to
  // shadowOn, not to menuSettings.
  SetWindowStyle(7, 0, 15, 0, 0, 7, 7, 0, 0, 0, 0x102, 1);
  const uint8_t expected[kMenuSettings] = {7, 0, 15, 0, 0, 7, 7, 0, 0, 0, 2};
  for (int i = 0; i < kMenuSettings; ++i) EXPECT_EQ(menuSettings[i], expected[i]);
  EXPECT_EQ(shadowOn, 1);
  SetWindowStyle(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(shadowOn, 0);
}

}  // namespace
}  // namespace glimo::test
