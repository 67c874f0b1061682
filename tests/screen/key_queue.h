// Keys for tests: a queue the console input reads from. When it runs dry
// the program ends, as an unattended run's key script does.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>

#include "pc/keyboard.h"
#include "process/exit.h"

namespace glimo::test {

class KeyQueue : public dos::KeySource {
 public:
  static constexpr int kOutOfKeysExit = 3;

  void Push(std::initializer_list<dos::KeyWord> keys) { keys_.insert(keys_.end(), keys); }
  // Plain characters, each as the key that types it (scan code 0).
  void Type(const char* text) {
    for (; *text != '\0'; ++text) keys_.push_back(static_cast<uint8_t>(*text));
  }
  // A mouse event, as the host puts it among the keys.
  void Mouse(dos::MouseAction action, uint8_t row = 1, uint8_t column = 1) {
    keys_.push_back(dos::kKeyMouse);
    mouse_.push_back({action, row, column});
  }
  size_t Pending() const { return keys_.size(); }

  dos::KeyWord NextKey() override {
    if (keys_.empty()) dos::TerminateProcess(kOutOfKeysExit);
    const dos::KeyWord key = keys_.front();
    keys_.pop_front();
    if (key == dos::kKeyMouse && !mouse_.empty()) {
      dos::PostMouseEvent(mouse_.front());
      mouse_.pop_front();
    }
    if (onRead) onRead();
    return key;
  }
  void ReportMouse(bool on) override { mouseReported = on; }
  void DiscardTypeAhead() override { ++discards; }

  int discards = 0;
  bool mouseReported = false;
  // Runs at every key read, while the program waits for the key: a test
  // can look at the screen as it is shown.
  std::function<void()> onRead;

 private:
  std::deque<dos::KeyWord> keys_;
  std::deque<dos::MouseEvent> mouse_;
};

}  // namespace glimo::test
