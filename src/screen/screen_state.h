// The one record through which everything the installer shows passes: the
// screen's size, the 1-based output position, the colours and the four
// output routines, swapped as a set between BIOS mode and direct mode.
#pragma once

#include <cstdint>

namespace glimo {

struct ScreenState {
  uint8_t rows = 0;
  uint8_t columns = 0;
  void (*setCursor)(uint16_t row, uint16_t column) = nullptr;
  void (*putChar)(uint8_t character) = nullptr;
  void (*teletype)(uint8_t character) = nullptr;
  uint8_t background = 0;
  uint8_t foreground = 7;
  uint8_t blink = 0;
  uint8_t normalBackground = 0;
  uint8_t normalForeground = 7;
  uint16_t column = 1;
  uint16_t row = 1;
  void (*syncCursor)() = nullptr;
  uint8_t videoMode = 0;
  uint16_t videoSegment = 0;
  uint8_t snowCheck = 0;
  uint16_t savedCursorShape = 0;
  uint16_t cursorHidden = 0;
};

ScreenState& Screen();
// Back to the values at load, for a fresh machine state.
void ResetScreenState();

void InitVideo();
void UseBiosOutput();
void UseDirectOutput();
void Locate(uint16_t column, uint16_t row);
void SetCursor(uint16_t row, uint16_t column);
void ClearScreen();
void ScrollScreenUp();
uint32_t CellOffset(uint16_t row, uint16_t column);
// Stores one cell word, waiting for the blanking interval first.
void SnowFreeStore(uint32_t offset, uint16_t word);
uint16_t SnowFreeLoad(uint32_t offset);
void HideCursor();
void ShowCursor();

}  // namespace glimo
