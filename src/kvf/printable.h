// Showing names from archives and from the command line in messages.
#pragma once

#include <string>

#include "pc/host_text.h"

namespace glimo::kvf {

// Control bytes and bytes that are not UTF-8 are shown as \xHH, so that a
// hostile name cannot send control sequences to the terminal.
inline std::string Printable(const std::string& text) {
  return host::EscapeControls(text);
}

}  // namespace glimo::kvf
