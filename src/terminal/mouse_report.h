// The reports a terminal sends for the mouse once asked to (modes 1000 and
// 1006): ESC [ < button ; column ; row M (or m for a release), or, from a
// terminal that knows only the classic encoding, ESC [ M and three bytes
// of 32 plus the button, the column and the row. The program reads them
// itself rather than through curses: curses waits for the rest of a report
// cut short without a time limit, and swallows the keys typed meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pc/keyboard.h"

namespace glimo::host {

struct MouseReport {
  int button = 0;      // the terminal's button code, modifier bits included
  bool press = false;  // a press (or wheel turn), not a release
  int row = 0;         // 0-based cell
  int column = 0;
};

enum class ReportState {
  kIncomplete,  // a report so far: more is to come
  kComplete,    // a whole report, `used` characters long
  kNotAReport,  // what follows ESC is something else
};

// Looks at what followed an ESC.
ReportState ParseMouseReport(std::u32string_view afterEscape, MouseReport& report, size_t& used);

// The event a report stands for, if the screen answers it: a press of the
// first button, or the wheel. A press outside the PC's 80 x 25 cells (in a
// larger terminal) is a click on no cell (row and column 0), which lies
// outside every window.
std::optional<dos::MouseEvent> MouseEventForReport(const MouseReport& report);

}  // namespace glimo::host
