// Line input into a field that starts with a default, and waiting for a
// key. Escape is reported through escapeFlag.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory.h"

namespace glimo {

// 1 after the user pressed Escape; InputLine clears it when it starts.
extern uint8_t escapeFlag;
// Within one InputLine: 0 until a key other than Enter or Escape was
// handled.
extern uint8_t editStarted;
// The key WaitKey read last (character code in the low byte).
extern uint16_t lastKey;

// What InputLine does with an extended key other than Left (which it takes
// as Backspace) while the field takes characters. Without a hook such keys
// are dropped. A hook gets the key's scan code and the field's text so far
// (NUL-terminated); when it writes a new text into `replacement` (of
// kTextBufSize bytes) and returns true, the field shows and holds that text
// as if it had been typed, cut at the field's maximum length.
using FieldKeyHook = bool (*)(uint8_t scanCode, const char* text, char* replacement);
// The hook in force; nullptr for none (the state at load).
extern FieldKeyHook fieldKeyHook;

// Lets the user type at the output position, starting from `defaultText`
// (none when null): a typed character replaces the whole default,
// Backspace or Left edits it from its end, Enter accepts, Escape gives the
// empty text. Returns the length of the text left in `destination`.
// `maxLength` counts as a signed byte (1 to 127). `destinationSize` bounds
// the expanded default: a scratch buffer holds 128 bytes, a text variable
// 129.
int16_t InputLine(char* destination, uint16_t maxLength, const char* defaultText = nullptr,
                  size_t destinationSize = kTextBufSize);

// Empties the type-ahead and waits for one key.
void WaitKey();

// Back to the values at load, for a fresh machine state.
void ResetInputState();

}  // namespace glimo
