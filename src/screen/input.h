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
