/*
 * Copies text for messages, keeping printable ASCII bytes and writing every other byte as \xHH in
 * upper-case hex.
 */
#include "kvf/printable.h"

#include <cstdio>

namespace glimo::kvf {

std::string Printable(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      char escaped[8];
      // Always four characters and a null, within the eight bytes; byte 0x7F becomes \x7F.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

}  // namespace glimo::kvf
