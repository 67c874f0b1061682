// The PC's video hardware and BIOS video services (interrupt 10h, page 0),
// modelled on the host: a text screen buffer of cell words, the BIOS data
// area's screen size, the hardware cursor with its shape, and the colour
// adapter's status port.
#pragma once

#include <cstdint>

namespace glimo::bios {

// Bytes of video memory behind the screen segment; offsets wrap inside it,
// so a stray offset can never leave the buffer.
inline constexpr uint32_t kVideoMemoryBytes = 0x8000;
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

struct CursorInfo {
  uint8_t row;     // from 0
  uint8_t column;  // from 0
  uint16_t shape;  // start line × 256 + end line
};

// A fresh adapter: mode 3 (colour, EGA/VGA answering) or mode 7
// (monochrome), 80 × 25, every cell a space in light grey on black, the
// cursor at the top left with the adapter's usual shape.
void ResetVideo(bool monochrome = false);

// Makes the adapter behave as a colour card without EGA or VGA: function
// 12h leaves CX alone, and the status port cycles through blanking.
void SetPlainColourAdapter(bool plain);

uint8_t GetVideoMode();                                    // 0Fh
uint16_t EgaInformation(uint16_t cx);                      // 12h, BL = 10h
CursorInfo ReadCursor();                                   // 03h
void SetCursorPosition(uint8_t row, uint8_t column);       // 02h
void SetCursorShape(uint16_t shape);                       // 01h
void WriteCharAttr(uint8_t character, uint8_t attribute);  // 09h, count 1
void Teletype(uint8_t character);                          // 0Eh
uint16_t ReadCharAttr();                                   // 08h: attribute × 256 + character
void ScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
              uint8_t right);  // 06h (lines 0: clear)

// BIOS data area: 0040:004Ah (columns) and 0040:0084h (rows minus one).
uint16_t BdaColumns();
uint8_t BdaRowsMinusOne();
void SetBdaScreenSize(uint16_t columns, uint8_t rowsMinusOne);  // for tests

// Port 3DAh: bit 0 display blanked, bit 3 vertical blanking.
uint8_t ReadStatusPort();
uint32_t StatusPortReads();  // how often the port was read, for tests

// Direct access to the screen buffer at its segment, by byte offset.
uint16_t ReadVideoWord(uint32_t offset);
void WriteVideoWord(uint32_t offset, uint16_t word);

// The cells of page 0, row by row, for front ends that show the screen.
const uint16_t* ScreenCells();
// True while the cursor shape hides the cursor (start line bit 5 set).
bool CursorHidden();

// How many times BEL reached the speaker since the last reset.
uint32_t BellCount();

}  // namespace glimo::bios

namespace glimo::dos {

// Function 02h: display output. DOS's console driver writes through the
// BIOS teletype at the cursor; a tab becomes spaces up to the next multiple
// of eight columns.
void DisplayOutput(uint8_t character);

}  // namespace glimo::dos
