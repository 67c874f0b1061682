// The parts of the terminal front end that need no terminal: how attributes
// become colour pairs, how terminal keys become PC keys, and which cells a
// refresh sends and when. The front end itself is driven in a real terminal
// by the end-to-end tests.
#include "terminal/terminal.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "terminal/display_buffer.h"
#include "terminal/mouse_report.h"

namespace glimo::host {
namespace {

// The PC's colours in curses numbering, and whether the foreground is bright.
constexpr short kCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// For each colour depth, every one of the 256 attributes is checked: its pair lies below
// PairsNeeded, blink comes from bit 7 and reverse is never used. The map records which colours
// each pair shows, so two attributes may share a pair only if they show the same foreground and
// background.
TEST(TerminalColours, EveryAttributeGetsAPairWithItsOwnColours) {
  for (ColourDepth depth : {ColourDepth::kEight, ColourDepth::kSixteen}) {
    std::map<short, std::pair<short, short>> owners;  // pair -> (foreground, background) shown
    for (int attribute = 0; attribute < 256; ++attribute) {
      const CellLook look = LookForAttribute(static_cast<uint8_t>(attribute), depth);
      // The foreground is the low nibble, including the bright bit 3. The background is bits 4 to
      // 6, because bit 7 is blink. For example, 0x9E gives foreground 0xE, background 1 and blink.
      const int foreground = attribute & 0x0F, background = (attribute >> 4) & 7;
      SCOPED_TRACE(::testing::Message() << "depth " << static_cast<int>(depth) << " attribute "
                                        << std::hex << attribute);
      ASSERT_GE(look.pair, 0);
      ASSERT_LT(look.pair, PairsNeeded(depth));
      EXPECT_EQ(look.blink, (attribute & 0x80) != 0);
      EXPECT_FALSE(look.reverse);
      const PairColours colours = ColoursOfPair(look.pair, depth);
      EXPECT_EQ(colours.background, kCurses[background]);
      if (depth == ColourDepth::kSixteen) {
        // At sixteen colours a bright foreground is the curses colour plus 8. Foreground 0x9 is
        // COLOR_BLUE + 8, so bold is never needed.
        EXPECT_EQ(colours.foreground, kCurses[foreground & 7] + (foreground & 8));
        EXPECT_FALSE(look.bold);
      } else {
        EXPECT_EQ(colours.foreground, kCurses[foreground & 7]);
        // At eight colours there are no bright curses colours, so foregrounds 8 to 15 show their
        // dark colour in bold.
        EXPECT_EQ(look.bold, foreground >= 8);
      }
      const auto shown = std::make_pair(colours.foreground, colours.background);
      // emplace keeps the first colours seen for a pair. A later attribute with the same pair
      // fails unless its colours match, as happens for 0x07 and 0x87, which differ only in blink.
      const auto [it, fresh] = owners.emplace(look.pair, shown);
      EXPECT_TRUE(fresh || it->second == shown) << "pair " << look.pair << " shared";
    }
    // Equality with PairsNeeded means every pair below the bound is used by some attribute.
    EXPECT_EQ(static_cast<int>(owners.size()), PairsNeeded(depth));
  }
  // Pair 0 is the terminal's starting pair, declared light grey on black.
  EXPECT_EQ(LookForAttribute(0x07, ColourDepth::kEight).pair, 0);
  EXPECT_EQ(LookForAttribute(0x07, ColourDepth::kSixteen).pair, 0);
}

// With no colour every attribute uses pair 0. A bright foreground becomes bold and any non-black
// background becomes reverse: 0x1E has foreground 0xE, so it is bold, and background 1, so it is
// reversed. 0x87 has background 0, so it blinks without reverse.
TEST(TerminalColours, WithoutColourBrightIsBoldAndBackgroundsReverse) {
  struct Case {
    uint8_t attribute;
    bool bold, blink, reverse;
  };
  const Case cases[] = {{0x07, false, false, false},
                        {0x0F, true, false, false},
                        {0x70, false, false, true},
                        {0x1E, true, false, true},
                        {0x87, false, true, false}};
  for (const Case& c : cases) {
    const CellLook look = LookForAttribute(c.attribute, ColourDepth::kNone);
    EXPECT_EQ(look.pair, 0);
    EXPECT_EQ(look.bold, c.bold) << std::hex << int{c.attribute};
    EXPECT_EQ(look.blink, c.blink) << std::hex << int{c.attribute};
    EXPECT_EQ(look.reverse, c.reverse) << std::hex << int{c.attribute};
  }
}

// The cases show the monochrome rules. Foreground 1 is underlined whatever the background (0x01,
// 0x11), and bright too at 0x09. Background 7 over black is reverse, with blink at 0xF0. 0x00 is
// hidden, and other mixes such as 0x47 fall back to normal.
TEST(TerminalColours, MonochromeAttributesAreNormalBrightUnderlinedReverseOrHidden) {
  struct Case {
    uint8_t attribute;
    bool bold, blink, reverse, underline, hidden;
  };
  const Case cases[] = {
      {0x07, false, false, false, false, false}, {0x0F, true, false, false, false, false},
      {0x01, false, false, false, true, false},  {0x11, false, false, false, true, false},
      {0x09, true, false, false, true, false},   {0x70, false, false, true, false, false},
      {0xF0, false, true, true, false, false},   {0x00, false, false, false, false, true},
      {0x47, false, false, false, false, false}, {0x87, false, true, false, false, false},
  };
  for (const Case& c : cases) {
    const CellLook look = LookForMonochromeAttribute(c.attribute);
    SCOPED_TRACE(::testing::Message() << std::hex << int{c.attribute});
    EXPECT_EQ(look.pair, 0);
    EXPECT_EQ(look.bold, c.bold);
    EXPECT_EQ(look.blink, c.blink);
    EXPECT_EQ(look.reverse, c.reverse);
    EXPECT_EQ(look.underline, c.underline);
    EXPECT_EQ(look.hidden, c.hidden);
  }
}

TEST(TerminalKeys, CursesKeysAndTypedCharactersBecomePcKeys) {
  EXPECT_EQ(KeyWordForCursesKey(KEY_LEFT), dos::kKeyLeft);
  EXPECT_EQ(KeyWordForCursesKey(KEY_DOWN), dos::kKeyDown);
  EXPECT_EQ(KeyWordForCursesKey(KEY_F(1)), dos::kKeyF1);
  EXPECT_EQ(KeyWordForCursesKey(KEY_F(10)), 0x4400);
  EXPECT_EQ(KeyWordForCursesKey(KEY_BACKSPACE), dos::kKeyBackspace);
  EXPECT_EQ(KeyWordForCursesKey(KEY_ENTER), dos::kKeyEnter);
  // F11 and mouse events yield no PC key.
  EXPECT_EQ(KeyWordForCursesKey(KEY_F(11)), std::nullopt);
  EXPECT_EQ(KeyWordForCursesKey(KEY_MOUSE), std::nullopt);

  struct Case {
    char32_t typed;
    bool unicode;
    std::optional<dos::KeyWord> key;
  };
  // Control characters become named keys whichever mode is set. With unicode on, other characters
  // are looked up in code page 437, so é gives 0x82 and α gives 0xE0. A character with no code
  // page 437 byte, such as €, gives nothing, as does NUL. With unicode off, only ASCII such as 'a'
  // passes, so é gives nothing.
  const Case cases[] = {
      {U'\r', true, dos::kKeyEnter},     {U'\n', true, dos::kKeyEnter},
      {U'\x1b', true, dos::kKeyEscape},  {U'\x7f', true, dos::kKeyBackspace},
      {U'\b', true, dos::kKeyBackspace}, {U'\t', true, dos::kKeyTab},
      {U'\x03', true, dos::kKeyCtrlC},   {U'a', false, dos::KeyWord{'a'}},
      {U'é', true, dos::KeyWord{0x82}},  {U'é', false, std::nullopt},
      {U'€', true, std::nullopt},        {U'\0', true, std::nullopt},
      {U'α', true, dos::KeyWord{0xE0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyWordForTypedCharacter(c.typed, c.unicode), c.key)
        << std::hex << static_cast<uint32_t>(c.typed) << " unicode " << c.unicode;
  }
}

// What follows the ESC of a mouse report, in either encoding, and the
// event the screen sees. A press outside the 80 x 25 cells of a larger
// terminal is a click on no cell (0,0), which closes a menu as a click
// outside it does.
TEST(TerminalKeys, MouseReportsBecomeClicksAndWheelTurns) {
  struct Case {
    std::u32string text;
    ReportState state;
    dos::MouseAction action = dos::MouseAction::kNone;  // kNone: no event
    int row = 0, column = 0;                            // of the event, from 1
  };
  // The SGR form is "[<button;column;row" ended by M for a press or m for a release. Button 0 is a
  // left click, 16 adds Control, and 64 and 65 are wheel turns. The right button (2) and moves
  // (32) give no event. The older "[M" form uses three characters, each 32 above its value: "[M
  // `(" gives button 0, column 96 − 32 = 64 and row 40 − 32 = 8. "[Ma%&" gives button 65, column 5
  // and row 6. Prefixes are incomplete, while empty or zero fields, extra fields, an ESC or an
  // overlong number are no report.
  const Case cases[] = {
      {U"[<0;1;1M", ReportState::kComplete, dos::MouseAction::kClick, 1, 1},
      {U"[<0;80;25M", ReportState::kComplete, dos::MouseAction::kClick, 25, 80},
      {U"[<16;5;4M", ReportState::kComplete, dos::MouseAction::kClick, 4, 5},  // with Control
      {U"[<0;81;3M", ReportState::kComplete, dos::MouseAction::kClick, 0, 0},
      {U"[<0;3;26M", ReportState::kComplete, dos::MouseAction::kClick, 0, 0},
      {U"[<0;300;90M", ReportState::kComplete, dos::MouseAction::kClick, 0, 0},
      {U"[<64;5;4M", ReportState::kComplete, dos::MouseAction::kWheelUp, 4, 5},
      {U"[<65;5;4M", ReportState::kComplete, dos::MouseAction::kWheelDown, 4, 5},
      {U"[<0;5;4m", ReportState::kComplete, dos::MouseAction::kNone},   // a release
      {U"[<2;5;4M", ReportState::kComplete, dos::MouseAction::kNone},   // the right button
      {U"[<32;5;4M", ReportState::kComplete, dos::MouseAction::kNone},  // a move
      {U"[M !!", ReportState::kComplete, dos::MouseAction::kClick, 1, 1},
      {U"[M `(", ReportState::kComplete, dos::MouseAction::kClick, 8, 64},
      {U"[M#!!", ReportState::kComplete, dos::MouseAction::kNone},  // a release
      {U"[Ma%&", ReportState::kComplete, dos::MouseAction::kWheelDown, 6, 5},
      {U"", ReportState::kIncomplete},
      {U"[", ReportState::kIncomplete},
      {U"[<", ReportState::kIncomplete},
      {U"[<0;12", ReportState::kIncomplete},
      {U"[M !", ReportState::kIncomplete},
      {U"x", ReportState::kNotAReport},
      {U"[A", ReportState::kNotAReport},
      {U"[<\x1b", ReportState::kNotAReport},
      {U"[<0;;1M", ReportState::kNotAReport},
      {U"[<0;0;1M", ReportState::kNotAReport},
      {U"[<0;1;1;1M", ReportState::kNotAReport},
      {U"[M \x1b", ReportState::kNotAReport},
      {U"[<000000000000000000000000", ReportState::kNotAReport},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    MouseReport report;
    size_t used = 0;
    ASSERT_EQ(ParseMouseReport(c.text, report, used), c.state);
    if (c.state != ReportState::kComplete) continue;
    // A complete report here must consume every character of the text.
    EXPECT_EQ(used, c.text.size());
    const std::optional<dos::MouseEvent> event = MouseEventForReport(report);
    if (c.action == dos::MouseAction::kNone) {
      EXPECT_FALSE(event.has_value());
      continue;
    }
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->action, c.action);
    EXPECT_EQ(event->row, c.row);
    EXPECT_EQ(event->column, c.column);
  }
}

// In a larger terminal the screen stands in the middle; a click is taken
// in screen coordinates, and one beside the screen is no click on it.
TEST(TerminalMapping, TheScreenIsCentredAndClicksAreMovedBack) {
  // CentredPlacement takes rows then columns and halves the spare space. At 31 × 100 the spare 6
  // rows give top 3 and the spare 20 columns give left 10. At 26 × 81 the one spare line rounds
  // down to 0, and a terminal smaller than the screen keeps the corner.
  EXPECT_EQ(CentredPlacement(25, 80).top, 0);
  EXPECT_EQ(CentredPlacement(25, 80).left, 0);
  EXPECT_EQ(CentredPlacement(31, 100).top, 3);
  EXPECT_EQ(CentredPlacement(31, 100).left, 10);
  EXPECT_EQ(CentredPlacement(26, 81).top, 0) << "an odd spare line or column goes below, right";
  EXPECT_EQ(CentredPlacement(20, 60).left, 0) << "too small: the corner";

  const ScreenPlacement placement = CentredPlacement(31, 100);
  // The press is mapped as screen row = row − top + 1. At top 3, row 3 becomes 1 and row 27
  // becomes 25. Columns work the same way with left 10: column 10 becomes 1 and column 89 becomes
  // 80.
  const auto press = [&](int row, int column) {
    MouseReport report;
    report.press = true;
    report.row = row;
    report.column = column;
    return MouseEventOnScreen(report, placement);
  };
  const auto first = press(3, 10);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->row, 1);
  EXPECT_EQ(first->column, 1);
  const auto last = press(27, 89);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->row, 25);
  EXPECT_EQ(last->column, 80);
  // Beside the screen: a click on no cell, outside every window.
  for (const auto& [row, column, where] :
       {std::tuple{2, 50, "above"}, std::tuple{10, 9, "left"}, std::tuple{28, 50, "below"},
        std::tuple{10, 90, "right"}}) {
    const auto off = press(row, column);
    ASSERT_TRUE(off.has_value()) << where;
    EXPECT_EQ(off->row, 0) << where;
    EXPECT_EQ(off->column, 0) << where;
  }
}

// Lines break at spaces and never exceed the width. A word longer than the width is cut into
// width-sized pieces: "verylongword" at 5 gives "veryl", "ongwo" and "rd". Runs of spaces
// collapse, and empty text gives no lines.
TEST(TerminalMapping, TheTooSmallNoteWrapsBetweenWords) {
  struct Case {
    std::string text;
    int width;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"it is now 60 x 20", 8, {"it is", "now 60 x", "20"}},
      {"exactly ten", 11, {"exactly ten"}},
      {"a verylongword here", 5, {"a", "veryl", "ongwo", "rd", "here"}},
      {"", 10, {}},
      {"two  spaces", 20, {"two spaces"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrapWords(c.text, c.width), c.lines) << c.text << " in " << c.width;
  }
  const std::string note =
      "Please make this window at least 80 x 25 characters (it is now 60 x 20).";
  // The real note, at the width of a 60-column terminal, must fit each line and leave no trailing
  // space.
  for (const std::string& line : WrapWords(note, 60)) {
    EXPECT_LE(line.size(), 60u);
    EXPECT_NE(line.back(), ' ');
  }
}

TEST(DisplayBuffer, SendsOnlyChangedCellsAfterTheFirstDraw) {
  // Cells are words with the attribute in the high byte and the character in the low byte. 0x0720
  // is a space in attribute 07, stored row by row at index row × 80 + column.
  std::vector<uint16_t> cells(DisplayBuffer::kCells, 0x0720);
  DisplayBuffer display;
  std::vector<std::pair<int, int>> drawn;
  const auto record = [&](int row, int column, uint16_t) { drawn.emplace_back(row, column); };

  // The first Update has nothing to compare against, so it sends every cell. An unchanged second
  // Update sends none.
  EXPECT_EQ(display.Update(cells.data(), record), DisplayBuffer::kCells);
  drawn.clear();
  EXPECT_EQ(display.Update(cells.data(), record), 0);

  cells[5 * 80 + 7] = 0x1F41;
  cells[24 * 80 + 79] = 0x0721;
  cells[5 * 80 + 2] = 0x0720 | 0x8000;  // the attribute alone changed
  EXPECT_EQ(display.Update(cells.data(), record), 3);
  // Cells are sent in row-major order whatever order they changed in. A change to the attribute
  // alone still counts.
  EXPECT_EQ(drawn, (std::vector<std::pair<int, int>>{{5, 2}, {5, 7}, {24, 79}}));

  // Invalidate forgets what was sent, so the next Update sends every cell again.
  display.Invalidate();
  EXPECT_EQ(display.Update(cells.data(), record), DisplayBuffer::kCells);
}

// The times imply a 50 ms interval, counted from the first change not yet shown. Changed at 1000
// starts the wait, so 1049 is too early and 1050 is due. Working reports whether a waiting change
// is due without marking a new one. Shown clears the wait, so after it the next change, at 5000,
// starts a fresh wait that ends at 5050.
TEST(RefreshThrottle, ShowsChangesOnlyAfterTheyHaveWaitedTheInterval) {
  RefreshThrottle throttle;
  EXPECT_FALSE(throttle.Working(1000)) << "nothing to show";
  EXPECT_FALSE(throttle.Changed(1000));
  EXPECT_FALSE(throttle.Changed(1049)) << "a screen drawn in one go is not shown half done";
  EXPECT_FALSE(throttle.Working(1049));
  EXPECT_TRUE(throttle.Working(1050));
  EXPECT_TRUE(throttle.Changed(1050));
  throttle.Shown();
  EXPECT_FALSE(throttle.Working(5000)) << "nothing changed since";
  EXPECT_FALSE(throttle.Changed(5000)) << "the wait starts at the first change, not the last show";
  EXPECT_TRUE(throttle.Changed(5050));
}

}  // namespace
}  // namespace glimo::host
