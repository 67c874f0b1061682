// F2 at the source and target prompts: a pop-up menu of the drives that
// exist, with the host folder each stands for. On the host the drive
// letters are mappings nobody can see from the prompt; the menu shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace glimo {

// Field key hooks (fieldKeyHook, screen/input.h) for the two prompts. At
// the source prompt a chosen drive becomes the field's text ("C:"), and
// drives whose current directory holds the archive are marked; at the
// target prompt the choice replaces the path's drive and keeps the rest
// ("D:\GLIMO"). Escape in the menu only closes it.
bool SourceFieldKey(uint8_t scanCode, const char* text, char* replacement);
bool TargetFieldKey(uint8_t scanCode, const char* text, char* replacement);

// How a host path is shown in `width` cells: the home folder as ~, code
// page 437 glyphs, and the middle left out ("...") when it is too long.
std::string ShownHostPath(std::string_view hostPath, std::string_view home, size_t width);

// The target text with its drive replaced by `letter`: the first two
// characters when they are a drive ("C:"), else the drive goes before the
// text.
std::string WithDrive(std::string_view text, char letter);

}  // namespace glimo
