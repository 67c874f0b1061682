/*
 * Maps each of the 256 code page 437 codes to a Unicode character, and back, and converts whole
 * texts between UTF-8 and code page 437. Three tables indexed by code are built at compile time:
 * the Unicode values written out, their UTF-8 bytes derived by EncodeUtf8, and the fallback glyphs
 * derived from two ASCII strings and the box letters. A lookup by code is a single array read,
 * while the way back from Unicode searches the table. Cp437FromUtf8 walks host text with
 * DecodeUtf8, taking one well-formed character or one stray byte at a time.
 */
#include "pc/cp437.h"

#include <array>

namespace glimo::host {
namespace {

// Code page 437 glyphs by code. Code 0 is the PC's blank glyph.
constexpr std::array<char32_t, 256> kUnicode = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// One glyph's UTF-8 bytes held in place, so that Cp437Utf8 can hand out a view into the static
// table; only the first `length` bytes count.
struct Utf8Glyph {
  std::array<char, 4> bytes{};
  uint8_t length = 0;
};

// The value's range picks the length: below 80h one byte, below 800h two, otherwise three. For
// example E9h takes two bytes: C0h | (E9h >> 6) = C3h and 80h | (E9h & 3Fh) = A9h.
constexpr Utf8Glyph EncodeUtf8(char32_t c) {
  Utf8Glyph glyph;
  if (c < 0x80) {
    glyph.bytes[0] = static_cast<char>(c);
    glyph.length = 1;
  } else if (c < 0x800) {
    glyph.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    glyph.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    glyph.length = 2;
  } else {
    // Every glyph of the code page lies in the Basic Multilingual Plane.
    glyph.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    glyph.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    glyph.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    glyph.length = 3;
  }
  return glyph;
}

// Evaluated by the compiler, so nothing is built at start-up and the views Cp437Utf8 returns stay
// valid for the whole program.
constexpr std::array<Utf8Glyph, 256> MakeUtf8Table() {
  std::array<Utf8Glyph, 256> table{};
  for (int code = 0; code < 256; ++code) table[code] = EncodeUtf8(kUnicode[code]);
  return table;
}

constexpr std::array<Utf8Glyph, 256> kUtf8 = MakeUtf8Table();
// Stops the build if the three-byte branch no longer gives the expected lead byte for a code whose
// value lies at or above 800h.
static_assert(kUtf8[0xC9].length == 3 && kUtf8[0xC9].bytes[0] == '\xE2');

// Plain ASCII look-alikes for the codes outside 20h-7Eh, from 80h on and for
// the control glyphs 00h-1Fh. Lines read as - | +, shades as #.
constexpr std::string_view kAsciiLow = " @@****o#o#**dd*><|!PS-|^v><L-^v";
constexpr std::string_view kAsciiHigh =
    "CueaaaaceeeiiiAA"   // 80
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--//!<>"   // A0
    "###|++++++|+++++"   // B0
    "++++-++++++++-++"   // C0
    "+++++++++++#####"   // D0
    "aBGpSsutFOOd8fen"   // E0
    "=+><()/~o..vn2# ";  // F0
// Codes below 20h index kAsciiLow, and codes from 80h index kAsciiHigh at code - 80h, so these
// lengths keep all 256 lookups in range.
static_assert(kAsciiLow.size() == 32 && kAsciiHigh.size() == 128);

// VT100 alternate character set letters; what a terminal without Unicode
// can still draw as lines and blocks. The lines are q (horizontal), x
// (vertical), l k m j (corners: top left, top right, bottom left, bottom
// right), t u v w (tees pointing right, left, up, down) and n (a cross),
// spelled out for the box-drawing codes in kBoxArms below.
constexpr char kBlock = '0', kBoard = 'h', kCheckerBoard = 'a', kBullet = '~', kDiamond = '`',
               kDegree = 'f', kPlusMinus = 'g', kLessEqual = 'y', kGreaterEqual = 'z', kPi = '{',
               kSterling = '}', kArrowUp = '-', kArrowDown = '.', kArrowRight = '+',
               kArrowLeft = ',';

// The box-drawing codes B3h-DAh, single and double lines alike, by the
// arms they show.
constexpr std::string_view kBoxArms =
    "xuuukkuxkjjjkmvwtqntt"  // B3-C7
    "mlvwtqnvvwwmmllnnjl";   // C8-DA
// Forty letters, one for each code from B3h to DAh, so the index code - B3h in AcsLetter never
// runs past the end.
static_assert(kBoxArms.size() == 0xDA - 0xB3 + 1);

// Codes in the box-drawing range are answered from kBoxArms before the switch is reached; any
// other code gets a letter only when it is listed, and 0, meaning none, otherwise.
constexpr char AcsLetter(int code) {
  if (code >= 0xB3 && code <= 0xDA) return kBoxArms[code - 0xB3];
  switch (code) {
    case 0x04:
      return kDiamond;
    case 0x07:
      return kBullet;
    case 0x18:
      return kArrowUp;
    case 0x19:
      return kArrowDown;
    case 0x1A:
      return kArrowRight;
    case 0x1B:
      return kArrowLeft;
    case 0x1E:
      return kArrowUp;
    case 0x1F:
      return kArrowDown;
    case 0x10:
      return kArrowRight;
    case 0x11:
      return kArrowLeft;
    case 0x9C:
      return kSterling;
    case 0xB0:
      return kBoard;
    case 0xB1:
      return kCheckerBoard;
    case 0xB2:
      return kCheckerBoard;
    case 0xDB:
      return kBlock;
    case 0xDC:
      return kBlock;
    case 0xDD:
      return kBlock;
    case 0xDE:
      return kBlock;
    case 0xDF:
      return kBlock;
    case 0xE3:
      return kPi;
    case 0xF1:
      return kPlusMinus;
    case 0xF2:
      return kGreaterEqual;
    case 0xF3:
      return kLessEqual;
    case 0xF8:
      return kDegree;
    case 0xF9:
      return kBullet;
    case 0xFE:
      return kBlock;
    default:
      return 0;
  }
}

constexpr std::array<FallbackGlyph, 256> MakeFallbackTable() {
  std::array<FallbackGlyph, 256> table{};
  // Each code gets its ASCII look-alike by range: the control glyphs from kAsciiLow, 20h to 7Eh as
  // themselves, 7Fh as '^' and 80h up from kAsciiHigh. The ACS letter is stored alongside it, 0
  // where none fits.
  for (int code = 0; code < 256; ++code) {
    char ascii = '?';
    if (code < 0x20) {
      ascii = kAsciiLow[code];
    } else if (code < 0x7F) {
      ascii = static_cast<char>(code);
    } else if (code == 0x7F) {
      ascii = '^';
    } else {
      ascii = kAsciiHigh[code - 0x80];
    }
    table[code] = FallbackGlyph{ascii, AcsLetter(code)};
  }
  return table;
}

constexpr std::array<FallbackGlyph, 256> kFallback = MakeFallbackTable();

}  // namespace

char32_t Cp437Unicode(uint8_t code) {
  return kUnicode[code];
}

std::string_view Cp437Utf8(uint8_t code) {
  const Utf8Glyph& glyph = kUtf8[code];
  return {glyph.bytes.data(), glyph.length};
}

// Printable ASCII maps to itself with no search, so a space returns 20h and never code 0, although
// code 0 also shows as a space. Any other character is looked for from 7Fh up, and the first code
// that holds it is returned.
int Cp437FromUnicode(char32_t character) {
  if (character >= 0x20 && character < 0x7F) return static_cast<int>(character);
  for (int code = 0x7F; code < 256; ++code) {
    if (kUnicode[code] == character) return code;
  }
  return -1;
}

FallbackGlyph Cp437Fallback(uint8_t code) {
  return kFallback[code];
}

// Expects `at` to lie inside `text`. The lead byte fixes the length and the first payload bits,
// and each following byte must match 10xxxxxx and adds six bits. For C3h A9h the length is 2 and
// the value 03h, then (03h << 6) | 29h = E9h, which is at least 80h, so 2 is returned. A value
// below `smallest` is refused because it used more bytes than it needs (C0h 80h gives 0). So are
// values past 10FFFFh, a continuation byte in the lead position and a sequence cut off by the end
// of the text.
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
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF) return 0;
  character = value;
  return length;
}

std::string Cp437FromUtf8(std::string_view text) {
  std::string shown;
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t character = 0;
    const std::size_t length = DecodeUtf8(text, at, character);
    // Control characters, DEL and characters with no code page glyph all become '?', so no byte of
    // the result is below 20h.
    const int code = length == 0 || character < 0x20 || character == 0x7F ? -1
                     : character < 0x80 ? static_cast<int>(character)
                                        : Cp437FromUnicode(character);
    shown += code < 0 ? '?' : static_cast<char>(code);
    // A malformed byte is skipped on its own, so each one yields a single '?' and the next byte is
    // tried as a fresh lead.
    at += length == 0 ? 1 : length;
  }
  return shown;
}

std::string Utf8FromCp437(std::string_view text) {
  std::string utf8;
  for (const char c : text) {
    const auto code = static_cast<uint8_t>(c);
    // Printable ASCII is copied unchanged. Every other code, control codes included, is written as
    // its glyph's UTF-8 bytes, so one input byte becomes one to three output bytes.
    if (code >= 0x20 && code < 0x7F) {
      utf8 += c;
    } else {
      utf8 += Cp437Utf8(code);
    }
  }
  return utf8;
}

}  // namespace glimo::host
