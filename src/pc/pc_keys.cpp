/*
 * Turns what a terminal or key script delivers into BIOS key words. KeyWordForCharacter maps a
 * code page 437 byte and gives the PC key for each control code a keyboard produces.
 * KeyWordForName looks a lower-cased name up in a fixed table.
 */
#include "pc/pc_keys.h"

#include <array>
#include <cctype>
#include <string>

namespace glimo::host {
namespace {

struct NamedKey {
  std::string_view name;
  dos::KeyWord key;
};

// F2 to F10 add 100h per key to F1's word: F1 is 3B00h, so F10 is 3B00h + 900h = 4400h.
constexpr std::array<NamedKey, 23> kNamedKeys = {{
    {"enter", dos::kKeyEnter},   {"esc", dos::kKeyEscape},     {"bs", dos::kKeyBackspace},
    {"tab", dos::kKeyTab},       {"left", dos::kKeyLeft},      {"right", dos::kKeyRight},
    {"up", dos::kKeyUp},         {"down", dos::kKeyDown},      {"s-tab", dos::kKeyShiftTab},
    {"home", dos::kKeyHome},     {"end", dos::kKeyEnd},        {"del", dos::kKeyDelete},
    {"ins", dos::kKeyInsert},    {"f1", dos::kKeyF1},          {"f2", dos::kKeyF1 + 0x100},
    {"f3", dos::kKeyF1 + 0x200}, {"f4", dos::kKeyF1 + 0x300},  {"f5", dos::kKeyF1 + 0x400},
    {"f6", dos::kKeyF1 + 0x500}, {"f7", dos::kKeyF1 + 0x600},  {"f8", dos::kKeyF1 + 0x700},
    {"f9", dos::kKeyF1 + 0x800}, {"f10", dos::kKeyF1 + 0x900},
}};

}  // namespace

dos::KeyWord KeyWordForCharacter(unsigned char code) {
  switch (code) {
    case 0x03:
      return dos::kKeyCtrlC;
    case 0x08:
      return dos::kKeyBackspace;
    case 0x09:
      return dos::kKeyTab;
    case 0x0D:
      return dos::kKeyEnter;
    case 0x1B:
      return dos::kKeyEscape;
    case 0x7F:
      return dos::kKeyBackspace;
    default:
      // The scan code stays 0, so 'a' (61h) gives 0061h.
      return code;
  }
}

std::optional<dos::KeyWord> KeyWordForName(std::string_view name) {
  std::string lower;
  // Folding to lower case lets "ENTER" and "enter" both match.
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const NamedKey& named : kNamedKeys) {
    if (named.name == lower) return named.key;
  }
  return std::nullopt;
}

}  // namespace glimo::host
