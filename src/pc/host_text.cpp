/*
 * Makes outside text safe to print. EscapeControls walks the UTF-8 one character at a time and
 * rewrites each control, surrogate or malformed byte as \xHH. EscapeControlsInLines splits on line
 * feeds, so they survive, and escapes each line on its own.
 */
#include "pc/host_text.h"

#include <cstdio>

#include "pc/cp437.h"

namespace glimo::host {
namespace {

void AppendEscaped(std::string& shown, std::string_view bytes) {
  for (const char c : bytes) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
    shown += escaped;
  }
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string shown;
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t character = 0;
    std::size_t length = DecodeUtf8(text, at, character);
    const bool control = length == 0 || character < 0x20 ||
                         (character >= 0x7F && character < 0xA0) ||
                         (character >= 0xD800 && character < 0xE000);  // halves of UTF-16 pairs
    // A malformed byte is escaped alone, and decoding starts again at the next byte.
    if (length == 0) length = 1;
    if (control) {
      // Every byte of an escaped character is shown, so U+0085 (C2h 85h) becomes \xC2\x85.
      AppendEscaped(shown, text.substr(at, length));
    } else {
      shown += text.substr(at, length);
    }
    at += length;
  }
  return shown;
}

std::string EscapeControlsInLines(std::string_view text) {
  std::string shown;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    shown += EscapeControls(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    shown += '\n';
    start = end + 1;
  }
  return shown;
}

}  // namespace glimo::host
