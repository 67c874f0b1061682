// Batch-file-style substitution in texts: %0 to %9, %NAME%, %% and ~ escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/memory.h"

namespace glimo {

inline constexpr int kExpandKeepEscapes = 0;
inline constexpr int kExpandResolveEscapes = 1;
inline constexpr int16_t kExpandMaxChars = 128;

// Copies `source` into `destination` with the substitutions; returns the
// characters written. At most 128 characters are written, and never more
// than `destinationSize` - 1, so a 128-byte scratch buffer receives at most
// 127 while a 129-byte text variable can receive the full 128.
int16_t ExpandText(int flag, char* destination, const char* source,
                   size_t destinationSize = kTextVarSize);

// Parameter `number` (0 to 9) into `destination` (a 128-byte buffer).
void GetParam(char* destination, int number);

// The value of a variable of the master environment, or nullptr.
const char* FindEnvVar(const char* name);

// The master environment block ("name=value" texts each ended by 0, the
// whole ended by an empty text), or a null data pointer when there is none.
struct EnvironmentBlock {
  const char* data;
  size_t size;
};
EnvironmentBlock MasterEnvironment();
// Drops the block built from the process's environment, so that a changed
// environment is seen again (tests).
void ResetMasterEnvironment();

// 32-bit value of the decimal digits at the start of the expanded text.
uint32_t ParseNumber(const char* text);

}  // namespace glimo
