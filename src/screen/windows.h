// Framed, shadowed windows and filled rectangles. There is no window
// record: a window is only the cells drawn, and text goes into it afterwards
// in screen coordinates.
#pragma once

#include <cstdint>

namespace glimo {

inline constexpr int kFrameCharacters = 6;
inline constexpr int kMenuSettings = 11;

// Nonzero: DrawWindow casts a shadow.
extern uint8_t shadowOn;
// Frame pieces in code page 437, in the order horizontal line, bottom-left,
// bottom-right, top-left, top-right, vertical line.
extern const uint8_t DoubleFrame[kFrameCharacters];
extern const uint8_t SingleFrame[kFrameCharacters];
// The selection menu's settings (PopUpMenu), in the order SetWindowStyle
// takes them. Colours are the PC's colour numbers. The installer's values
// (7, 0, 15, 0, 0, 7, 7, 0, 0, 0, 2) give a menu drawn like its own boxes,
// black on light grey in a double frame, with white hot letters and a bar in
// the black on green of its input fields.
enum MenuSetting {
  kMenuBackground,       // behind the items' text
  kMenuText,             // the items' text
  kMenuHotLetter,        // an item's hot letter, off the bar
  kMenuBarHotLetter,     // the hot letter of the item under the bar
  kMenuFrame,            // the frame's lines
  kMenuFrameBackground,  // behind the frame, and the window's blank cells
  kMenuTitleBackground,  // behind the title in the top line of the frame
  kMenuTitle,            // the title
  kMenuBarText,          // the text of the item under the bar
  kMenuFrameStyle,       // 1 single lines, any other value double lines
  kMenuBarBackground,    // the bar
};
extern uint8_t menuSettings[kMenuSettings];

// Clears the rectangle, frames it (style 1 single lines, any other style
// double) and, with shadowOn, shades two columns to its right and one row
// below it. The caller's colours are kept.
void DrawWindow(uint16_t style, uint16_t foreground, uint16_t background, uint16_t height,
                uint16_t width, uint16_t column, uint16_t row);

// Stores the first character of the expanded text in every cell of the
// rectangle, straight into the screen buffer.
void FillArea(uint16_t foreground, uint16_t background, const char* text, uint16_t height,
              uint16_t width, uint16_t column, uint16_t row);

// Eleven selection-menu settings, then the shadow switch (low bytes used).
void SetWindowStyle(uint16_t s1, uint16_t s2, uint16_t s3, uint16_t s4, uint16_t s5, uint16_t s6,
                    uint16_t s7, uint16_t s8, uint16_t s9, uint16_t s10, uint16_t s11,
                    uint16_t shadow);

// Back to the values at load, for a fresh machine state.
void ResetWindowState();

}  // namespace glimo
