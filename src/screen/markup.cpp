/*
 * Prints messages with inline colour tags. SayText refreshes ColourMap for the current video mode
 * and expands the text. It then walks the result: "~" escapes the next character, and "<" is
 * handed to ReadTag, which lowercases the name and looks it up with FindTag. A known tag goes to
 * Apply, which changes the shared ScreenState colours. SetColours fixes the normal colours that
 * the normal tag and ResetColours return to, and reverseActive carries a reverse from one SayText
 * call into the next.
 */
#include "screen/markup.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/expand.h"
#include "core/memory.h"
#include "core/text_ops.h"
#include "screen/screen_state.h"

namespace glimo {

// Starts as the identity map; LoadColourMap rebuilds it on every SayText and ResetMarkupState puts
// the identity back.
uint8_t ColourMap[kColourCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
uint8_t reverseActive = 0;

namespace {

constexpr uint8_t kMonochromeMode = 7;
constexpr uint8_t kLightGrey = 7;
constexpr uint8_t kWhite = 15;
constexpr uint8_t kBlinkBit = 0x80;
constexpr uint8_t kBrightBit = 0x08;
// The monochrome adapter's underline attribute is 01h.
constexpr uint8_t kUnderlineColour = 1;

enum class TagEffect {
  kForeground,  // foreground = map[colour]
  kBlink,
  kBold,
  kHighlight,
  kNormal,
  kReverse,
  kUnderline,
};

struct ColourTag {
  std::string_view name;
  TagEffect effect;
  uint8_t colour;
};

// Kept in ascending byte order of the names: the lookup halves the table.
constexpr std::array<ColourTag, 22> ColourTagTable = {{
    {"black", TagEffect::kForeground, 0},
    {"blink", TagEffect::kBlink, 0},
    {"blue", TagEffect::kForeground, 1},
    {"bold", TagEffect::kBold, 0},
    {"bright blue", TagEffect::kForeground, 9},
    {"bright cyan", TagEffect::kForeground, 11},
    {"bright green", TagEffect::kForeground, 10},
    {"bright magenta", TagEffect::kForeground, 13},
    {"bright red", TagEffect::kForeground, 12},
    {"bright white", TagEffect::kForeground, 15},
    {"brown", TagEffect::kForeground, 6},
    {"cyan", TagEffect::kForeground, 3},
    {"gray", TagEffect::kForeground, 8},
    {"green", TagEffect::kForeground, 2},
    {"highlight", TagEffect::kHighlight, 0},
    {"magenta", TagEffect::kForeground, 5},
    {"normal", TagEffect::kNormal, 0},
    {"red", TagEffect::kForeground, 4},
    {"reverse", TagEffect::kReverse, 0},
    {"underline", TagEffect::kUnderline, 0},
    {"white", TagEffect::kForeground, 7},
    {"yellow", TagEffect::kForeground, 14},
}};
// The order is checked at compile time with string_view comparison, so an entry added out of order
// stops the build.
static_assert(std::is_sorted(ColourTagTable.begin(), ColourTagTable.end(),
                             [](const ColourTag& a, const ColourTag& b) {
                               return a.name < b.name;
                             }));

void Apply(const ColourTag& tag) {
  ScreenState& screen = Screen();
  switch (tag.effect) {
    case TagEffect::kForeground:
      screen.foreground = ColourMap[tag.colour];
      break;
    case TagEffect::kBlink:
      screen.blink = kBlinkBit;
      break;
    case TagEffect::kBold:
      // Adds the bright bit to the colour already set, so red (4) becomes bright red (12).
      screen.foreground |= kBrightBit;
      break;
    case TagEffect::kHighlight:
      screen.foreground = ColourMap[15];
      screen.background = ColourMap[0];
      break;
    case TagEffect::kNormal:
      screen.foreground = screen.normalForeground;
      screen.background = screen.normalBackground;
      screen.blink = 0;
      break;
    case TagEffect::kReverse:
      // Only light grey on black is swapped outright and marked in reverseActive. Every reverse
      // still saves the current background as the normal one, so a later normal tag returns to it.
      if (screen.foreground == ColourMap[7] && screen.background == ColourMap[0]) {
        reverseActive = 1;
        screen.foreground = ColourMap[0];
      }
      screen.normalBackground = screen.background;
      screen.background = ColourMap[7];
      break;
    case TagEffect::kUnderline:
      // Colour adapters ignore this tag; monochrome gets the adapter's underline attribute in both
      // fields.
      if (screen.videoMode == kMonochromeMode) {
        screen.foreground = kUnderlineColour;
        screen.background = kUnderlineColour;
      }
      break;
  }
}

// Binary search with the text comparison every operation uses, so the tag
// name is compared as the library compares any two texts.
const ColourTag* FindTag(const char* name) {
  int low = 0;
  int high = static_cast<int>(ColourTagTable.size()) - 1;
  // Sixteen bytes hold the longest name, "bright magenta" (14 characters), with its NUL.
  char entryName[16];
  while (low <= high) {
    const int middle = (low + high) / 2;
    const std::string_view entry = ColourTagTable[middle].name;
    entry.copy(entryName, entry.size());
    entryName[entry.size()] = '\0';
    // The search direction follows the sign CompareText gives for the entry against the wanted
    // name.
    const int16_t order = CompareText(entryName, name);
    if (order == 0) return &ColourTagTable[middle];
    if (order > 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return nullptr;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void Put(char c) {
  Screen().putChar(static_cast<uint8_t>(c));
}

// Collects the name of the tag opened at text[open] into `name`; returns
// the tag when the name is closed by ">" and known, and where scanning goes
// on behind it.
const ColourTag* ReadTag(const char* text, size_t open, char* name, size_t* next) {
  // Example: for "<Bright Red>x" with open 0, the name becomes "bright red" and next is 12. A name
  // past kTextBufSize - 1 characters is cut, but scanning still runs to the ">".
  size_t end = open + 1;
  size_t length = 0;
  while (text[end] != '\0' && text[end] != '>') {
    if (length < kTextBufSize - 1) name[length++] = Lower(text[end]);
    ++end;
  }
  name[length] = '\0';
  // With no closing ">", `next` is left untouched and the caller prints the "<" as text.
  if (text[end] != '>') return nullptr;
  *next = end + 1;
  return FindTag(name);
}

}  // namespace

void LoadColourMap() {
  const bool monochrome = Screen().videoMode == kMonochromeMode;
  for (int i = 0; i < kColourCount; ++i) {
    uint8_t colour = static_cast<uint8_t>(i);
    // On monochrome, colour 0 stays black, 1 to 8 fold to light grey (7), and 9 to 15 fold to
    // white (15).
    if (monochrome && i != 0) colour = i <= 8 ? kLightGrey : kWhite;
    ColourMap[i] = colour;
  }
}

void SayText(const char* text) {
  LoadColourMap();
  const ScopedScratch expandedBuffer;
  const ScopedScratch nameBuffer;
  char* expanded = expandedBuffer.Cleared();
  char* name = nameBuffer.Cleared();
  ScreenState& screen = Screen();
  // Keeps an earlier reverse in force: light grey text is turned black again before this message
  // prints.
  if (reverseActive == 1 && screen.foreground == ColourMap[7]) screen.foreground = ColourMap[0];
  ExpandText(kExpandResolveEscapes, expanded, text, kTextBufSize);

  size_t i = 0;
  while (expanded[i] != '\0') {
    const char c = expanded[i];
    if (c == '~') {
      // Expansion leaves "~<" alone so that a message can show a "<" that
      // opens no tag.
      const char next = expanded[i + 1];
      // "~<" prints only "<", "~x" prints both characters, and a "~" at the very end prints alone
      // and ends the loop.
      if (next != '<') Put('~');
      if (next == '\0') break;
      Put(next);
      i += 2;
    } else if (c == '<') {
      size_t next = 0;
      if (const ColourTag* tag = ReadTag(expanded, i, name, &next)) {
        Apply(*tag);
        i = next;
        continue;
      }
      // Not a tag: the "<" and the character after it are printed as they
      // are, and the rest as ordinary text.
      Put('<');
      if (expanded[i + 1] == '\0') break;
      Put(expanded[i + 1]);
      i += 2;
    } else {
      Put(c);
      ++i;
    }
  }
}

// Both the current and the normal colours are set, so the normal tag and ResetColours come back to
// these values.
void SetColours(uint16_t foreground, uint16_t background) {
  ScreenState& screen = Screen();
  auto colour = static_cast<uint8_t>(foreground);
  // Light blue would be underlined on a monochrome adapter; it shows white.
  if (screen.videoMode == kMonochromeMode && colour == 9) colour = kWhite;
  screen.foreground = colour;
  screen.normalForeground = colour;
  screen.background = static_cast<uint8_t>(background);
  screen.normalBackground = static_cast<uint8_t>(background);
}

void ResetColours() {
  ScreenState& screen = Screen();
  // Ends a reverse, so the next SayText no longer turns light grey text black.
  reverseActive = 0;
  screen.foreground = screen.normalForeground;
  screen.background = screen.normalBackground;
  screen.blink = 0;
}

void PrintPlain(const char* text) {
  // Bypasses ExpandText and tag reading: "~" and "<" reach the screen unchanged.
  for (size_t i = 0; text[i] != '\0'; ++i) Screen().teletype(static_cast<uint8_t>(text[i]));
}

void ResetMarkupState() {
  // Unlike LoadColourMap, this ignores the video mode; the next SayText folds the map again.
  for (int i = 0; i < kColourCount; ++i) ColourMap[i] = static_cast<uint8_t>(i);
  reverseActive = 0;
}

}  // namespace glimo
