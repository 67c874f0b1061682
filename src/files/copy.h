// Copying one file byte for byte, with its date and time.
#pragma once

#include <cstdint>

namespace glimo {

inline constexpr uint16_t kCopyBlockBytes = 16384;

// 1 when the whole source reached the target, which then has the source's
// date and time; 0 when the source cannot be opened, the target cannot be
// created, or a read fails or a write comes up short (a full disk). A copy
// that fails part way leaves no target behind.
int16_t CopyFile(const char* source, const char* target);

}  // namespace glimo
