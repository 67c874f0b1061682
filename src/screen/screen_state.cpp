#include "screen/screen_state.h"

#include "pc/video.h"

namespace glimo {
namespace {

ScreenState screen;

constexpr uint8_t kMonochromeMode = 7;
constexpr uint16_t kMonochromeSegment = 0xB000;
constexpr uint16_t kColourSegment = 0xB800;
constexpr uint16_t kNoEgaAnswer = 0xFFFF;
// Before the EGA the BIOS kept no row count; a byte this small means the
// field was never written, and the screen is the usual 25 rows.
constexpr uint8_t kLowestRealRowByte = 20;
constexpr uint16_t kHiddenCursorShape = 0x2000;
// Character 0 in light grey on black: what a scrolled-in line holds.
constexpr uint16_t kScrolledInCell = 0x0700;

constexpr uint8_t kBell = 0x07;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;

// The screen layer compares positions as signed bytes.
bool Beyond(uint16_t position, uint8_t limit) {
  return static_cast<int8_t>(position) > static_cast<int8_t>(limit);
}

uint8_t CurrentAttribute() {
  return static_cast<uint8_t>(screen.background << 4 | screen.foreground | screen.blink);
}

// Keeps a requested position on the screen. Callers only pass positions on
// it; clamping makes a stray one harmless instead of moving the hardware
// cursor or the output position somewhere no cell exists.
uint16_t OnScreen(uint16_t position, uint8_t limit) {
  if (position < 1) return 1;
  if (limit >= 1 && position > limit) return limit;
  return position;
}

// Wrapping is lazy: a character in the last column leaves the position one
// past it, and only the next character moves to the next line.
void WrapCheck(bool direct) {
  if (Beyond(screen.column, screen.columns)) {
    screen.column = 1;
    ++screen.row;
  }
  if (Beyond(screen.row, screen.rows)) {
    // In BIOS mode the BIOS has scrolled already.
    if (direct) ScrollScreenUp();
    screen.row = screen.rows;
  }
}

// Backspace steps to the end of the previous row at column 1, but never
// above the first row.
void StepBack() {
  if (screen.column == 1) {
    screen.column = screen.columns;
    if (screen.row != 1) --screen.row;
  } else {
    --screen.column;
  }
}

void ReadHardwareCursor() {
  const bios::CursorInfo cursor = bios::ReadCursor();
  screen.column = static_cast<uint16_t>(cursor.column + 1);
  screen.row = static_cast<uint16_t>(cursor.row + 1);
}

// ---- BIOS mode ----

void BiosSetCursor(uint16_t row, uint16_t column) {
  screen.row = OnScreen(row, screen.rows);
  screen.column = OnScreen(column, screen.columns);
  bios::SetCursorPosition(static_cast<uint8_t>(screen.row - 1),
                          static_cast<uint8_t>(screen.column - 1));
}

void BiosTeletype(uint8_t character) {
  bios::Teletype(character);
}

void BiosSyncCursor() {
  ReadHardwareCursor();
}

void BiosPutChar(uint8_t character) {
  WrapCheck(false);
  switch (character) {
    case 0:
      return;
    case kCarriageReturn:
      screen.column = 1;
      screen.teletype(character);
      break;
    case kLineFeed:
      ++screen.row;
      screen.teletype(character);
      break;
    case kBell:
      screen.teletype(character);
      break;
    case kBackspace:
      StepBack();
      screen.teletype(character);
      break;
    case kTab:
      // DOS expands the tab to its own tab stop; the cursor tells where
      // that left the output.
      dos::DisplayOutput(character);
      ReadHardwareCursor();
      return;
    default:
      bios::WriteCharAttr(character, CurrentAttribute());
      ++screen.column;
      screen.teletype(character);
      break;
  }
  WrapCheck(false);
}

// ---- Direct mode ----

void DirectSetCursor(uint16_t row, uint16_t column) {
  screen.row = OnScreen(row, screen.rows);
  screen.column = OnScreen(column, screen.columns);
}

void DirectSyncCursor() {}

void DirectPutChar(uint8_t character) {
  WrapCheck(true);
  switch (character) {
    case 0:
    case kTab:
      return;
    case kCarriageReturn:
      screen.column = 1;
      return;
    case kLineFeed:
      ++screen.row;
      WrapCheck(true);
      return;
    case kBell:
      bios::Teletype(kBell);
      return;
    case kBackspace:
      StepBack();
      return;
    default: {
      const auto word = static_cast<uint16_t>(CurrentAttribute() << 8 | character);
      const uint32_t offset = CellOffset(screen.row, screen.column);
      if (screen.snowCheck == 1) {
        SnowFreeStore(offset, word);
      } else {
        bios::WriteVideoWord(offset, word);
      }
      ++screen.column;
      return;
    }
  }
}

// A colour card without EGA or VGA shows snow when its memory is accessed
// while the beam draws: wait for vertical retrace, or else for the start of
// the next horizontal retrace. Interrupts would be off around this on the
// PC; the host has none to disable.
void WaitForBlanking() {
  constexpr uint8_t kDisplayBlanked = 0x01;
  constexpr uint8_t kVerticalBlanking = 0x08;
  if ((bios::ReadStatusPort() & kVerticalBlanking) != 0) return;
  while ((bios::ReadStatusPort() & kDisplayBlanked) != 0) {
  }
  while ((bios::ReadStatusPort() & kDisplayBlanked) == 0) {
  }
}

}  // namespace

ScreenState& Screen() {
  return screen;
}

void ResetScreenState() {
  screen = ScreenState{};
}

void InitVideo() {
  screen.videoSegment = kMonochromeSegment;
  screen.videoMode = bios::GetVideoMode();
  if (screen.videoMode != kMonochromeMode) {
    screen.videoSegment = kColourSegment;
    if (bios::EgaInformation(kNoEgaAnswer) == kNoEgaAnswer) screen.snowCheck = 1;
  }
  const uint8_t rowByte = bios::BdaRowsMinusOne();
  screen.rows = rowByte <= kLowestRealRowByte ? 25 : static_cast<uint8_t>(rowByte + 1);
  screen.columns = static_cast<uint8_t>(bios::BdaColumns());
  if (screen.cursorHidden != 1) screen.savedCursorShape = bios::ReadCursor().shape;
}

void UseBiosOutput() {
  screen.setCursor = BiosSetCursor;
  screen.putChar = BiosPutChar;
  screen.teletype = BiosTeletype;
  screen.syncCursor = BiosSyncCursor;
}

void UseDirectOutput() {
  screen.setCursor = DirectSetCursor;
  screen.putChar = DirectPutChar;
  screen.teletype = DirectPutChar;
  screen.syncCursor = DirectSyncCursor;
}

void Locate(uint16_t column, uint16_t row) {
  screen.setCursor(row, column);
}

void SetCursor(uint16_t row, uint16_t column) {
  BiosSetCursor(row, column);
}

void ClearScreen() {
  bios::ScrollUp(0, 0x07, 0, 0, static_cast<uint8_t>(screen.rows - 1),
                 static_cast<uint8_t>(screen.columns - 1));
  bios::SetCursorPosition(0, 0);
  screen.row = 1;
  screen.column = 1;
}

void ScrollScreenUp() {
  // Moved without waiting for blanking even on a snowy card: one scroll is
  // a brief flicker, a wait per cell would be slow.
  if (screen.rows == 0) return;  // no screen size is known before InitVideo
  const uint32_t lastRow = CellOffset(screen.rows, 1);
  for (uint32_t offset = 0; offset < lastRow; offset += 2) {
    const uint32_t below = offset + (CellOffset(2, 1) - CellOffset(1, 1));
    bios::WriteVideoWord(offset, bios::ReadVideoWord(below));
  }
  for (uint16_t column = 1; column <= screen.columns; ++column) {
    bios::WriteVideoWord(CellOffset(screen.rows, column), kScrolledInCell);
  }
}

uint32_t CellOffset(uint16_t row, uint16_t column) {
  const uint32_t rowBytes = screen.columns == 80 ? 160 : 80;
  return (static_cast<uint32_t>(row) - 1) * rowBytes + (static_cast<uint32_t>(column) - 1) * 2;
}

void SnowFreeStore(uint32_t offset, uint16_t word) {
  WaitForBlanking();
  bios::WriteVideoWord(offset, word);
}

uint16_t SnowFreeLoad(uint32_t offset) {
  WaitForBlanking();
  return bios::ReadVideoWord(offset);
}

void HideCursor() {
  if (screen.cursorHidden == 1) return;
  screen.savedCursorShape = bios::ReadCursor().shape;
  screen.cursorHidden = 1;
  bios::SetCursorShape(kHiddenCursorShape);
}

void ShowCursor() {
  bios::SetCursorShape(screen.savedCursorShape);
  screen.cursorHidden = 0;
}

}  // namespace glimo
