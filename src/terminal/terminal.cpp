#include "terminal/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <term.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <string_view>

#include "host/termination.h"
#include "pc/cp437.h"
#include "pc/pc_keys.h"
#include "pc/video.h"
#include "process/exit.h"
#include "terminal/mouse_report.h"

namespace glimo::host {
namespace {

// Long enough for the rest of an arrow key's escape sequence to arrive, short
// enough that a lone Escape feels immediate.
constexpr int kEscapeDelayMs = 25;

constexpr uint8_t kMonochromeMode = 7;

constexpr wint_t kCtrlZ = 0x1A;

// How long the rest of a mouse report may take once it has begun: it comes
// in one write, so only a slow line makes it wait at all.
constexpr int kReportByteMs = 100;

// Mouse reporting of presses and releases (1000) in the encoding of
// numbers (1006), which has no limit on the column and cannot be mistaken.
constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1000l";

bool HasCapability(const char* name) {
  const char* value = tigetstr(name);
  return value != nullptr && value != reinterpret_cast<char*>(-1);
}

void WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

// The PC's eight base colours in curses numbering (the PC counts blue as 1,
// curses counts red as 1). Bright colours are 8 more in both.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Light grey on black, the PC's normal colours, is the pair the terminal
// starts with; pair 0 and its index swap places so that every combination
// gets a pair even where the terminal has exactly 64.
constexpr int kNormalIndex = 7;
short PairForIndex(int index) {
  if (index == kNormalIndex) return 0;
  if (index == 0) return kNormalIndex;
  return static_cast<short>(index);
}

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::terminate_handler previousTerminate = nullptr;
void OnTerminate() {
  RestoreTerminalNow();
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

// The strings curses sends when it leaves, gathered before it starts so
// that a signal handler can send them: normal attributes, visible cursor,
// keypad back in its normal mode, normal screen. CAN first, so that a
// control sequence cut off by the signal cannot swallow them.
std::string restorationBytes;
// The terminal's modes as the program found them.
termios foundModes{};

int AppendRestorationByte(int byte) {
  restorationBytes += static_cast<char>(byte);
  return byte;
}

void AppendCapability(const char* name) {
  char* value = tigetstr(name);
  if (value != nullptr && value != reinterpret_cast<char*>(-1)) {
    tputs(value, 1, AppendRestorationByte);
  }
}

void ArmRestoration(const termios& modes) {
  restorationBytes.clear();
  AppendRestorationByte(0x18);
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("rmkx");
  // Mouse reporting, in case the program ends while the selection menu has
  // it on: a terminal left reporting would type escape codes into the shell
  // at every click. Sent only to terminals that describe a mouse.
  char* mouse = tigetstr("kmous");
  if (mouse != nullptr && mouse != reinterpret_cast<char*>(-1)) {
    for (const char* off = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l"; *off != '\0'; ++off) {
      AppendRestorationByte(*off);
    }
  }
  char* leave = tigetstr("rmcup");
  if (leave != nullptr && leave != reinterpret_cast<char*>(-1)) {
    AppendCapability("rmcup");
  } else {
    // Without a separate screen, start the shell's prompt on a fresh line.
    AppendRestorationByte('\r');
    AppendRestorationByte('\n');
  }
  ArmTerminalRestore(modes, restorationBytes);
}

void InstallLastResorts() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(RestoreTerminalNow);
  previousTerminate = std::set_terminate(OnTerminate);
}

}  // namespace

CellLook LookForAttribute(uint8_t attribute, ColourDepth depth) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  CellLook look{0, false, (attribute & 0x80) != 0, false};
  switch (depth) {
    case ColourDepth::kSixteen:
      look.pair = PairForIndex(background * 16 + foreground);
      break;
    case ColourDepth::kEight:
      look.pair = PairForIndex(background * 8 + (foreground & 7));
      look.bold = foreground >= 8;
      break;
    case ColourDepth::kNone:
      look.bold = foreground >= 8;
      look.reverse = background != 0;
      break;
  }
  return look;
}

CellLook LookForMonochromeAttribute(uint8_t attribute) {
  const int colours = attribute & 0x77;
  CellLook look{0, (attribute & 0x08) != 0, (attribute & 0x80) != 0, colours == 0x70};
  look.underline = !look.reverse && (attribute & 0x07) == 0x01;
  look.hidden = colours == 0x00;
  return look;
}

PairColours ColoursOfPair(short pair, ColourDepth depth) {
  const int index = PairForIndex(pair);  // the swap is its own inverse
  const int perBackground = depth == ColourDepth::kSixteen ? 16 : 8;
  const int foreground = index % perBackground;
  const int background = index / perBackground;
  return {static_cast<short>(kCursesColour[foreground & 7] + (foreground & 8)),
          kCursesColour[background & 7]};
}

int PairsNeeded(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::kSixteen:
      return 128;
    case ColourDepth::kEight:
      return 64;
    case ColourDepth::kNone:
      return 0;
  }
  return 0;
}

std::optional<dos::KeyWord> KeyWordForCursesKey(int key) {
  if (key >= KEY_F(1) && key <= KEY_F(10)) {
    return static_cast<dos::KeyWord>(dos::kKeyF1 + (key - KEY_F(1)) * 0x100);
  }
  switch (key) {
    case KEY_LEFT:
      return dos::kKeyLeft;
    case KEY_RIGHT:
      return dos::kKeyRight;
    case KEY_UP:
      return dos::kKeyUp;
    case KEY_DOWN:
      return dos::kKeyDown;
    case KEY_BACKSPACE:
      return dos::kKeyBackspace;
    case KEY_ENTER:
      return dos::kKeyEnter;
    case KEY_HOME:
      return dos::kKeyHome;
    case KEY_END:
      return dos::kKeyEnd;
    case KEY_PPAGE:
      return 0x4900;
    case KEY_NPAGE:
      return 0x5100;
    case KEY_IC:
      return dos::kKeyInsert;
    case KEY_DC:
      return dos::kKeyDelete;
    case KEY_BTAB:
      return dos::kKeyShiftTab;
    default:
      return std::nullopt;
  }
}

std::optional<dos::KeyWord> KeyWordForTypedCharacter(char32_t character, bool unicode) {
  // Terminals send CR for Enter in raw mode; LF comes from Ctrl-J or a
  // terminal that translates, and means Enter just the same.
  if (character == '\n') return dos::kKeyEnter;
  if (character == 0) return std::nullopt;
  if (character < 0x80) return KeyWordForCharacter(static_cast<unsigned char>(character));
  if (!unicode) return std::nullopt;
  const int code = Cp437FromUnicode(character);
  if (code < 0) return std::nullopt;
  return KeyWordForCharacter(static_cast<unsigned char>(code));
}

std::optional<dos::MouseEvent> MouseEventOnScreen(MouseReport report, ScreenPlacement placement) {
  // The terminal counts from its own corner; the screen may stand in the
  // middle of it. A cell left of or above the screen is off it, as one
  // beyond it is.
  report.row -= placement.top;
  report.column -= placement.left;
  return MouseEventForReport(report);
}

ScreenPlacement CentredPlacement(int height, int width) {
  return {std::max(0, (height - bios::kScreenRows) / 2),
          std::max(0, (width - bios::kScreenColumns) / 2)};
}

std::vector<std::string> WrapWords(const std::string& text, int width) {
  std::vector<std::string> wrapped;
  if (width <= 0) return wrapped;
  const auto limit = static_cast<size_t>(width);
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find(' ', at), text.size());
    std::string word = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.size() + 1 + word.size() > limit) {
      wrapped.push_back(line);
      line.clear();
    }
    while (word.size() > limit) {  // no room between words: cut
      if (!line.empty()) {
        wrapped.push_back(line);
        line.clear();
      }
      wrapped.push_back(word.substr(0, limit));
      word.erase(0, limit);
    }
    if (word.empty()) continue;
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) wrapped.push_back(line);
  return wrapped;
}

std::unique_ptr<Terminal> Terminal::Open(std::string& error) {
  // Curses learns the character encoding from the locale; only the
  // character type category is taken, so that numbers and messages keep
  // the program's own conventions.
  setlocale(LC_CTYPE, "");
  const bool unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  // The terminal's description is checked before curses starts: curses
  // fails on an unknown type without giving back all it took, and would
  // start on one that cannot place the cursor (such as "dumb"), which cannot
  // show a screen of cells.
  const char* type = std::getenv("TERM");
  const std::string named = std::string(" (TERM=") + (type != nullptr ? type : "") + ")";
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
    error = "cannot use the terminal" + named;
    return nullptr;
  }
  const char* placeCursor = tigetstr("cup");
  const bool placesCursor = placeCursor != nullptr && placeCursor != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!placesCursor) {
    error = "the terminal cannot show a full screen" + named;
    return nullptr;
  }

  if (tcgetattr(STDIN_FILENO, &foundModes) != 0) {
    error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return nullptr;
  }
  // Ours before curses starts, so that curses keeps its hands off these
  // signals (it installs its own only where none is set).
  InstallTerminationHandlers();
  InstallStopHandler();
  InstallLastResorts();
  ::screen* screen = nullptr;
  {
    // A signal while curses starts would find the screen taken and nothing
    // yet to give it back with: it waits until the restoration is armed.
    const TerminatingSignalsHeld held;
    screen = newterm(nullptr, stdout, stdin);
    if (screen != nullptr) ArmRestoration(foundModes);
  }
  if (screen == nullptr) {
    error = "cannot use the terminal" + named;
    return nullptr;
  }
  std::unique_ptr<Terminal> terminal(new Terminal());
  terminal->screen_ = screen;
  terminal->unicode_ = unicode;
  terminal->SetUp();
  return terminal;
}

void Terminal::SetUp() {
  raw();  // Ctrl-C arrives as a key: the break action is the program's own
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(kEscapeDelayMs);
  // Mouse reports are read here (ReadMouseReport), not by curses.
  mouseCapable_ = HasCapability("kmous");
  keyok(KEY_MOUSE, FALSE);

  if (has_colors()) {
    start_color();
    // The PC's normal colours, whatever the terminal's own defaults are.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    if (COLORS >= 16 && COLOR_PAIRS >= PairsNeeded(ColourDepth::kSixteen)) {
      depth_ = ColourDepth::kSixteen;
    } else if (COLOR_PAIRS >= PairsNeeded(ColourDepth::kEight)) {
      depth_ = ColourDepth::kEight;
    }
    for (int pair = 1; pair < PairsNeeded(depth_); ++pair) {
      const PairColours colours = ColoursOfPair(static_cast<short>(pair), depth_);
      init_pair(static_cast<short>(pair), colours.foreground, colours.background);
    }
  }

  // A glyph the terminal would draw two columns wide (or not at all) would
  // shift the rest of its row; such glyphs are drawn as their ASCII stand-in.
  for (int code = 0; code < 256; ++code) {
    const auto glyph = static_cast<wchar_t>(Cp437Unicode(static_cast<uint8_t>(code)));
    glyphs_[code] = wcwidth(glyph) == 1
                        ? glyph
                        : static_cast<wchar_t>(Cp437Fallback(static_cast<uint8_t>(code)).ascii);
  }

  lastPollMs_ = NowMs();
  Resized();
}

Terminal::~Terminal() {
  GiveBack();
}

void Terminal::GiveBack() {
  if (screen_ == nullptr) return;
  // A signal arriving halfway would find the terminal neither ours nor
  // given back; it waits until the terminal is the shell's again.
  const TerminatingSignalsHeld held;
  DisarmTerminalRestore();
  if (mouseOn_) SendMouseMode(false);
  mouseOn_ = false;
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  tcsetattr(STDIN_FILENO, TCSANOW, &foundModes);
}

void Terminal::Bell() {
  Show();
  if (screen_ != nullptr) beep();
}

void Terminal::ScreenTouched() {
  if (throttle_.Changed(NowMs())) Show();
}

void Terminal::Busy() {
  if (screen_ == nullptr) return;
  const int64_t now = NowMs();
  // Looks at the terminal now and then, so that a resize is answered and
  // keys typed ahead are kept, as the PC's keyboard buffer keeps them.
  if (now - lastPollMs_ >= RefreshThrottle::kIntervalMs) {
    lastPollMs_ = now;
    ReadInput(false);
    // The break key acts at once, not when the work is done and a key is
    // next awaited: a person who presses it wants the work stopped.
    for (const dos::KeyWord key : typeAhead_) {
      if (key == dos::kKeyCtrlC) dos::BreakAction();
    }
  }
  if (throttle_.Working(now)) Show();
}

void Terminal::Show() {
  throttle_.Shown();
  if (screen_ != nullptr && TakeContinued()) {
    Resume();
    return;
  }
  if (screen_ == nullptr || tooSmall_) return;
  const bool monochrome = bios::GetVideoMode() == kMonochromeMode;
  if (monochrome != monochrome_) {
    monochrome_ = monochrome;
    display_.Invalidate();
  }
  display_.Update(bios::ScreenCells(),
                  [this](int row, int column, uint16_t cell) { DrawCell(row, column, cell); });
  const bios::CursorInfo cursor = bios::ReadCursor();
  const bool visible = !bios::CursorHidden() && cursor.row < bios::kScreenRows &&
                       cursor.column < bios::kScreenColumns;
  const int visibility = visible ? 1 : 0;
  if (visibility != cursorVisibility_) {
    curs_set(visibility);
    cursorVisibility_ = visibility;
  }
  if (visible) wmove(stdscr, cursor.row + placement_.top, cursor.column + placement_.left);
  wrefresh(stdscr);
}

void Terminal::DrawCell(int screenRow, int screenColumn, uint16_t cell) {
  const int row = screenRow + placement_.top;
  const int column = screenColumn + placement_.left;
  auto code = static_cast<uint8_t>(cell);
  const auto attribute = static_cast<uint8_t>(cell >> 8);
  const CellLook look =
      monochrome_ ? LookForMonochromeAttribute(attribute) : LookForAttribute(attribute, depth_);
  attr_t attributes = A_NORMAL;
  if (look.bold) attributes |= A_BOLD;
  if (look.blink) attributes |= A_BLINK;
  if (look.reverse) attributes |= A_REVERSE;
  if (look.underline) attributes |= A_UNDERLINE;
  if (look.hidden) code = ' ';
  // The bottom right cell cannot advance the cursor and reports an error;
  // the cell is written all the same.
  if (unicode_) {
    const wchar_t text[2] = {glyphs_[code], L'\0'};
    cchar_t character;
    setcchar(&character, text, attributes, look.pair, nullptr);
    mvwadd_wch(stdscr, row, column, &character);
  } else {
    const FallbackGlyph glyph = Cp437Fallback(code);
    const chtype shape = glyph.acs != 0 ? NCURSES_ACS(glyph.acs) : static_cast<chtype>(glyph.ascii);
    mvwaddch(stdscr, row, column, shape | attributes | COLOR_PAIR(look.pair));
  }
}

void Terminal::ShowTooSmall() {
  display_.Invalidate();
  werase(stdscr);
  const std::string message = "Please make this window at least 80 x 25 characters (it is now " +
                              std::to_string(COLS) + " x " + std::to_string(LINES) +
                              "). Keys typed meanwhile are kept.";
  // What does not fit the window's height is dropped.
  const std::vector<std::string> note = WrapWords(message, COLS);
  for (int row = 0; row < LINES && row < static_cast<int>(note.size()); ++row) {
    mvwaddnstr(stdscr, row, 0, note[static_cast<size_t>(row)].c_str(), COLS);
  }
  curs_set(0);
  cursorVisibility_ = 0;
  wrefresh(stdscr);
}

void Terminal::Resume() {
  // Modes and what the terminal was given back without, as curses set
  // them up: raw keys, the separate screen, the keypad's application mode
  // (or the arrow keys would come as Escape and letters), the hidden
  // cursor and the mouse while the menu has it. Then every cell anew.
  reset_prog_mode();
  std::string bytes;
  for (const char* name : {"smcup", "smkx", cursorVisibility_ == 0 ? "civis" : "cnorm"}) {
    if (HasCapability(name)) bytes += tigetstr(name);
  }
  WriteAll(bytes);
  if (mouseOn_) SendMouseMode(true);
  resumed_ = true;
  Resized();
}

void Terminal::Resized() {
  tooSmall_ = LINES < bios::kScreenRows || COLS < bios::kScreenColumns;
  placement_ = CentredPlacement(LINES, COLS);
  if (tooSmall_) {
    ShowTooSmall();
    return;
  }
  werase(stdscr);
  clearok(curscr, TRUE);
  display_.Invalidate();
  Show();
}

void Terminal::ReadInput(bool wait) {
  for (;;) {
    if (TakeContinued()) Resume();
    wtimeout(stdscr, wait ? -1 : 0);
    wint_t input = 0;
    int status = ERR;
    errno = 0;
    if (unicode_) {
      status = wget_wch(stdscr, &input);
    } else {
      const int key = wgetch(stdscr);
      status = key == ERR ? ERR : key >= KEY_MIN ? KEY_CODE_YES : OK;
      input = static_cast<wint_t>(key);
    }
    if (status == ERR) {
      if (TakeContinued()) Resume();
      if (!wait) return;
      // Curses answers the read that a stop cut off with empty reads, and
      // leaves errno as it was, until a key comes.
      if (errno == EINTR || resumed_) continue;
      // The terminal is gone (end of input, hang-up): nobody can answer.
      dos::TerminateProcess(128 + SIGHUP);
    }
    resumed_ = false;
    std::optional<dos::KeyWord> key;
    if (status == KEY_CODE_YES) {
      if (input == KEY_RESIZE) {
        Resized();
        // A wait for keys held back while the window was too small ends
        // here, so that they are looked at again.
        if (wait) return;
        continue;
      }
      key = KeyWordForCursesKey(static_cast<int>(input));
    } else if (input == 0x1B && mouseCapable_ && ReadMouseReport()) {
      if (wait && !typeAhead_.empty()) return;
      continue;
    } else if (input == kCtrlZ) {
      // The terminal's suspend key, as in any program that is not raw:
      // the terminal goes back to the shell until the job is continued.
      StopAsTyped();
      continue;
    } else {
      key = KeyWordForTypedCharacter(static_cast<char32_t>(input), unicode_);
    }
    // Keys typed while the window is too small wait in the type-ahead, as
    // the PC's keyboard buffer keeps keys typed before they are asked for.
    if (key) {
      typeAhead_.push_back(*key);
      if (wait) return;
    }
  }
}

dos::KeyWord Terminal::NextKey() {
  if (screen_ == nullptr) dos::TerminateProcess(2);
  // A key is handed over only once the screen it answers can be seen; the
  // break key acts at once all the same.
  while (typeAhead_.empty() || tooSmall_) {
    if (tooSmall_ &&
        std::find(typeAhead_.begin(), typeAhead_.end(), dos::kKeyCtrlC) != typeAhead_.end()) {
      dos::BreakAction();
    }
    ReadInput(true);
  }
  const dos::KeyWord key = typeAhead_.front();
  typeAhead_.pop_front();
  if (key == dos::kKeyMouse && !mouseAhead_.empty()) {
    dos::PostMouseEvent(mouseAhead_.front());
    mouseAhead_.pop_front();
  }
  return key;
}

void Terminal::DiscardTypeAhead() {
  typeAhead_.clear();
  mouseAhead_.clear();
  if (screen_ != nullptr) flushinp();
}

void Terminal::ReportMouse(bool on) {
  if (screen_ == nullptr || on == mouseOn_) return;
  mouseOn_ = on;
  SendMouseMode(on);
  if (!on) {
    // Reports already on their way mean nothing once the menu is gone.
    for (std::size_t i = typeAhead_.size(); i-- > 0;) {
      if (typeAhead_[i] == dos::kKeyMouse)
        typeAhead_.erase(typeAhead_.begin() + static_cast<long>(i));
    }
    mouseAhead_.clear();
  }
}

void Terminal::SendMouseMode(bool on) {
  if (!mouseCapable_) return;
  // What curses holds back goes first, so that the mode is set after it.
  wnoutrefresh(stdscr);
  doupdate();
  WriteAll(on ? kMouseOn : kMouseOff);
}

int Terminal::ReadCharacter(int timeoutMs, wint_t& input) {
  wtimeout(stdscr, timeoutMs);
  if (unicode_) return wget_wch(stdscr, &input);
  const int key = wgetch(stdscr);
  input = static_cast<wint_t>(key);
  return key == ERR ? ERR : key >= KEY_MIN ? KEY_CODE_YES : OK;
}

void Terminal::PutBack(const std::u32string& characters) {
  for (auto c = characters.rbegin(); c != characters.rend(); ++c) {
    if (unicode_) {
      unget_wch(static_cast<wchar_t>(*c));
    } else {
      ungetch(static_cast<int>(*c));
    }
  }
}

bool Terminal::ReadMouseReport() {
  std::u32string seen;
  MouseReport report;
  size_t used = 0;
  ReportState state = ReportState::kIncomplete;
  while (state == ReportState::kIncomplete) {
    // What curses read after the ESC and gave back is there at once.
    wint_t input = 0;
    const int status = ReadCharacter(seen.empty() ? 0 : kReportByteMs, input);
    if (status == ERR) break;
    if (status == KEY_CODE_YES) {
      ungetch(static_cast<int>(input));  // a key of its own, after what is put back
      break;
    }
    seen += static_cast<char32_t>(input);
    state = ParseMouseReport(seen, report, used);
  }
  // "ESC [" and less may be keys typed one by one: they count as typed.
  if (seen.size() < 2 || (state == ReportState::kNotAReport && seen.size() == 2)) {
    PutBack(seen);
    return false;
  }
  if (state == ReportState::kNotAReport) {
    // A report broken off: it goes, and what broke it is read as typed.
    PutBack(seen.substr(seen.size() - 1));
    return true;
  }
  // A report cut short (nothing more came) goes too, so that the next
  // Escape is read as the key it is.
  if (state != ReportState::kComplete) return true;
  const std::optional<dos::MouseEvent> event = MouseEventOnScreen(report, placement_);
  if (event && mouseOn_ && !tooSmall_) {
    typeAhead_.push_back(dos::kKeyMouse);
    mouseAhead_.push_back(*event);
  }
  return true;
}

}  // namespace glimo::host
