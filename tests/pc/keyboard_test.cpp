/*
 * Checks that mouse input from the key source reaches console input only while mouse reporting is
 * on. A fake source posts a numbered click each time it hands out the mouse key word. The test
 * then shows that the click is skipped while reporting is off, and that it is turned into a
 * two-call key pair while reporting is on.
 */
#include "pc/keyboard.h"

#include <gtest/gtest.h>

#include <deque>

namespace glimo::dos {
namespace {

// Two clicks with a key between them, and what the keyboard told the host.
class ClickingSource : public KeySource {
 public:
  KeyWord NextKey() override {
    const KeyWord key = keys.front();
    keys.pop_front();
    // The event's row is the running click count, so the test can tell which click was reported
    // last.
    if (key == kKeyMouse) PostMouseEvent({MouseAction::kClick, ++clicks, 7});
    return key;
  }
  void ReportMouse(bool on) override { reported = on; }

  std::deque<KeyWord> keys = {kKeyMouse, 'x', kKeyMouse, 'y'};
  uint8_t clicks = 0;
  bool reported = false;
};

TEST(Keyboard, MouseEventsCountOnlyWhileTheMouseIsReported) {
  ResetKeyboard();
  ClickingSource source;
  SetKeySource(&source);
  // The first mouse word is dropped and the next real key comes through, even though its click
  // event was still posted.
  EXPECT_EQ(ConsoleInputNoEcho(), 'x') << "a click is no key while the mouse is off";

  SetMouseReporting(true);
  EXPECT_TRUE(source.reported);
  // A reported click arrives as a zero followed by the mouse scan code, like an extended key.
  EXPECT_EQ(ConsoleInputNoEcho(), 0);
  EXPECT_EQ(ConsoleInputNoEcho(), kMouseScanCode);
  EXPECT_EQ(LastMouseEvent().action, MouseAction::kClick);
  // Row 2 shows that the event is the second click's, not the one posted while reporting was off.
  EXPECT_EQ(LastMouseEvent().row, 2);
  EXPECT_EQ(ConsoleInputNoEcho(), 'y');

  SetMouseReporting(false);
  EXPECT_FALSE(source.reported);
  EXPECT_FALSE(MouseReporting());
  // The keyboard state is global, so the source is detached and the keyboard reset for the tests
  // that follow.
  SetKeySource(nullptr);
  ResetKeyboard();
}

}  // namespace
}  // namespace glimo::dos
