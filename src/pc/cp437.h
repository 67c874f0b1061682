// The PC's character set, code page 437, as a terminal shows it: every one
// of the 256 codes has a glyph on the PC, including the control codes 01h to
// 1Fh (faces, suits, arrows) and 7Fh (a house), because the text screen
// stores glyph numbers, not control characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace glimo::host {

// The Unicode character that shows code `code`. Code 0 shows as a space, as
// the PC's blank glyph.
char32_t Cp437Unicode(uint8_t code);

// The same glyph, UTF-8 encoded (1 to 3 bytes).
std::string_view Cp437Utf8(uint8_t code);

// The code page 437 code whose glyph is `character`, or -1 when it has none.
// Used for keys typed on a Unicode terminal; the control range 01h-1Fh is not
// searched, since typed control characters are keys, not glyphs.
int Cp437FromUnicode(char32_t character);

// Decodes one UTF-8 character at `at`; returns its length, or 0 when the
// bytes there are not well-formed UTF-8.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& character);

// A host text (UTF-8, such as a file name) as code page 437 glyphs for the
// screen, one a character. What the PC cannot show, control characters
// and bytes that are not UTF-8 become '?', so that the text takes exactly
// one cell a character and draws nothing but glyphs.
std::string Cp437FromUtf8(std::string_view text);

// How a terminal without Unicode shows a code: a letter of the VT100
// alternate character set (line drawing, shades, arrows) where one fits,
// else a plain ASCII character that reads roughly the same.
struct FallbackGlyph {
  char ascii;  // always a printable ASCII character
  char acs;    // the alternate character set letter ('q' horizontal line...), or 0
};
FallbackGlyph Cp437Fallback(uint8_t code);

}  // namespace glimo::host
