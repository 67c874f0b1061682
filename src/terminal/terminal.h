// The terminal front end: shows the PC screen model on the user's terminal
// through ncurses and takes keys from it. It is a host observer (it shows
// the screen when a key is awaited, the bell rings, the program ends, and
// now and then while it works) and the key source of console input.
#pragma once

#include <cstdint>
#include <cwchar>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/host_events.h"
#include "pc/keyboard.h"
#include "terminal/display_buffer.h"
#include "terminal/mouse_report.h"

struct screen;  // ncurses' SCREEN

namespace glimo::host {

// How many colours the terminal can show: none (attributes only), the 8
// basic ones (bright foregrounds by bold), or all 16 foregrounds.
enum class ColourDepth { kNone, kEight, kSixteen };

// How one attribute byte is drawn: a colour pair (set up by PairColours)
// and terminal attributes.
struct CellLook {
  short pair;
  bool bold;
  bool blink;
  bool reverse;
  bool underline = false;
  bool hidden = false;  // drawn as a blank
};
CellLook LookForAttribute(uint8_t attribute, ColourDepth depth);
// The monochrome adapter (video mode 7) knows no colours: its attributes
// mean normal, bright, underlined, reverse or invisible text.
CellLook LookForMonochromeAttribute(uint8_t attribute);

// Curses colour numbers of a pair that LookForAttribute uses. Pair 0 is the
// terminal's default pair, which is declared light grey on black.
struct PairColours {
  short foreground;
  short background;
};
PairColours ColoursOfPair(short pair, ColourDepth depth);
int PairsNeeded(ColourDepth depth);

// The PC key for a curses function key code (KEY_LEFT...), if it has one.
std::optional<dos::KeyWord> KeyWordForCursesKey(int key);
// The PC key for a character typed on the terminal. Characters outside
// ASCII count only on a Unicode terminal, as their code page 437 codes.
std::optional<dos::KeyWord> KeyWordForTypedCharacter(char32_t character, bool unicode);

// Where the 80 x 25 screen stands in a terminal `height` lines high and
// `width` columns wide: in the middle of a larger one, in the top left
// corner of one just large enough. Everything drawn is moved by it and
// every mouse report moved back, so that the program only ever sees screen
// coordinates.
struct ScreenPlacement {
  int top = 0;
  int left = 0;
};
ScreenPlacement CentredPlacement(int height, int width);

// The event of a mouse report from a terminal in which the screen stands
// at `placement`, in screen cells (see MouseEventForReport).
std::optional<dos::MouseEvent> MouseEventOnScreen(MouseReport report, ScreenPlacement placement);

// `text` cut into lines of at most `width` columns, between words where it
// can; a word longer than a line is cut.
std::vector<std::string> WrapWords(const std::string& text, int width);

class Terminal : public host::HostObserver, public dos::KeySource {
 public:
  // Takes over the terminal on standard input and output: alternate screen,
  // raw keys, hidden echo. Returns nullptr with `error` set when it cannot.
  static std::unique_ptr<Terminal> Open(std::string& error);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Gives the terminal back as it was found: modes, cursor, normal screen.
  // Safe to call more than once.
  void GiveBack();

  void KeyAwaited() override { Show(); }
  void Bell() override;
  void ScreenTouched() override;
  void Busy() override;
  void ProgramEnding(int /*exitCode*/) override { Show(); }

  dos::KeyWord NextKey() override;
  void DiscardTypeAhead() override;
  void ReportMouse(bool on) override;

 private:
  Terminal() = default;
  void SetUp();
  void Show();
  void ShowTooSmall();
  void DrawCell(int row, int column, uint16_t cell);
  void Resized();
  // Takes the terminal again after the program was stopped and continued.
  void Resume();
  // Reads what the terminal has sent into the type-ahead; waits for input
  // when `wait` is set.
  void ReadInput(bool wait);
  // One character or curses key code (status as wget_wch gives it), waiting
  // up to `timeoutMs` (-1: for ever).
  int ReadCharacter(int timeoutMs, wint_t& input);
  // Gives characters back to be read again, in their order.
  void PutBack(const std::u32string& characters);
  // Called after an ESC: reads what follows while it may be a mouse report
  // and takes in the report. False when the ESC is a key of its own (what
  // followed it is put back).
  bool ReadMouseReport();
  void SendMouseMode(bool on);

  ::screen* screen_ = nullptr;
  bool unicode_ = false;
  ColourDepth depth_ = ColourDepth::kNone;
  bool monochrome_ = false;
  bool tooSmall_ = false;
  ScreenPlacement placement_;
  int cursorVisibility_ = -1;
  int64_t lastPollMs_ = 0;
  DisplayBuffer display_;
  RefreshThrottle throttle_;
  std::deque<dos::KeyWord> typeAhead_;
  std::deque<dos::MouseEvent> mouseAhead_;  // one for each kKeyMouse in typeAhead_
  bool mouseOn_ = false;
  bool resumed_ = false;       // taken again after a stop, and no key read since
  bool mouseCapable_ = false;  // the terminal describes a mouse
  std::array<wchar_t, 256> glyphs_{};
};

}  // namespace glimo::host
