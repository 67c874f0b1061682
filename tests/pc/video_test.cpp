/*
 * Exercises the emulated text-mode video adapter through its function-level calls: mode defaults,
 * teletype output with wrapping and scrolling, window scrolling, raw video-memory access, the
 * cursor shape, and the status port. Every test starts from ResetVideo, because adapter state is
 * global. A counting observer registered with the host checks that bells and every screen change
 * are reported. Cells are 16-bit words with the character in the low byte and the attribute in the
 * high byte.
 */
#include "pc/video.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/host_events.h"

namespace glimo::bios {
namespace {

class CountingObserver : public host::HostObserver {
 public:
  void Bell() override { ++bells; }
  void ScreenTouched() override { ++touches; }
  int bells = 0;
  int touches = 0;
};

// SetUp resets the adapter before registering the observer, so no earlier test's state or counts
// carry over.
class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetVideo();
    host::AddObserver(&observer);
  }
  void TearDown() override { host::RemoveObserver(&observer); }

  // Cells are row-major, so row 2, column 3 is index 2 × 80 + 3 = 163.
  static uint16_t Cell(int row, int column) { return ScreenCells()[row * kScreenColumns + column]; }
  static std::string RowText(int row, int from, int count) {
    std::string text;
    for (int column = from; column < from + count; ++column) {
      text += static_cast<char>(Cell(row, column) & 0xFF);
    }
    return text;
  }
  static void Type(const std::string& text) {
    for (char c : text) Teletype(static_cast<uint8_t>(c));
  }

  CountingObserver observer;
};

// Mode 3 starts with a blank screen of 0x0720 cells (space, attribute 07) and cursor shape 0x0607.
// ResetVideo(true) gives mode 7 with shape 0x0B0C.
TEST_F(VideoTest, FreshAdapterMatchesItsMode) {
  EXPECT_EQ(GetVideoMode(), 3);
  EXPECT_NE(EgaInformation(0xFFFF), 0xFFFF);
  EXPECT_EQ(ReadCursor().shape, 0x0607);
  EXPECT_EQ(BdaColumns(), 80);
  EXPECT_EQ(BdaRowsMinusOne(), 24);
  for (int i = 0; i < kScreenRows * kScreenColumns; ++i) ASSERT_EQ(ScreenCells()[i], 0x0720);

  ResetVideo(true);
  EXPECT_EQ(GetVideoMode(), 7);
  EXPECT_EQ(ReadCursor().shape, 0x0B0C);

  ResetVideo();
  SetPlainColourAdapter(true);
  // On a plain colour adapter, the EGA query hands back the value it was given.
  EXPECT_EQ(EgaInformation(0xFFFF), 0xFFFF);
}

TEST_F(VideoTest, TeletypeKeepsTheCellAttributeAndAdvances) {
  SetCursorPosition(2, 3);
  WriteCharAttr('x', 0x4E);
  EXPECT_EQ(ReadCursor().column, 3) << "function 09h leaves the cursor";
  Teletype('A');
  // Teletype writes 'A' (0x41) but keeps the 0x4E attribute already in the cell.
  EXPECT_EQ(Cell(2, 3), 0x4E41);
  EXPECT_EQ(ReadCursor().row, 2);
  EXPECT_EQ(ReadCursor().column, 4);
  SetCursorPosition(2, 3);
  EXPECT_EQ(ReadCharAttr(), 0x4E41);
}

TEST_F(VideoTest, TeletypeControlCharacters) {
  struct Case {
    const char* name;
    uint8_t startRow, startColumn;
    uint8_t character;
    uint8_t row, column;
  };
  const Case cases[] = {
      {"CR returns to column 0", 5, 40, 0x0D, 5, 0}, {"LF moves down only", 5, 40, 0x0A, 6, 40},
      {"BS moves left", 5, 40, 0x08, 5, 39},         {"BS stops at column 0", 5, 0, 0x08, 5, 0},
      {"BEL does not move", 5, 40, 0x07, 5, 40},     {"last column wraps", 5, 79, 'z', 6, 0},
  };
  // All cases run on row 5. Only the wrap case writes a character, at column 79.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetCursorPosition(c.startRow, c.startColumn);
    Teletype(c.character);
    EXPECT_EQ(ReadCursor().row, c.row);
    EXPECT_EQ(ReadCursor().column, c.column);
  }
  EXPECT_EQ(RowText(5, 0, 1), " ") << "control characters are not written";
  EXPECT_EQ(RowText(5, 79, 1), "z");
}

TEST_F(VideoTest, BellReachesTheSpeakerAndItsObservers) {
  Teletype(0x07);
  Teletype(0x07);
  EXPECT_EQ(BellCount(), 2u);
  EXPECT_EQ(observer.bells, 2);
  ResetVideo();
  EXPECT_EQ(BellCount(), 0u);
}

// The '!' fills (24,79) and wraps past the last row, so the screen scrolls up one line. "second"
// moves to row 0, "last" to row 23, and the '!' to (23,79).
TEST_F(VideoTest, TeletypeScrollsAtTheBottomWithTheCursorCellAttribute) {
  SetCursorPosition(1, 0);
  Type("second");
  SetCursorPosition(24, 0);
  Type("last");
  SetCursorPosition(24, 0);
  WriteCharAttr('l', 0x1F);
  SetCursorPosition(24, 79);
  Teletype('!');  // fills the last cell, wraps to column 0 and scrolls
  EXPECT_EQ(ReadCursor().row, 24);
  EXPECT_EQ(ReadCursor().column, 0);
  EXPECT_EQ(RowText(0, 0, 6), "second");
  EXPECT_EQ(RowText(23, 0, 4), "last");
  EXPECT_EQ(Cell(23, 79), 0x0721);
  // The new bottom line is filled with the attribute of cell (24,0) before the scroll, which is
  // the 0x1F of the 'l' written there.
  EXPECT_EQ(Cell(24, 0), 0x1F20) << "the new line takes the attribute under the wrapped cursor";

  SetCursorPosition(24, 3);
  Teletype(0x0A);
  EXPECT_EQ(RowText(22, 0, 4), "last") << "LF on the last row scrolls too";
}

TEST_F(VideoTest, ScrollUpMovesOnlyTheWindow) {
  for (uint8_t row = 0; row < 5; ++row) {
    SetCursorPosition(row, 0);
    Type(std::string(10, static_cast<char>('a' + row)));
  }
  // Inside the window each row takes the one below it. Row 3 columns 2 to 5 become blanks with
  // attribute 0x70, while column 6 keeps 'd' with attribute 07.
  ScrollUp(1, 0x70, 1, 2, 3, 5);  // rows 1-3, columns 2-5
  EXPECT_EQ(RowText(0, 0, 10), "aaaaaaaaaa");
  EXPECT_EQ(RowText(1, 0, 10), "bbccccbbbb");
  EXPECT_EQ(RowText(2, 0, 10), "ccddddcccc");
  EXPECT_EQ(RowText(3, 0, 10), "dd    dddd");
  EXPECT_EQ(Cell(3, 2), 0x7020);
  EXPECT_EQ(Cell(3, 6), 0x0764);
  EXPECT_EQ(RowText(4, 0, 10), "eeeeeeeeee");

  // A line count of 0 blanks the whole window, which here is the full screen.
  ScrollUp(0, 0x1E, 0, 0, 24, 79);
  for (int i = 0; i < kScreenRows * kScreenColumns; ++i) ASSERT_EQ(ScreenCells()[i], 0x1E20);
}

TEST_F(VideoTest, ScrollUpClipsCornersBeyondTheScreen) {
  ScrollUp(0, 0x4F, 23, 78, 200, 200);
  EXPECT_EQ(Cell(24, 79), 0x4F20);
  EXPECT_EQ(Cell(23, 78), 0x4F20);
  // 80 × 25 cells × 2 bytes = 4000, so offset 4000 is the first byte past page 0.
  EXPECT_EQ(ReadVideoWord(4000), 0x0720) << "memory behind the page stays untouched";
}

TEST_F(VideoTest, VideoMemoryOffsetsWrapInsideTheBuffer) {
  WriteVideoWord(kVideoMemoryBytes + 2, 0x1234);
  EXPECT_EQ(ReadVideoWord(2), 0x1234);
  // Words are little-endian. 0xCD goes to byte 5 (the attribute of cell 4) and 0xAB to byte 6 (the
  // character of cell 6).
  WriteVideoWord(5, 0xABCD);  // straddles cells 2 and 3
  EXPECT_EQ(ReadVideoWord(4), 0xCD20);
  EXPECT_EQ(ReadVideoWord(6), 0x07AB);
  EXPECT_EQ(ReadVideoWord(5), 0xABCD);
  // The high byte 0x55 wraps around to offset 0.
  WriteVideoWord(kVideoMemoryBytes - 1, 0x5566);
  EXPECT_EQ(ReadVideoWord(0) & 0xFF, 0x55);
}

TEST_F(VideoTest, EveryChangeIsReportedToObservers) {
  const struct {
    const char* name;
    void (*change)();
  } changes[] = {
      {"write cell", [] { WriteCharAttr('a', 7); }},
      {"teletype", [] { Teletype('a'); }},
      {"cursor", [] { SetCursorPosition(1, 1); }},
      {"shape", [] { SetCursorShape(0x2000); }},
      {"scroll", [] { ScrollUp(0, 7, 0, 0, 1, 1); }},
      {"direct store", [] { WriteVideoWord(0, 0x0741); }},
  };
  for (const auto& c : changes) {
    // The counter is cleared before each change, so every change has to notify on its own.
    observer.touches = 0;
    c.change();
    EXPECT_GT(observer.touches, 0) << c.name;
  }
}

TEST_F(VideoTest, CursorShapeStartLineBitFiveHidesIt) {
  EXPECT_FALSE(CursorHidden());
  // Bit 5 of the start line (0x20 in the high byte) hides the cursor.
  SetCursorShape(0x2000);
  EXPECT_TRUE(CursorHidden());
  SetCursorShape(0x0607);
  EXPECT_FALSE(CursorHidden());
}

TEST_F(VideoTest, StatusPortReportsBlankingAtOnceUnlessPlainColour) {
  const uint32_t before = StatusPortReads();
  // On the default adapter, bit 3 reads as set every time, so a wait for blanking ends at once.
  // Each read is still counted.
  for (int i = 0; i < 10; ++i) EXPECT_NE(ReadStatusPort() & 0x08, 0);
  EXPECT_EQ(StatusPortReads() - before, 10u);

  // A plain colour card: each of the states a blanking wait looks for comes
  // round within a few reads.
  SetPlainColourAdapter(true);
  bool sawDrawing = false, sawHorizontal = false, sawVertical = false;
  for (int i = 0; i < 12; ++i) {
    const uint8_t status = ReadStatusPort();
    // Drawing shows bits 0 and 3 clear, horizontal blanking shows bit 0 alone, and vertical
    // blanking shows bit 3.
    sawDrawing |= (status & 0x09) == 0;
    sawHorizontal |= (status & 0x09) == 0x01;
    sawVertical |= (status & 0x08) != 0;
  }
  EXPECT_TRUE(sawDrawing && sawHorizontal && sawVertical);
}

TEST_F(VideoTest, DisplayOutputExpandsTabsToEightColumnStops) {
  // A tab always moves to the next multiple of eight, so column 8 goes to 16. From column 77 the
  // stop lies past column 79, and the cursor wraps to the start of the next row.
  const struct { uint8_t from, row, to; } cases[] = {{0, 3, 8}, {3, 3, 8}, {8, 3, 16}, {77, 4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "from column " << int{c.from});
    SetCursorPosition(3, c.from);
    dos::DisplayOutput('\t');
    EXPECT_EQ(ReadCursor().row, c.row);
    EXPECT_EQ(ReadCursor().column, c.to);
  }
  SetCursorPosition(0, 0);
  dos::DisplayOutput('Q');
  EXPECT_EQ(RowText(0, 0, 1), "Q");
}

}  // namespace
}  // namespace glimo::bios
