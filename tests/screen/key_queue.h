// Keys for tests: a queue the console input reads from. When it runs dry
// the program ends, as an unattended run's key script does.
#pragma once

#include <deque>
#include <initializer_list>

#include "platform/exit.h"
#include "platform/keyboard.h"

namespace glimo::test {

class KeyQueue : public dos::KeySource {
 public:
  static constexpr int kOutOfKeysExit = 3;

  void Push(std::initializer_list<dos::KeyWord> keys) { keys_.insert(keys_.end(), keys); }
  // Plain characters, each as the key that types it (scan code 0).
  void Type(const char* text) {
    for (; *text != '\0'; ++text) keys_.push_back(static_cast<uint8_t>(*text));
  }
  size_t Pending() const { return keys_.size(); }

  dos::KeyWord NextKey() override {
    if (keys_.empty()) dos::TerminateProcess(kOutOfKeysExit);
    const dos::KeyWord key = keys_.front();
    keys_.pop_front();
    return key;
  }
  void DiscardTypeAhead() override { ++discards; }

  int discards = 0;

 private:
  std::deque<dos::KeyWord> keys_;
};

}  // namespace glimo::test
