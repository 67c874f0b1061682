// The keyboard as DOS console input sees it (functions 08h and 0Ch). Keys
// come from a KeySource: the terminal, or a script for unattended runs.
#pragma once

#include <cstdint>
#include <memory>

namespace glimo::dos {

// A key as the BIOS keyboard buffer holds it: scan code × 256 + character.
// Extended keys (arrows, function keys) have character 0.
using KeyWord = uint16_t;

inline constexpr KeyWord kKeyEnter = 0x1C0D;
inline constexpr KeyWord kKeyEscape = 0x011B;
inline constexpr KeyWord kKeyBackspace = 0x0E08;
inline constexpr KeyWord kKeyTab = 0x0F09;
inline constexpr KeyWord kKeyLeft = 0x4B00;
inline constexpr KeyWord kKeyRight = 0x4D00;
inline constexpr KeyWord kKeyUp = 0x4800;
inline constexpr KeyWord kKeyDown = 0x5000;
inline constexpr KeyWord kKeyF1 = 0x3B00;  // F1 to F10 are 3Bh to 44h
inline constexpr KeyWord kKeyCtrlC = 0x2E03;
inline constexpr KeyWord kKeyShiftTab = 0x0F00;
inline constexpr KeyWord kKeyHome = 0x4700;
inline constexpr KeyWord kKeyEnd = 0x4F00;
inline constexpr KeyWord kKeyInsert = 0x5200;
inline constexpr KeyWord kKeyDelete = 0x5300;
// Not a key of the PC: the host's way of putting a mouse event into the key
// stream, as an extended key with a scan code no keyboard sends. The event
// itself waits in LastMouseEvent.
inline constexpr KeyWord kKeyMouse = 0xFF00;
inline constexpr uint8_t kMouseScanCode = 0xFF;

enum class MouseAction : uint8_t { kNone, kClick, kWheelUp, kWheelDown };
struct MouseEvent {
  MouseAction action = MouseAction::kNone;
  uint8_t row = 0;     // 1-based screen cell of the pointer
  uint8_t column = 0;  // 1-based
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Blocks until the next key. A source that can give no more keys ends the
  // program itself (dos::TerminateProcess).
  virtual KeyWord NextKey() = 0;
  // Drops keys typed but not yet read (the type-ahead buffer).
  virtual void DiscardTypeAhead() {}
  // Asks the host to report the mouse (on) or to leave it to the user's
  // terminal again (off).
  virtual void ReportMouse(bool /*on*/) {}
};

// The source that console input reads from; the caller keeps ownership.
void SetKeySource(KeySource* source);
KeySource* CurrentKeySource();

// Function 08h: one character code without echo. An extended key gives 0,
// and its scan code on the next call. Ctrl-C takes the break action: the
// program ends with exit code 130.
uint8_t ConsoleInputNoEcho();

// What Ctrl-C does: the program ends with exit code 130, as a shell reports
// a process ended by SIGINT. Raised by console input, and by a front end
// that sees the key while the program works.
[[noreturn]] void BreakAction();

// Function 0Ch with AL = 08h: empties the type-ahead, then function 08h.
uint8_t FlushAndConsoleInput();

// The mouse is reported only while something on the screen answers it (the
// selection menu): elsewhere a click or the wheel is no key, and the
// terminal keeps its own use of the mouse. Mouse events that arrive while it
// is off are dropped.
void SetMouseReporting(bool on);
bool MouseReporting();
// A key source calls this just before it hands out kKeyMouse.
void PostMouseEvent(const MouseEvent& event);
// The event behind the kKeyMouse read last.
MouseEvent LastMouseEvent();

// Forgets a half-read extended key; for a fresh machine state in tests.
void ResetKeyboard();

}  // namespace glimo::dos
