// Text from outside the program (file and folder names, archive members,
// command-line words) shown on a terminal, in messages and in --help.
#pragma once

#include <string>
#include <string_view>

namespace glimo::host {

// Control characters (00h-1Fh, 7Fh and the C1 controls U+0080-U+009F) and
// bytes that are not part of well-formed UTF-8 are shown as \xHH, one for
// each byte, so that no such text can send the terminal a control sequence
// or ring its bell. Printable UTF-8 (an é in a folder name) stays as it is.
std::string EscapeControls(std::string_view text);

// The same for a text of several lines: its line ends stay line ends.
std::string EscapeControlsInLines(std::string_view text);

}  // namespace glimo::host
