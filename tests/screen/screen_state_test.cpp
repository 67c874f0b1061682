/*
 * Tests video start-up and character output in the two output modes. Direct mode stores cells in
 * the buffer at the state's own row and column, while BIOS mode writes at the hardware cursor and
 * takes the position back from it. Each test starts from the fixture's fresh PC on a colour
 * adapter in direct mode, and Print feeds a string to putChar one byte at a time. Locate takes
 * column then row, SetCursor takes row then column, and both count from 1, while bios::ReadCursor
 * reports the hardware cursor from 0.
 */
#include "screen/screen_state.h"

#include "screen_fixture.h"

namespace glimo::test {
namespace {

using ScreenStateTest = ScreenTest;

void Print(const char* text) {
  for (; *text != '\0'; ++text) Screen().putChar(static_cast<uint8_t>(*text));
}

TEST_F(ScreenStateTest, InitVideoReadsTheAdapter) {
  struct Case {
    const char* name;
    bool monochrome, plainColour;
    uint8_t mode;
    uint16_t segment;
    uint8_t snowCheck;
    uint16_t shape;
  };
  const Case cases[] = {
      {"EGA/VGA colour", false, false, 3, 0xB800, 0, 0x0607},
      {"plain colour card", false, true, 3, 0xB800, 1, 0x0607},
      {"monochrome", true, false, 7, 0xB000, 0, 0x0B0C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartPc(c.monochrome, c.plainColour);
    EXPECT_EQ(S().videoMode, c.mode);
    EXPECT_EQ(S().videoSegment, c.segment);
    EXPECT_EQ(S().snowCheck, c.snowCheck);
    EXPECT_EQ(S().rows, 25);
    EXPECT_EQ(S().columns, 80);
    EXPECT_EQ(S().savedCursorShape, c.shape);
  }
}

TEST_F(ScreenStateTest, InitVideoTakesTheScreenSizeFromTheBiosDataArea) {
  const struct {
    uint16_t columns;
    uint8_t rowByte;
    uint8_t rows;
  } cases[] = {{80, 24, 25}, {80, 49, 50}, {80, 42, 43}, {80, 20, 25}, {80, 0, 25}, {40, 24, 25}};
  // The byte holds rows minus one, so 24, 42 and 49 give 25, 43 and 50, while 20 and 0 fall back
  // to 25; the columns are taken as given.
  for (const auto& c : cases) {
    ResetScreenState();
    bios::SetBdaScreenSize(c.columns, c.rowByte);
    InitVideo();
    EXPECT_EQ(S().rows, c.rows) << "row byte " << int{c.rowByte};
    EXPECT_EQ(S().columns, c.columns);
  }
}

TEST_F(ScreenStateTest, InitVideoKeepsTheShapeSavedWhileTheCursorIsHidden) {
  HideCursor();
  EXPECT_TRUE(bios::CursorHidden());
  // InitVideo must keep the shape saved before hiding rather than read the hidden one, or
  // ShowCursor would bring back the hidden shape.
  InitVideo();
  EXPECT_EQ(S().savedCursorShape, 0x0607);
  ShowCursor();
  EXPECT_FALSE(bios::CursorHidden());
  EXPECT_EQ(bios::ReadCursor().shape, 0x0607);
  EXPECT_EQ(S().cursorHidden, 0);
}

TEST_F(ScreenStateTest, CellOffsetFollowsTheRowWidth) {
  // CellOffset(row, column) is ((row - 1) × columns + column - 1) × 2: row 2, column 3 gives (80 +
  // 2) × 2 = 164, or (40 + 2) × 2 = 84 at 40 columns.
  EXPECT_EQ(CellOffset(1, 1), 0u);
  EXPECT_EQ(CellOffset(2, 3), 164u);
  EXPECT_EQ(CellOffset(25, 80), 3998u);
  S().columns = 40;
  EXPECT_EQ(CellOffset(2, 3), 84u);
}

TEST_F(ScreenStateTest, DirectModeStoresCellsInTheCurrentColoursWithoutMovingTheCursor) {
  S().foreground = 14;
  S().background = 4;
  S().blink = 0x80;
  Locate(10, 3);
  Print("Hi");
  EXPECT_EQ(Text(3, 10, 11), "Hi");
  // The attribute is blink | background << 4 | foreground: 0x80 | 0x40 | 0x0E = 0xCE.
  EXPECT_EQ(Attrs(3, 10, 11), "CE CE");
  EXPECT_EQ(S().column, 12);
  EXPECT_EQ(bios::ReadCursor().row, 0);
  EXPECT_EQ(bios::ReadCursor().column, 0);
}

TEST_F(ScreenStateTest, ColoursAreNotMaskedIntoTheAttribute) {
  S().foreground = 7;
  S().background = 9;  // bit 3 of the background lands in the blink bit
  Locate(1, 1);
  Print("x");
  EXPECT_EQ(AttrAt(1, 1), 0x97);
}

TEST_F(ScreenStateTest, DirectModeWrapsLazilyAndScrollsOnTheNextCharacter) {
  Locate(1, 1);
  Print("top");
  Locate(1, 25);
  Print("bottom");
  Locate(80, 25);
  Print("A");
  EXPECT_EQ(CharAt(25, 80), 'A');
  EXPECT_EQ(S().column, 81) << "the position waits one past the last column";
  EXPECT_EQ(Text(1, 1, 3), "top") << "nothing scrolled yet";

  // The pending wrap is resolved only now: the screen scrolls one row, B lands at row 25, column
  // 1, and the rest of the new row holds character 0.
  Print("B");
  EXPECT_EQ(Text(24, 1, 6), "bottom");
  EXPECT_EQ(CharAt(24, 80), 'A');
  EXPECT_EQ(CharAt(25, 1), 'B');
  EXPECT_EQ(Text(25, 2, 80), std::string(79, '\0'));
  EXPECT_EQ(S().row, 25);
  EXPECT_EQ(S().column, 2);
}

TEST_F(ScreenStateTest, ScrollScreenUpFillsTheLastRowWithGreyNulls) {
  S().foreground = 15;
  S().background = 1;
  for (uint16_t row = 1; row <= 25; ++row) {
    Locate(1, row);
    for (int i = 0; i < 80; ++i) S().putChar(static_cast<uint8_t>('A' + row));
  }
  ScrollScreenUp();
  EXPECT_EQ(Text(1), std::string(80, 'C'));
  EXPECT_EQ(Text(24), std::string(80, 'A' + 25)) << "up to and including its last cell";
  EXPECT_EQ(Attrs(24, 80, 80), "1F");
  for (int column = 1; column <= 80; ++column) ASSERT_EQ(CellAt(25, column), 0x0700);
}

TEST_F(ScreenStateTest, DirectModeLineFeedScrollsAtOnceAndCarriageReturnNever) {
  Locate(1, 1);
  Print("first");
  Locate(7, 25);
  // CR only sets the column to 1 and never scrolls; LF on the last row scrolls at once, without
  // waiting for the next character.
  Print("\r");
  EXPECT_EQ(S().column, 1);
  EXPECT_EQ(Text(1, 1, 5), "first");
  Print("\n");
  EXPECT_EQ(S().row, 25);
  EXPECT_EQ(CellAt(25, 1), 0x0700) << "LF on the last row scrolled";
}

TEST_F(ScreenStateTest, DirectModeTabPrintsNothingAndBellOnlyRings) {
  Locate(5, 5);
  Print("\t\a");
  EXPECT_EQ(S().column, 5);
  EXPECT_EQ(CellAt(5, 5), 0x0720);
  EXPECT_EQ(bios::BellCount(), 1u);
}

TEST_F(ScreenStateTest, BackspaceStepsToThePreviousRowEndButNotAboveTheTop) {
  const struct {
    bool bios;
    uint16_t column, row;
    uint16_t toColumn, toRow;
  } cases[] = {
      {false, 1, 5, 80, 4}, {false, 1, 1, 80, 1}, {false, 10, 5, 9, 5},
      {true, 1, 5, 80, 4},  {true, 1, 1, 80, 1},  {true, 10, 5, 9, 5},
  };
  // Column 1 backs up to column 80 of the row above in both modes; on row 1 the row stays the
  // same, but the column still becomes 80.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.bios ? "BIOS" : "direct") << " from column " << c.column
                                      << " row " << c.row);
    if (c.bios) {
      UseBiosOutput();
    } else {
      UseDirectOutput();
    }
    Locate(c.column, c.row);
    Print("\b");
    EXPECT_EQ(S().column, c.toColumn);
    EXPECT_EQ(S().row, c.toRow);
  }
  // In BIOS mode the hardware cursor itself stops at column 1.
  EXPECT_EQ(bios::ReadCursor().column, 8);
  // The state moves to row 4, column 80, but the hardware cursor stays on 0-based row 4, column 0,
  // which is row 5, column 1.
  Locate(1, 5);
  Print("\b");
  EXPECT_EQ(bios::ReadCursor().row, 4);
  EXPECT_EQ(bios::ReadCursor().column, 0);
}

TEST_F(ScreenStateTest, LocateAndSetCursorTakeOppositeOrders) {
  Locate(2, 25);
  Print("L");
  SetCursor(25, 2);
  EXPECT_EQ(S().row, 25);
  EXPECT_EQ(S().column, 2);
  EXPECT_EQ(bios::ReadCursor().row, 24) << "SetCursor always moves the hardware cursor";
  EXPECT_EQ(bios::ReadCursor().column, 1);
  // ReadCharAttr reads at the hardware cursor, which SetCursor(25, 2) placed on the L that
  // Locate(2, 25) printed.
  EXPECT_EQ(bios::ReadCharAttr() & 0xFF, 'L');
}

TEST_F(ScreenStateTest, SetCursorKeepsStrayPositionsOnTheScreen) {
  // Row 40 and column 200 are clamped to the last row and column, and zeros are raised to 1.
  SetCursor(40, 200);
  EXPECT_EQ(S().row, 25);
  EXPECT_EQ(S().column, 80);
  Locate(0, 0);
  EXPECT_EQ(S().row, 1);
  EXPECT_EQ(S().column, 1);
}

TEST_F(ScreenStateTest, BiosModeWritesAtTheHardwareCursorAndFollowsIt) {
  UseBiosOutput();
  S().foreground = 0;
  S().background = 2;
  Locate(79, 3);
  Print("abc");
  // a and b fill columns 79-80 of row 3 and c wraps to row 4, column 1, all in attribute 0x20 from
  // background 2.
  EXPECT_EQ(Text(3, 79, 80), "ab");
  EXPECT_EQ(Text(4, 1, 1), "c");
  EXPECT_EQ(Attrs(3, 79, 80), "20 20");
  EXPECT_EQ(Attrs(4, 1, 1), "20");
  EXPECT_EQ(S().row, 4);
  EXPECT_EQ(S().column, 2);
  EXPECT_EQ(bios::ReadCursor().row, 3);
  EXPECT_EQ(bios::ReadCursor().column, 1);

  Print("\r\n");
  EXPECT_EQ(S().row, 5);
  EXPECT_EQ(S().column, 1);
  EXPECT_EQ(bios::ReadCursor().row, 4);
  EXPECT_EQ(bios::ReadCursor().column, 0);
}

TEST_F(ScreenStateTest, BiosModeFollowsTheBiosScrollAtTheBottom) {
  UseBiosOutput();
  Locate(1, 1);
  Print("top");
  Locate(80, 25);
  // Unlike direct mode, the BIOS scrolls as soon as the last cell is written, so Z ends on row 24
  // and the position is already row 25, column 1.
  Print("Z");
  EXPECT_EQ(S().row, 25);
  EXPECT_EQ(S().column, 1);
  EXPECT_EQ(CharAt(24, 80), 'Z');
  EXPECT_NE(Text(1, 1, 3), "top");
}

TEST_F(ScreenStateTest, BiosModeTabGoesToTheDosTabStop) {
  UseBiosOutput();
  Locate(4, 2);
  Print("\t");
  // Column 4 is 0-based 3, and the tab moves on to 0-based 8, which is column 9.
  EXPECT_EQ(S().column, 9);
  EXPECT_EQ(S().row, 2);
  EXPECT_EQ(bios::ReadCursor().column, 8);
}

TEST_F(ScreenStateTest, BiosTeletypeLeavesTheOutputPosition) {
  UseBiosOutput();
  Locate(10, 10);
  // teletype writes through the BIOS without updating the column; syncCursor then reads the
  // hardware cursor back: 10 + 2 = 12.
  S().teletype('x');
  S().teletype('y');
  EXPECT_EQ(S().column, 10);
  EXPECT_EQ(Text(10, 10, 11), "xy");
  S().syncCursor();
  EXPECT_EQ(S().column, 12);
}

TEST_F(ScreenStateTest, SwitchingModesKeepsPositionAndColours) {
  SetCursor(1, 1);
  UseDirectOutput();
  S().foreground = 11;
  Locate(30, 12);
  Print("d");
  UseBiosOutput();
  EXPECT_EQ(S().column, 31);
  EXPECT_EQ(S().foreground, 11);
  EXPECT_EQ(bios::ReadCursor().column, 0) << "the hardware cursor stayed where it was put";
  UseDirectOutput();
  // In direct mode syncCursor keeps the column at 31, even though the hardware cursor sits at
  // column 0.
  S().syncCursor();
  EXPECT_EQ(S().column, 31);
}

TEST_F(ScreenStateTest, ClearScreenBlanksEverythingAndHomes) {
  S().background = 4;
  Locate(40, 20);
  Print("text");
  bios::SetCursorPosition(10, 10);
  ClearScreen();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) ASSERT_EQ(CellAt(row, column), 0x0720);
  }
  EXPECT_EQ(S().row, 1);
  EXPECT_EQ(S().column, 1);
  EXPECT_EQ(bios::ReadCursor().row, 0);
  EXPECT_EQ(bios::ReadCursor().column, 0);
  EXPECT_EQ(S().background, 4) << "colours are not touched";
}

TEST_F(ScreenStateTest, SnowyCardWaitsForBlankingBeforeEveryStore) {
  StartPc(false, true);
  Locate(1, 1);
  uint32_t reads = bios::StatusPortReads();
  Print("snow");
  EXPECT_EQ(Text(1, 1, 4), "snow");
  EXPECT_GE(bios::StatusPortReads() - reads, 4u);

  reads = bios::StatusPortReads();
  ScrollScreenUp();
  EXPECT_EQ(bios::StatusPortReads(), reads) << "scrolling does not wait";

  StartPc(true);
  reads = bios::StatusPortReads();
  Print("mono");
  EXPECT_EQ(bios::StatusPortReads(), reads) << "the monochrome adapter never waits";
}

}  // namespace
}  // namespace glimo::test
