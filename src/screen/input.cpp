#include "screen/input.h"

#include "core/expand.h"
#include "core/text_ops.h"
#include "pc/keyboard.h"
#include "screen/markup.h"
#include "screen/screen_state.h"

namespace glimo {

uint8_t escapeFlag = 0;
uint8_t editStarted = 0;
uint16_t lastKey = 0x1B;
FieldKeyHook fieldKeyHook = nullptr;

namespace {

constexpr uint8_t kExtendedKey = 0x00;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kLeftArrowScan = 0x4B;

void Put(uint8_t character) {
  Screen().putChar(character);
}

// The next key of an edit. Left counts as Backspace; other extended keys
// are dropped, unless a field key hook wants them: then the key is 0 and
// its scan code is in `scan`. Escape is never shown, Backspace always; any
// other key shows only once editing has started, because the first one
// replaces the default and is shown after it is wiped.
uint8_t ReadEditingKey(uint8_t& scan) {
  for (;;) {
    uint8_t key = dos::ConsoleInputNoEcho();
    if (key == kExtendedKey) {
      scan = dos::ConsoleInputNoEcho();
      if (scan != kLeftArrowScan) {
        if (fieldKeyHook == nullptr) continue;
        return kExtendedKey;
      }
      key = kBackspace;
    }
    if (key != kEscape && (key == kBackspace || editStarted == 1)) Put(key);
    return key;
  }
}

// The Backspace has been shown already: it stepped the cursor back onto
// the last character, which is blanked.
void EraseLast(int16_t& length) {
  ScreenState& screen = Screen();
  if (length > 0) {
    Put(' ');
    Put(kBackspace);
    --length;
    editStarted = 1;
    return;
  }
  // Nothing to erase: undo the step back, which did not happen at column 1.
  screen.syncCursor();
  if (screen.column != 1) screen.setCursor(screen.row, screen.column + 1);
}

// Wipes the shown text, as the first typed key wipes the default.
void WipeShown(int16_t& length) {
  for (; length > 0; --length) {
    Put(kBackspace);
    Put(' ');
    Put(kBackspace);
  }
}

// Hands an extended key to the field key hook; a new text takes the place
// of the shown one, and typing goes on after it.
void OfferToHook(uint8_t scan, char* destination, int16_t& length, int8_t max) {
  destination[length] = '\0';
  char replacement[kTextBufSize] = {};
  if (!fieldKeyHook(scan, destination, replacement)) return;
  replacement[kTextBufSize - 1] = '\0';
  WipeShown(length);
  editStarted = 1;
  for (const char* next = replacement; *next != '\0' && length < max; ++next) {
    Put(static_cast<uint8_t>(*next));
    destination[length++] = *next;
  }
}

}  // namespace

int16_t InputLine(char* destination, uint16_t maxLength, const char* defaultText,
                  size_t destinationSize) {
  editStarted = 0;
  int16_t length = 0;
  if (defaultText != nullptr) {
    ExpandText(kExpandResolveEscapes, destination, defaultText, destinationSize);
    SayText(destination);
    length = TextLength(destination);
  }
  escapeFlag = 0;
  // Compared as a signed byte, so a maximum past 127 takes no characters
  // and the destination can never be written beyond 128 bytes.
  const auto max = static_cast<int8_t>(maxLength);

  for (;;) {
    if (length < max) {
      uint8_t scan = 0;
      const uint8_t key = ReadEditingKey(scan);
      if (key == kExtendedKey) {
        OfferToHook(scan, destination, length, max);
        continue;
      }
      if (key == kEnter) break;
      if (key == kEscape) {
        length = 0;
        escapeFlag = 1;
        break;
      }
      if (key == kBackspace) {
        EraseLast(length);
        continue;
      }
      if (editStarted == 0) {
        editStarted = 1;
        WipeShown(length);
        Put(key);
      }
      destination[length++] = static_cast<char>(key);
      continue;
    }
    // A full field takes only Enter, Escape and Backspace.
    const uint8_t key = dos::ConsoleInputNoEcho();
    if (key == kExtendedKey) {
      // The scan code that follows is no key of its own; read as one, some
      // would pass for Escape or Enter.
      dos::ConsoleInputNoEcho();
      continue;
    }
    if (key == kEnter) break;
    if (key == kEscape) {
      length = 0;
      escapeFlag = 1;
      break;
    }
    if (key == kBackspace) {
      Put(kBackspace);
      EraseLast(length);
    }
  }
  destination[length] = '\0';
  return length;
}

void WaitKey() {
  uint16_t key = dos::FlushAndConsoleInput();
  // An extended key is one key: its scan code is taken with it rather than
  // left behind for the next read to find.
  if (key == kExtendedKey) key = static_cast<uint16_t>(dos::ConsoleInputNoEcho() << 8);
  if (key == kEscape) escapeFlag = 1;
  lastKey = key;
}

void ResetInputState() {
  escapeFlag = 0;
  editStarted = 0;
  lastKey = 0x1B;
  fieldKeyHook = nullptr;
}

}  // namespace glimo
