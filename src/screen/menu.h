// The pop-up selection menu: a framed list of items over whatever the screen
// shows, driven by the arrow keys, Tab and Shift-Tab, Home and End, hot
// letters, Enter and Escape, and the mouse. Its colours and frame are the
// settings SetWindowStyle stored (MenuSetting in windows.h).
#pragma once

#include <cstdint>

namespace glimo {

struct MenuItem {
  // Shown as it is, cut at the window's inner width: item texts name host
  // things (folders, files) in which % and < are ordinary characters, so
  // they are neither expanded nor read for colour tags.
  const char* text;
  // Chooses the item at once, in either case; 0 for none. The first of the
  // text's characters that matches it is drawn in the hot letter colour.
  char hotLetter;
};

// Shows `count` items in a window whose frame has its top-left corner at
// (row, column), `width` columns wide with `height` rows of items (fewer
// when there are fewer items; the list scrolls when there are more), and
// `title` (or none) in the frame's top line. The bar starts on item `start`
// (from 1). Returns the chosen item (from 1), or 0 when the menu was closed
// without a choice. Whatever ends it, the screen under the window and its
// shadow, the cursor (position and shape), the output mode and the colours
// are given back as they were. The caller keeps the window and, with
// shadowOn, its shadow on the screen.
int16_t PopUpMenu(const MenuItem* items, int16_t count, int16_t start, const char* title,
                  uint16_t height, uint16_t width, uint16_t column, uint16_t row);

}  // namespace glimo
