/*
 * Draws framed windows with an optional drop shadow, fills rectangles with one character, and
 * holds the shadow switch and the selection menu's settings. DrawWindow blanks the rectangle with
 * a BIOS scroll, then places each frame piece through the screen record's setCursor and putChar,
 * so it follows whichever output mode is active. A shadow is made by reading back each covered
 * character and printing it again in dark grey. FillArea instead writes cell words straight into
 * video memory, waiting for blanking on a snowy card.
 */
#include "screen/windows.h"

#include "core/expand.h"
#include "core/memory.h"
#include "pc/video.h"
#include "screen/screen_state.h"

namespace glimo {

uint8_t shadowOn = 0;
const uint8_t DoubleFrame[kFrameCharacters] = {0xCD, 0xC8, 0xBC, 0xC9, 0xBB, 0xBA};
const uint8_t SingleFrame[kFrameCharacters] = {0xC4, 0xC0, 0xD9, 0xDA, 0xBF, 0xB3};
uint8_t menuSettings[kMenuSettings] = {};

namespace {

// Indexes into the frame tables, in the order the tables list their pieces.
enum FramePiece { kHorizontal, kBottomLeft, kBottomRight, kTopLeft, kTopRight, kVertical };

constexpr uint8_t kMonochromeMode = 7;
constexpr uint8_t kShadowForeground = 8;  // dark grey
constexpr uint8_t kShadowBackground = 0;

uint8_t Attribute(uint16_t foreground, uint16_t background) {
  // A PC text attribute has the background in the high nibble and the foreground in the low one,
  // so black on light grey, Attribute(0, 7), gives 0x70.
  return static_cast<uint8_t>(background << 4 | foreground);
}

void PutAt(uint16_t row, uint16_t column, uint8_t character) {
  Screen().setCursor(row, column);
  Screen().putChar(character);
}

// Darkens the cell at the output position and moves on: the character
// shown there is read back through the hardware cursor and printed again in
// dark grey on black.
void ShadowCell() {
  ScreenState& screen = Screen();
  screen.foreground = kShadowForeground;
  screen.background = kShadowBackground;
  // In BIOS mode syncCursor first takes the hardware cursor's place as the output position.
  // SetCursor then moves the hardware cursor to that position in either mode, so ReadCharAttr
  // reads the cell about to be shaded, and putChar advances the column.
  screen.syncCursor();
  SetCursor(screen.row, screen.column);
  screen.putChar(static_cast<uint8_t>(bios::ReadCharAttr() & 0xFF));
}

// The two shadow cells beside a frame row, drawn without disturbing the
// window's colours for the frame pieces that follow.
void ShadowBeside(uint16_t row, uint16_t column) {
  ScreenState& screen = Screen();
  const uint8_t foreground = screen.foreground;
  const uint8_t background = screen.background;
  screen.setCursor(row, column);
  ShadowCell();
  ShadowCell();
  screen.foreground = foreground;
  screen.background = background;
}

}  // namespace

void DrawWindow(uint16_t style, uint16_t foreground, uint16_t background, uint16_t height,
                uint16_t width, uint16_t column, uint16_t row) {
  ScreenState& screen = Screen();
  const uint8_t callerForeground = screen.foreground;
  const uint8_t callerBackground = screen.background;

  // The monochrome adapter underlines colour 1; a window shows it as grey.
  if (screen.videoMode == kMonochromeMode) {
    if (foreground == 1) foreground = 7;
    if (foreground == 9) foreground = 15;
  }
  // The edges are inclusive: row 5 with height 4 gives bottom 8, and column 10 with width 20 gives
  // right 29.
  const uint16_t bottom = row + height - 1;
  const uint16_t right = column + width - 1;
  // Scrolling zero lines blanks the rectangle in the window's colours; BIOS rows and columns count
  // from 0.
  bios::ScrollUp(0, Attribute(foreground, background), static_cast<uint8_t>(row - 1),
                 static_cast<uint8_t>(column - 1), static_cast<uint8_t>(bottom - 1),
                 static_cast<uint8_t>(right - 1));

  screen.foreground = static_cast<uint8_t>(foreground);
  screen.background = static_cast<uint8_t>(background);
  const uint8_t* frame = style == 1 ? SingleFrame : DoubleFrame;

  PutAt(row, column, frame[kTopLeft]);
  // The last horizontal piece lands on the right corner and is overwritten by the top-right piece
  // next.
  for (uint16_t x = column + 1; x <= right; ++x) PutAt(row, x, frame[kHorizontal]);
  PutAt(row, right, frame[kTopRight]);
  for (uint16_t y = row + 1; y + 1 <= bottom; ++y) {
    PutAt(y, column, frame[kVertical]);
    PutAt(y, right, frame[kVertical]);
    // The side shadow starts one row below the top, so the top row casts none; in the example,
    // rows 6 to 8 shade columns 30 and 31.
    if (shadowOn != 0) ShadowBeside(y, right + 1);
  }
  PutAt(bottom, column, frame[kBottomLeft]);
  for (uint16_t x = column + 1; x + 1 <= right; ++x) PutAt(bottom, x, frame[kHorizontal]);
  PutAt(bottom, right, frame[kBottomRight]);
  if (shadowOn != 0) {
    ShadowBeside(bottom, right + 1);
    // The shadow row below is shifted two columns right: width cells from column 12 reach column
    // 31, meeting the side shadow.
    screen.setCursor(bottom + 1, column + 2);
    for (uint16_t i = 0; i < width; ++i) ShadowCell();
  }

  // ShadowCell left the shadow colours in the record.
  screen.foreground = callerForeground;
  screen.background = callerBackground;
}

void FillArea(uint16_t foreground, uint16_t background, const char* text, uint16_t height,
              uint16_t width, uint16_t column, uint16_t row) {
  const ScopedScratch buffer;
  ExpandText(kExpandResolveEscapes, buffer.text(), text, kTextBufSize);
  const auto cell = static_cast<uint16_t>(Attribute(foreground, background) << 8 |
                                          static_cast<uint8_t>(buffer.text()[0]));
  const bool snowy = Screen().snowCheck == 1;
  // Rows are counted in 32 bits, so row plus height cannot wrap around.
  for (uint32_t y = row; y < static_cast<uint32_t>(row) + height; ++y) {
    uint32_t offset = CellOffset(static_cast<uint16_t>(y), column);
    // The cells of a row are consecutive words, two bytes apart, counted from the first cell's
    // offset.
    for (uint16_t x = 0; x < width; ++x, offset += 2) {
      if (snowy) {
        SnowFreeStore(offset, cell);
      } else {
        bios::WriteVideoWord(offset, cell);
      }
    }
  }
}

void SetWindowStyle(uint16_t s1, uint16_t s2, uint16_t s3, uint16_t s4, uint16_t s5, uint16_t s6,
                    uint16_t s7, uint16_t s8, uint16_t s9, uint16_t s10, uint16_t s11,
                    uint16_t shadow) {
  const uint16_t settings[kMenuSettings] = {s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11};
  for (int i = 0; i < kMenuSettings; ++i) menuSettings[i] = static_cast<uint8_t>(settings[i]);
  shadowOn = static_cast<uint8_t>(shadow);
}

void ResetWindowState() {
  shadowOn = 0;
  for (uint8_t& setting : menuSettings) setting = 0;
}

}  // namespace glimo
