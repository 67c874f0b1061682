/*
 * Turns a key-script text into key words and mouse events, and plays them back to the DOS keyboard
 * layer. The parser walks the script byte by byte. Names in angle brackets become named keys or
 * mouse actions, and other text is decoded from UTF-8 and mapped to code page 437. The first fault
 * stops parsing with a message giving the 1-based byte position. ScriptKeySource then hands out
 * the words in order, queueing each mouse event as its kKeyMouse is read.
 */
#include "terminal/key_script.h"

#include <cctype>
#include <cstdio>

#include "pc/cp437.h"
#include "pc/pc_keys.h"
#include "process/exit.h"

namespace glimo::host {
namespace {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;

std::string At(std::size_t index) {
  return " at position " + std::to_string(index + 1);
}

// A number of 1 to `largest` digits long as written, or 0.
int ParseCoordinate(std::string_view text, int largest) {
  // At most three digits are taken, leading zeros allowed: "007" gives 7. For rows, "26" gives 0,
  // which callers treat as no cell, since coordinates start at 1.
  if (text.empty() || text.size() > 3) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value <= largest ? value : 0;
}

std::string Lower(std::string_view text) {
  std::string lower;
  // The unsigned char cast keeps tolower defined for bytes above 0x7F.
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The mouse event a key name stands for: "Click R,C", "WheelUp",
// "WheelDown". Returns false for other names; `error` is set when the name
// is a click whose place is not a cell of the screen.
bool MouseEventForName(std::string_view name, dos::MouseEvent& event, std::string& error) {
  const std::string lower = Lower(name);
  if (lower == "wheelup" || lower == "wheeldown") {
    // Wheel events carry the place 1,1.
    event = {lower == "wheelup" ? dos::MouseAction::kWheelUp : dos::MouseAction::kWheelDown, 1, 1};
    return true;
  }
  constexpr std::string_view kClick = "click ";
  // Exactly one space must follow the word. Any other name returns false with no error, so the
  // caller tries key names next.
  if (lower.compare(0, kClick.size(), kClick) != 0) return false;
  const std::string_view place = std::string_view(lower).substr(kClick.size());
  const std::size_t comma = place.find(',');
  const int row =
      comma == std::string_view::npos ? 0 : ParseCoordinate(place.substr(0, comma), kScreenRows);
  const int column = comma == std::string_view::npos
                         ? 0
                         : ParseCoordinate(place.substr(comma + 1), kScreenColumns);
  // A missing comma leaves both at 0; "Click 3,40" gives row 3, column 40.
  if (row == 0 || column == 0) {
    error =
        "<" + std::string(name) + "> is no cell of the 80 x 25 screen (write <Click ROW,COLUMN>)";
    return false;
  }
  event = {dos::MouseAction::kClick, static_cast<uint8_t>(row), static_cast<uint8_t>(column)};
  return true;
}

}  // namespace

bool ParseKeyScript(std::string_view script, std::vector<dos::KeyWord>& keys, std::string& error) {
  std::vector<dos::MouseEvent> mouseEvents;
  return ParseKeyScript(script, keys, mouseEvents, error);
}

bool ParseKeyScript(std::string_view script, std::vector<dos::KeyWord>& keys,
                    std::vector<dos::MouseEvent>& mouseEvents, std::string& error) {
  keys.clear();
  mouseEvents.clear();
  std::size_t at = 0;
  while (at < script.size()) {
    const char c = script[at];
    if (c == '\n' || c == '\r') {
      ++at;
      continue;
    }
    if (c == '<') {
      if (at + 1 < script.size() && script[at + 1] == '<') {
        keys.push_back(KeyWordForCharacter('<'));
        at += 2;
        continue;
      }
      const std::size_t close = script.find('>', at + 1);
      if (close == std::string_view::npos) {
        error = "unclosed key name" + At(at) + " (write << for a literal <)";
        return false;
      }
      const std::string_view name = script.substr(at + 1, close - at - 1);
      dos::MouseEvent event;
      std::string mouseError;
      if (MouseEventForName(name, event, mouseError)) {
        keys.push_back(dos::kKeyMouse);
        mouseEvents.push_back(event);
        at = close + 1;
        continue;
      }
      // A name that looked like a click but named no cell is reported here rather than being
      // looked up as a key.
      if (!mouseError.empty()) {
        error = mouseError + At(at);
        return false;
      }
      const auto key = KeyWordForName(name);
      if (!key) {
        error = "unknown key name <" + std::string(name) + ">" + At(at);
        return false;
      }
      keys.push_back(*key);
      at = close + 1;
      continue;
    }
    char32_t character = 0;
    const std::size_t length = DecodeUtf8(script, at, character);
    if (length == 0) {
      error = "text is not UTF-8" + At(at);
      return false;
    }
    // ASCII keeps its own code. Any other character needs a code page 437 code, and a negative
    // result means it has none.
    const int code = character < 0x80 ? static_cast<int>(character) : Cp437FromUnicode(character);
    if (code < 0) {
      error = "character " + std::string(script.substr(at, length)) +
              " has no key on the PC's code page" + At(at);
      return false;
    }
    keys.push_back(KeyWordForCharacter(static_cast<unsigned char>(code)));
    at += length;
  }
  return true;
}

dos::KeyWord ScriptKeySource::NextKey() {
  if (next_ == keys_.size()) {
    std::fputs("key script ran out\n", stderr);
    dos::TerminateProcess(2);
  }
  const dos::KeyWord key = keys_[next_++];
  // The event is posted before the key is returned, so the program finds it queued when it reacts
  // to kKeyMouse. A kKeyMouse with no event left posts nothing.
  if (key == dos::kKeyMouse && nextMouseEvent_ < mouseEvents_.size()) {
    dos::PostMouseEvent(mouseEvents_[nextMouseEvent_++]);
  }
  return key;
}

}  // namespace glimo::host
