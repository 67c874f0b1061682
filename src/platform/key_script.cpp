/*
 * Turns a key script into the key words a ScriptKeySource hands out in order. ParseKeyScript skips
 * line ends, reads <name> as a named key and << as a literal <, and takes any other UTF-8
 * character as its code page 437 key. It stops at the first error with a message giving a 1-based
 * byte position. NextKey ends the process with code 2 after the last key.
 */
#include "platform/key_script.h"

#include <cstdio>

#include "platform/cp437.h"
#include "platform/exit.h"
#include "platform/pc_keys.h"

namespace glimo::host {
namespace {

// Decodes one UTF-8 character at `at`; returns its length, or 0 when the
// bytes there are not well-formed UTF-8.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& character) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t smallest = 0;
  if (lead < 0x80) {
    character = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  // Overlong forms fail here: C0h 80h decodes to 0, below the 80h a two-byte form must reach.
  if (value < smallest || value > 0x10FFFF) return 0;
  character = value;
  return length;
}

std::string At(std::size_t index) {
  return " at position " + std::to_string(index + 1);
}

}  // namespace

bool ParseKeyScript(std::string_view script, std::vector<dos::KeyWord>& keys, std::string& error) {
  // Emptied first, so after a failure it holds only the keys before the error.
  keys.clear();
  std::size_t at = 0;
  while (at < script.size()) {
    const char c = script[at];
    if (c == '\n' || c == '\r') {
      ++at;
      continue;
    }
    if (c == '<') {
      if (at + 1 < script.size() && script[at + 1] == '<') {
        keys.push_back(KeyWordForCharacter('<'));
        at += 2;
        continue;
      }
      // A name runs to the first >, so an empty <> finds no name in the table and fails.
      const std::size_t close = script.find('>', at + 1);
      if (close == std::string_view::npos) {
        error = "unclosed key name" + At(at) + " (write << for a literal <)";
        return false;
      }
      const std::string_view name = script.substr(at + 1, close - at - 1);
      const auto key = KeyWordForName(name);
      if (!key) {
        error = "unknown key name <" + std::string(name) + ">" + At(at);
        return false;
      }
      keys.push_back(*key);
      at = close + 1;
      continue;
    }
    char32_t character = 0;
    const std::size_t length = DecodeUtf8(script, at, character);
    if (length == 0) {
      error = "text is not UTF-8" + At(at);
      return false;
    }
    // ASCII passes straight through; any other character needs a code page 437 byte, and a
    // negative result means it has none.
    const int code = character < 0x80 ? static_cast<int>(character) : Cp437FromUnicode(character);
    if (code < 0) {
      error = "character " + std::string(script.substr(at, length)) +
              " has no key on the PC's code page" + At(at);
      return false;
    }
    keys.push_back(KeyWordForCharacter(static_cast<unsigned char>(code)));
    at += length;
  }
  return true;
}

dos::KeyWord ScriptKeySource::NextKey() {
  if (next_ == keys_.size()) {
    std::fputs("key script ran out\n", stderr);
    dos::TerminateProcess(2);
  }
  return keys_[next_++];
}

}  // namespace glimo::host
