/*
 * Checks that saved screen areas come back exactly: SaveScreen and SaveRegion copy cells into a
 * DOS memory block and return its handle, and RestoreScreen and RestoreRegion write the cells back
 * from that handle. Pattern gives each of the 80 × 25 cells its own word, offset × 7 + 1. Snapshot
 * reads all 2000 cells back in offset order so that whole screens can be compared. Region
 * arguments run rows, width, column, row: SaveRegion(2, 10, 5, 3) covers rows 3-4, columns 5-14.
 */
#include "screen/regions.h"

#include <vector>

#include "process/dos_memory.h"
#include "screen/windows.h"
#include "screen_fixture.h"

namespace glimo::test {
namespace {

class RegionsTest : public ScreenTest {
 protected:
  // Every cell different, so a cell restored to the wrong place shows.
  static void Pattern() {
    for (uint32_t offset = 0; offset < 4000; offset += 2) {
      bios::WriteVideoWord(offset, static_cast<uint16_t>(offset * 7 + 1));
    }
  }
  static std::vector<uint16_t> Snapshot() {
    std::vector<uint16_t> cells;
    for (uint32_t offset = 0; offset < 4000; offset += 2)
      cells.push_back(bios::ReadVideoWord(offset));
    return cells;
  }
};

TEST_F(RegionsTest, SaveScreenBringsBackEveryCell) {
  Pattern();
  const std::vector<uint16_t> before = Snapshot();
  const uint16_t handle = SaveScreen();
  // The block is sized in 16-byte paragraphs: 4000 / 16 = 250.
  EXPECT_EQ(dos::BlockParagraphs(handle), 250) << "4000 bytes";

  SetWindowStyle(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
  SetColours(14, 4);
  DrawWindow(2, 14, 4, 6, 32, 24, 10);
  FillArea(15, 1, "#", 1, 80, 1, 25);
  const uint16_t row = S().row;

  // Only cells come back: the row and the colours set by the drawing stay as they are, and the
  // block is freed, leaving it 0 paragraphs.
  RestoreScreen(handle);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(S().row, row) << "the position is whatever the drawing left";
  EXPECT_EQ(S().foreground, 14);
  EXPECT_EQ(dos::BlockParagraphs(handle), 0) << "the block is freed";
}

TEST_F(RegionsTest, ARegionHoldsItsCellsRowAfterRow) {
  Pattern();
  const std::vector<uint16_t> before = Snapshot();
  const uint16_t handle = SaveRegion(2, 10, 5, 3);
  const uint8_t* bytes = BlockBytes(handle);
  // Row 3 from column 5, then row 4 from column 5, little-endian words.
  const auto word = [&](int index) {
    return static_cast<uint16_t>(bytes[index * 2] | bytes[index * 2 + 1] << 8);
  };
  EXPECT_EQ(word(0), CellAt(3, 5));
  EXPECT_EQ(word(9), CellAt(3, 14));
  EXPECT_EQ(word(10), CellAt(4, 5));
  EXPECT_EQ(word(19), CellAt(4, 14));

  // Every cell outside the region becomes 0x7078, character 0x78 in attribute 0x70 from foreground
  // 0 on background 7.
  FillArea(0, 7, "x", 25, 80, 1, 1);
  RestoreRegion(2, 10, 5, 3, handle);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const bool inside = (row == 3 || row == 4) && column >= 5 && column <= 14;
      ASSERT_EQ(CellAt(row, column), inside ? before[(row - 1) * 80 + column - 1] : 0x7078)
          << "row " << row << " column " << column;
    }
  }
}

TEST_F(RegionsTest, RegionsAreIndependentAndRestoreInAnyOrder) {
  Pattern();
  const std::vector<uint16_t> before = Snapshot();
  const uint16_t whole = SaveScreen();
  const uint16_t top = SaveRegion(1, 10, 5, 3);
  FillArea(0, 7, "a", 25, 80, 1, 1);
  const uint16_t overlap = SaveRegion(3, 3, 6, 2);  // holds "a" cells
  FillArea(0, 7, "b", 25, 80, 1, 1);

  RestoreRegion(1, 10, 5, 3, top);
  EXPECT_EQ(CellAt(3, 5), before[2 * 80 + 4]);
  // The overlap spans rows 2-4, columns 6-8, so on row 3 it overwrites columns 6-8 that top has
  // just restored, while column 9 keeps top's cell.
  RestoreRegion(3, 3, 6, 2, overlap);
  EXPECT_EQ(CharAt(3, 6), 'a') << "the later region wins where it was restored last";
  EXPECT_EQ(CharAt(3, 8), 'a');
  EXPECT_EQ(CellAt(3, 9), before[2 * 80 + 8]);
  RestoreScreen(whole);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(RegionsTest, SnowyCardWaitsForEveryWordBothWays) {
  StartPc(false, true);
  Pattern();
  const std::vector<uint16_t> before = Snapshot();
  uint32_t reads = bios::StatusPortReads();
  // The plain colour card makes each of the 2 × 4 = 8 words wait on the status port, once on save
  // and again on restore.
  const uint16_t handle = SaveRegion(2, 4, 1, 1);
  EXPECT_GE(bios::StatusPortReads() - reads, 8u);
  FillArea(0, 0, " ", 25, 80, 1, 1);
  reads = bios::StatusPortReads();
  RestoreRegion(2, 4, 1, 1, handle);
  EXPECT_GE(bios::StatusPortReads() - reads, 8u);
  EXPECT_EQ(CellAt(2, 4), before[80 + 3]);
  EXPECT_EQ(CharAt(2, 5), ' ');
}

TEST_F(RegionsTest, RectanglesReachingPastTheScreenAreClippedToIt) {
  Pattern();
  const std::vector<uint16_t> before = Snapshot();
  // 255 × 255 cells would need more than a 16-bit block size can say.
  const uint16_t huge = SaveRegion(0xFF, 0xFF, 1, 1);
  EXPECT_EQ(dos::BlockParagraphs(huge), 250);
  // Clipped to rows 24-25 and columns 78-80, this is 6 cells or 12 bytes, which round up to one
  // paragraph.
  const uint16_t corner = SaveRegion(5, 5, 78, 24);
  EXPECT_EQ(dos::BlockParagraphs(corner), 1) << "3 × 2 cells";
  FillArea(0, 0, " ", 25, 80, 1, 1);
  RestoreRegion(5, 5, 78, 24, corner);
  EXPECT_EQ(CellAt(25, 80), before[3999 / 2]);
  RestoreRegion(0xFF, 0xFF, 1, 1, huge);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(RegionsTest, RestoringWithALargerRectangleStopsAtTheBlockEnd) {
  Pattern();
  const uint16_t small = SaveRegion(1, 8, 1, 1);  // 16 bytes, one paragraph
  FillArea(0, 0, " ", 25, 80, 1, 1);
  // Only the block's 8 words go back, to row 1, columns 1-8, so column 9 and all of row 2 stay
  // blank.
  RestoreRegion(2, 80, 1, 1, small);
  // Column 8 is offset 14, where Pattern stored 14 × 7 + 1 = 99.
  EXPECT_EQ(CellAt(1, 8), static_cast<uint16_t>(14 * 7 + 1));
  EXPECT_EQ(CharAt(1, 9), ' ') << "nothing is read beyond the block";
  EXPECT_EQ(CharAt(2, 1), ' ');
}

}  // namespace
}  // namespace glimo::test
