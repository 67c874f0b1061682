// PC key words for what the host delivers: a character typed on a terminal
// or written in a key script, or a key named in a script.
#pragma once

#include <optional>
#include <string_view>

#include "pc/keyboard.h"

namespace glimo::host {

// The key word for a code page 437 character. Control characters become the
// keys that produce them on a PC keyboard (Enter, Escape, Backspace, Tab,
// Ctrl-C); DEL counts as Backspace, since most terminals send it for that key.
// Other characters carry scan code 0, as keys typed with Alt and the keypad.
dos::KeyWord KeyWordForCharacter(unsigned char code);

// The key word for a key name without its angle brackets ("Enter", "Esc",
// "BS", "Tab", "S-Tab", "Left", "Right", "Up", "Down", "Home", "End", "Del",
// "Ins", "F1" to "F10"), in any case.
std::optional<dos::KeyWord> KeyWordForName(std::string_view name);

}  // namespace glimo::host
