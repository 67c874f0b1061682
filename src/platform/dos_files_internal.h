// What the pieces of the host's disk services share among themselves and
// nobody else needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace glimo::dos::detail {

// Back to a fresh machine: no handle open, no disk transfer area.
void CloseAllHandles();
void ForgetDiskTransferArea();

// The DOS error code closest to a host errno.
uint16_t ErrorFromErrno(int error);

// ASCII case folding, as DOS folds names (code page characters are kept).
inline char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
std::string UpperName(std::string_view name);
bool SameNameNoCase(std::string_view a, std::string_view b);

}  // namespace glimo::dos::detail
