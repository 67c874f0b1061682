#include "pc/keyboard.h"

#include <optional>

#include "pc/host_events.h"
#include "process/exit.h"

namespace glimo::dos {
namespace {

// Exit code of the break action on the host, as a shell reports a process
// ended by SIGINT.
constexpr int kBreakExitCode = 130;

KeySource* keySource = nullptr;
std::optional<uint8_t> pendingScanCode;
bool mouseReporting = false;
MouseEvent lastMouseEvent;

}  // namespace

void SetKeySource(KeySource* source) {
  keySource = source;
}
KeySource* CurrentKeySource() {
  return keySource;
}

void ResetKeyboard() {
  pendingScanCode.reset();
  mouseReporting = false;
  lastMouseEvent = {};
}

void SetMouseReporting(bool on) {
  mouseReporting = on;
  if (keySource != nullptr) keySource->ReportMouse(on);
}

bool MouseReporting() {
  return mouseReporting;
}

void PostMouseEvent(const MouseEvent& event) {
  lastMouseEvent = event;
}

MouseEvent LastMouseEvent() {
  return lastMouseEvent;
}

uint8_t ConsoleInputNoEcho() {
  if (pendingScanCode) {
    const uint8_t scan = *pendingScanCode;
    pendingScanCode.reset();
    return scan;
  }
  if (keySource == nullptr) TerminateProcess(2);
  host::NotifyKeyAwaited();
  KeyWord key = keySource->NextKey();
  while (key == kKeyMouse && !mouseReporting) key = keySource->NextKey();
  const auto character = static_cast<uint8_t>(key & 0xFF);
  if (character == 0x03) BreakAction();
  // Only 0 introduces an extended key: E0h is the character alpha of the
  // PC's code page, typed like any other.
  if (character == 0x00) {
    pendingScanCode = static_cast<uint8_t>(key >> 8);
    return 0;
  }
  return character;
}

void BreakAction() {
  TerminateProcess(kBreakExitCode);
}

uint8_t FlushAndConsoleInput() {
  pendingScanCode.reset();
  if (keySource != nullptr) keySource->DiscardTypeAhead();
  return ConsoleInputNoEcho();
}

}  // namespace glimo::dos
