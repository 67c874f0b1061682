/*
 * Checks the table that turns each code page 437 byte into a Unicode glyph and its UTF-8 text, and
 * the reverse lookup from a typed character to a code. It also checks the plain-ASCII fallback
 * used when UTF-8 cannot be shown, including the line-drawing letter for each box character. A
 * local UTF-8 decoder lets the test confirm that the two forward lookups agree for all 256 codes.
 */
#include "pc/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace glimo::host {
namespace {

// Decodes one UTF-8 character that must take up the whole of `text`.
char32_t DecodeWhole(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  // The lead byte gives the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
  // otherwise four.
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  EXPECT_EQ(text.size(), length);
  // The mask keeps the lead byte's payload bits. For "Ç" (C3 87) the mask is 0x1F, giving 3, then
  // 3 << 6 | 0x07 = 0xC7.
  char32_t value = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (size_t i = 1; i < text.size(); ++i) {
    // Every continuation byte must have the form 10xxxxxx.
    EXPECT_EQ(static_cast<unsigned char>(text[i]) & 0xC0, 0x80);
    value = value << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return value;
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    uint8_t code;
    std::string utf8;
  };
  const Case cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x07, "•"}, {0x0A, "◙"}, {0x0D, "♪"},
      {0x1A, "→"}, {0x1B, "←"}, {0x41, "A"}, {0x7F, "⌂"}, {0x80, "Ç"},
      {0x9E, "₧"}, {0xB0, "░"}, {0xB3, "│"}, {0xC9, "╔"}, {0xCD, "═"},
      {0xDB, "█"}, {0xE1, "ß"}, {0xE6, "µ"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437Utf8(c.code), c.utf8) << std::hex << int{c.code};
}

TEST(Cp437, EveryCodeIsOneWellFormedDistinctCharacter) {
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<uint8_t>(code);
    EXPECT_EQ(DecodeWhole(Cp437Utf8(byte)), Cp437Unicode(byte)) << code;
    // No control character may reach the terminal: every code is a glyph.
    EXPECT_GE(Cp437Unicode(byte), U' ') << code;
    EXPECT_NE(Cp437Unicode(byte), U'\x7F') << code;
    seen.insert(Cp437Unicode(byte));
  }
  // Code 0 and code 0x20 both show a blank, so the 256 codes give only 255 distinct glyphs.
  EXPECT_EQ(seen.size(), 255u) << "only code 0 shares its glyph (a blank) with the space";
}

TEST(Cp437, TypedCharactersMapBackToTheirCodes) {
  // The loop starts at 0x20 because the glyphs of codes below it are not mapped back to those
  // codes.
  for (int code = 0x20; code < 256; ++code) {
    EXPECT_EQ(Cp437FromUnicode(Cp437Unicode(static_cast<uint8_t>(code))), code) << code;
  }
  EXPECT_EQ(Cp437FromUnicode(U'€'), -1);
  EXPECT_EQ(Cp437FromUnicode(U'☺'), -1) << "control codes are keys, not glyphs";
}

TEST(Cp437, FallbackIsPrintableAsciiAndDrawsLinesWithTheLineSet) {
  for (int code = 0; code < 256; ++code) {
    const FallbackGlyph glyph = Cp437Fallback(static_cast<uint8_t>(code));
    EXPECT_GE(glyph.ascii, ' ') << code;
    EXPECT_LT(glyph.ascii, '\x7F') << code;
    // For printable ASCII, the fallback is the character itself with no line-drawing letter.
    if (code >= 0x20 && code < 0x7F) {
      EXPECT_EQ(glyph.ascii, code);
      EXPECT_EQ(glyph.acs, 0);
    }
  }
  struct Case {
    uint8_t code;
    char acs;
  };
  // Single and double lines alike, by the arms they show.
  const Case lines[] = {{0xC4, 'q'}, {0xCD, 'q'}, {0xB3, 'x'}, {0xBA, 'x'}, {0xDA, 'l'},
                        {0xC9, 'l'}, {0xD6, 'l'}, {0xBF, 'k'}, {0xBB, 'k'}, {0xC0, 'm'},
                        {0xC8, 'm'}, {0xD9, 'j'}, {0xBC, 'j'}, {0xC3, 't'}, {0xCC, 't'},
                        {0xB4, 'u'}, {0xB9, 'u'}, {0xC1, 'v'}, {0xCA, 'v'}, {0xC2, 'w'},
                        {0xCB, 'w'}, {0xC5, 'n'}, {0xCE, 'n'}, {0xB1, 'a'}, {0xDB, '0'}};
  // Single and double lines fall back to the same letter, so a double corner draws as a single
  // one.
  for (const Case& c : lines)
    EXPECT_EQ(Cp437Fallback(c.code).acs, c.acs) << std::hex << int{c.code};
}

}  // namespace
}  // namespace glimo::host
