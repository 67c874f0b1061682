// Showing names from archives and from the command line in messages.
#pragma once

#include <string>

namespace glimo::kvf {

// Anything but printable ASCII is shown as \xHH, so that a hostile name
// cannot send control sequences to the terminal.
std::string Printable(const std::string& text);

}  // namespace glimo::kvf
