// Keys for unattended runs (--keys SCRIPT). Characters stand for themselves,
// <Name> names a key (Enter, Esc, BS, Tab, S-Tab, Left, Right, Up, Down,
// Home, End, Del, Ins, F1 to F10), <Click R,C> is a click of the mouse on
// the cell at row R, column C (from 1), <WheelUp> and <WheelDown> turn the
// wheel, and << is a literal <. Line ends are ignored, so a long script may
// be laid out on several lines. Text is UTF-8; characters of the PC's code
// page (é, ░, ...) are typed as their code page 437 codes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"

namespace glimo::host {

// The key words of `script` in order; each mouse event is a kKeyMouse in
// `keys`, and its event the next entry of `mouseEvents`. On a fault returns
// false with `error` saying what and where (the position counts bytes from
// 1).
bool ParseKeyScript(std::string_view script, std::vector<dos::KeyWord>& keys,
                    std::vector<dos::MouseEvent>& mouseEvents, std::string& error);
bool ParseKeyScript(std::string_view script, std::vector<dos::KeyWord>& keys, std::string& error);

// Delivers a parsed script one key per read. When a key is awaited after the
// last one, says "key script ran out" on standard error and ends the
// program with exit code 2: a script that does not reach the end of the
// run is a fault of the script, not a reason to hang.
class ScriptKeySource : public dos::KeySource {
 public:
  explicit ScriptKeySource(std::vector<dos::KeyWord> keys,
                           std::vector<dos::MouseEvent> mouseEvents = {})
      : keys_(std::move(keys)), mouseEvents_(std::move(mouseEvents)) {}
  dos::KeyWord NextKey() override;
  // The script's keys are typed one at a time as the program asks, so there
  // is never type-ahead to drop.
  void DiscardTypeAhead() override {}
  std::size_t Remaining() const { return keys_.size() - next_; }

 private:
  std::vector<dos::KeyWord> keys_;
  std::vector<dos::MouseEvent> mouseEvents_;
  std::size_t next_ = 0;
  std::size_t nextMouseEvent_ = 0;
};

}  // namespace glimo::host
