/*
 * Drives the line editor InputLine and the single-key reader WaitKey with keys queued in the
 * fixture before each call. InputLine shows a default text in a field, reads keys until Enter or
 * Escape and returns the text and its length. The tests then look at the result, the field's
 * cells, the BIOS cursor and the shared state escapeFlag, editStarted and lastKey. When the global
 * fieldKeyHook is set, extended keys are offered to it and its replacement text counts as typed.
 * An empty queue ends the program instead of waiting for a key.
 */
#include "screen/input.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "process/exit.h"
#include "screen/windows.h"
#include "screen_fixture.h"

namespace glimo::test {
namespace {

// Its value is 3B00h: scan code 3Bh in the high byte, 0 in the low byte, as WaitKey reports it
// below.
constexpr dos::KeyWord kF1 = dos::kKeyF1;
// Alt-] has scan code 1Bh, the character code of Escape.
constexpr dos::KeyWord kAltRightBracket = 0x1B00;

// The install procedure's field: black on green, 36 cells from row 18,
// column 22, BIOS mode, cursor at its start.
class InputTest : public ScreenTest {
 protected:
  // SetColours(0, 2) is foreground 0 on background 2, which gives the attribute byte 20h that the
  // cases check; Locate takes the column first, then the row.
  void OpenField(uint16_t column = 22) {
    SetColours(0, 2);
    FillArea(0, 2, " ", 1, 36, column, 18);
    UseBiosOutput();
    Locate(column, 18);
  }
  int16_t Input(uint16_t max, const char* defaultText) {
    // The length is kept in a member so that cases can compare it with the result after the call.
    length = InputLine(result, max, defaultText);
    return length;
  }

  char result[kTextBufSize] = {};
  // Starts at -1, so a call that never set it does not pass for an empty result.
  int16_t length = -1;
};

TEST_F(InputTest, EditingTheDefault) {
  struct Case {
    const char* name;
    const char* defaultText;
    std::initializer_list<dos::KeyWord> keys;
    const char* result;
    const char* shown;  // the field's first eight cells
  };
  // Trace of "replaced, then edited": D replaces the whole default, ":" and Q are appended,
  // Backspace removes Q and the backslash follows, giving "D:\". In "everything erased", the third
  // Backspace finds the field empty and changes nothing.
  const Case cases[] = {
      {"Enter keeps the default", "A:", {dos::kKeyEnter}, "A:", "A:      "},
      {"a character replaces it", "A:", {'B', dos::kKeyEnter}, "B", "B       "},
      {"Backspace shortens it", "A:", {dos::kKeyBackspace, 'B', dos::kKeyEnter}, "AB", "AB      "},
      {"Left is Backspace", "A:", {dos::kKeyLeft, 'B', dos::kKeyEnter}, "AB", "AB      "},
      {"other extended keys are dropped",
       "A:",
       {kF1, dos::kKeyUp, 'x', dos::kKeyEnter},
       "x",
       "x       "},
      {"replaced, then edited",
       "C:\\GLIMO",
       {'D', ':', 'Q', dos::kKeyBackspace, '\\', dos::kKeyEnter},
       "D:\\",
       "D:\\     "},
      {"no default", nullptr, {'h', 'i', dos::kKeyEnter}, "hi", "hi      "},
      {"everything erased",
       "ab",
       {dos::kKeyBackspace, dos::kKeyBackspace, dos::kKeyBackspace, dos::kKeyEnter},
       "",
       "        "},
      {"the default is expanded", "~65~66", {dos::kKeyEnter}, "AB", "AB      "},
      // E0h is the code page's alpha, a character: only 0 starts an extended key.
      {"alpha is a character",
       "A:",
       {0xE0, 'b', 0xE0, dos::kKeyEnter},
       "\xE0"
       "b\xE0",
       "\xE0"
       "b\xE0     "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartPc(false);
    OpenField();
    keys.Push(c.keys);
    Input(65, c.defaultText);
    EXPECT_EQ(std::string(result), c.result);
    EXPECT_EQ(length, static_cast<int16_t>(std::string(c.result).size()));
    // Columns 22 to 29 are the field's first eight cells; the trailing blanks show that no
    // character of the default was left behind.
    EXPECT_EQ(Text(18, 22, 29), c.shown);
    EXPECT_EQ(Attrs(18, 22, 23), "20 20");
    EXPECT_EQ(escapeFlag, 0);
    EXPECT_EQ(keys.Pending(), 0u);
  }
}

TEST_F(InputTest, EnterIsEchoedOnlyOnceEditingHasStarted) {
  OpenField();
  keys.Push({dos::kKeyEnter});
  Input(65, "A:");
  // The BIOS cursor counts from 0: "A:" fills columns 22 and 23, so the next cell, column 24,
  // reads as 23.
  EXPECT_EQ(bios::ReadCursor().column, 23) << "behind the default, not moved by Enter";
  EXPECT_EQ(editStarted, 0);

  OpenField();
  keys.Push({'x', dos::kKeyEnter});
  Input(65, "A:");
  EXPECT_EQ(bios::ReadCursor().column, 0) << "the echoed Enter returns to column 1";
  // Row 17 counted from 0 is still screen row 18: the echoed Enter returns the cursor to the start
  // of the line but does not move it down.
  EXPECT_EQ(bios::ReadCursor().row, 17);
  EXPECT_EQ(editStarted, 1);
}

// The "in a full field" case has a maximum of 2, which "A:" already fills, yet Escape is still
// taken.
TEST_F(InputTest, EscapeGivesTheEmptyTextFromAnyState) {
  const struct {
    const char* name;
    uint16_t max;
    std::initializer_list<dos::KeyWord> keys;
  } cases[] = {
      {"at once", 65, {dos::kKeyEscape}},
      {"while typing", 65, {'a', 'b', dos::kKeyEscape}},
      {"in a full field", 2, {dos::kKeyEscape}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenField();
    keys.Push(c.keys);
    EXPECT_EQ(Input(c.max, "A:"), 0);
    EXPECT_STREQ(result, "");
    EXPECT_EQ(escapeFlag, 1);
  }
  OpenField();
  keys.Push({dos::kKeyEnter});
  Input(65, "A:");
  // The flag set by the last Escape case must be cleared by the next InputLine call, not only by
  // the test.
  EXPECT_EQ(escapeFlag, 0) << "each input starts with the flag clear";
}

// F2 gives the field "D:" plus what the field held; F3 gives "LONGTEXT";
// other keys are declined. Every call is noted.
std::string hookCalls;
// Records each call as "scan:text;" so the cases can check which keys reached the hook and what
// text it saw. Returning true puts the replacement into the field.
bool TestFieldKeyHook(uint8_t scan, const char* text, char* replacement) {
  hookCalls += std::to_string(scan) + ":" + text + ";";
  if (scan == 0x3C) {
    std::snprintf(replacement, kTextBufSize, "D:%s", text);
    return true;
  }
  if (scan == 0x3D) {
    std::snprintf(replacement, kTextBufSize, "LONGTEXT");
    return true;
  }
  return false;
}

TEST_F(InputTest, AFieldKeyHookGetsExtendedKeysAndItsTextCountsAsTyped) {
  // kF1 is 3B00h, so kF2 is 3C00h, whose scan code 3Ch is 60 in the "60:" calls below; kF3 has
  // scan code 61.
  constexpr dos::KeyWord kF2 = dos::kKeyF1 + 0x100;
  constexpr dos::KeyWord kF3 = dos::kKeyF1 + 0x200;
  struct Case {
    const char* name;
    std::initializer_list<dos::KeyWord> keys;
    uint16_t max;
    const char* result;
    const char* calls;
  };
  // With a maximum of 4, "LONGTEXT" is cut to "LONG", which fills the field, so the x after it is
  // dropped. With a maximum of 2, "A:" already fills the field and F2 never reaches the hook.
  const Case cases[] = {
      {"the text replaces the default", {kF2, dos::kKeyEnter}, 65, "D:A:", "60:A:;"},
      {"typing goes on after it", {kF2, 'x', dos::kKeyEnter}, 65, "D:A:x", "60:A:;"},
      {"the hook sees what was typed", {'q', kF2, dos::kKeyEnter}, 65, "D:q", "60:q;"},
      {"a declined key changes nothing", {kF1, 'B', dos::kKeyEnter}, 65, "B", "59:A:;"},
      {"Left is still Backspace", {dos::kKeyLeft, dos::kKeyEnter}, 65, "A", ""},
      {"the text is cut at the maximum", {kF3, 'x', dos::kKeyEnter}, 4, "LONG", "61:A:;"},
      {"a full field calls no hook", {kF2, dos::kKeyEnter}, 2, "A:", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartPc(false);
    fieldKeyHook = TestFieldKeyHook;
    hookCalls.clear();
    OpenField();
    keys.Push(c.keys);
    Input(c.max, "A:");
    EXPECT_STREQ(result, c.result);
    // The first check covers exactly the result's cells; the second covers the rest of the eight
    // cells up to column 29, which must be blank.
    EXPECT_EQ(Text(18, 22, 21 + static_cast<int>(std::strlen(c.result))), c.result);
    EXPECT_EQ(Text(18, 22 + static_cast<int>(std::strlen(c.result)), 29),
              std::string(8 - std::strlen(c.result), ' '))
        << "nothing of the old text is left";
    EXPECT_EQ(hookCalls, c.calls);
    EXPECT_EQ(keys.Pending(), 0u);
  }
  // The hook is global, so it is cleared here to keep it out of later tests.
  fieldKeyHook = nullptr;
}

// Trace with "A:" filling a maximum of 2: X, F1, Left and Alt-] are all dropped, so Left does not
// act as Backspace here. Backspace leaves "A", Y makes "AY", Z is dropped because the field is
// full again, and Enter ends the input.
TEST_F(InputTest, AFullFieldTakesOnlyEnterEscapeAndBackspace) {
  OpenField();
  keys.Push(
      {'X', kF1, dos::kKeyLeft, kAltRightBracket, dos::kKeyBackspace, 'Y', 'Z', dos::kKeyEnter});
  Input(2, "A:");
  EXPECT_STREQ(result, "AY");
  EXPECT_EQ(Text(18, 22, 25), "AY  ");
  EXPECT_EQ(escapeFlag, 0) << "an extended key's scan code is no Escape";
}

// "C:\GLIMO" has 8 characters against a maximum of 3. In the first call q is dropped; in the
// second, six Backspaces leave "C:" and q brings it to 3.
TEST_F(InputTest, ADefaultLongerThanTheMaximumIsKeptWhole) {
  OpenField();
  keys.Push({'q', dos::kKeyEnter});
  Input(3, "C:\\GLIMO");
  EXPECT_STREQ(result, "C:\\GLIMO");
  OpenField();
  keys.Push({dos::kKeyBackspace, dos::kKeyBackspace, dos::kKeyBackspace, dos::kKeyBackspace,
             dos::kKeyBackspace, dos::kKeyBackspace, 'q', dos::kKeyEnter});
  Input(3, "C:\\GLIMO");
  EXPECT_STREQ(result, "C:q");
}

// 200 is over 127, the largest signed byte; the call returns 0 and keeps neither typed key.
TEST_F(InputTest, MaximumsPastASignedByteTakeNothing) {
  OpenField();
  keys.Push({'a', 'b', dos::kKeyEnter});
  EXPECT_EQ(Input(200, nullptr), 0);
  EXPECT_STREQ(result, "");
}

// 200 keys are queued, but the text stops at 127 characters, the largest maximum the editor
// accepts.
TEST_F(InputTest, TheFieldNeverGrowsPastItsMaximum) {
  OpenField();
  for (int i = 0; i < 200; ++i) keys.Push({'w'});
  keys.Push({dos::kKeyEnter});
  EXPECT_EQ(Input(127, nullptr), 127);
  EXPECT_EQ(std::string(result), std::string(127, 'w'));
}

// Column 21 lies just outside the field, so it shows whether Backspace on an empty field wrote
// there or moved left.
TEST_F(InputTest, BackspaceInAnEmptyFieldLeavesTheCursor) {
  OpenField();
  keys.Push({dos::kKeyBackspace, dos::kKeyBackspace, 'k', dos::kKeyEnter});
  Input(65, nullptr);
  EXPECT_STREQ(result, "k");
  EXPECT_EQ(Text(18, 21, 23), " k ") << "nothing left of the field was touched";
  EXPECT_EQ(CharAt(18, 22), 'k');

  StartPc(false);
  // Column 1 is the screen's edge, the one place where moving left would have nowhere to go.
  OpenField(1);
  keys.Push({dos::kKeyBackspace, 'k', dos::kKeyEnter});
  Input(65, nullptr);
  EXPECT_EQ(CharAt(18, 1), 'k') << "at column 1 the cursor did not move either";
}

// Trace: after "a" in column 22, the cursor is in column 23, which counts as 22 from 0. The next
// multiple of 8 from 0 is 24, screen column 25, where "b" lands.
TEST_F(InputTest, ControlCharactersTypedAfterEditingStartedAreStoredAndEchoed) {
  OpenField();
  keys.Push({'a', dos::kKeyTab, 'b', dos::kKeyEnter});
  Input(65, nullptr);
  EXPECT_STREQ(result, "a\tb");
  EXPECT_EQ(CharAt(18, 22), 'a');
  EXPECT_EQ(CharAt(18, 25), 'b') << "the tab went to the DOS tab stop at column 25";
}

// Only 'a' is queued, with no Enter, so the editor asks for a key the queue does not have, and the
// queue's exit comes through as ProgramExit.
TEST_F(InputTest, RunningOutOfKeysEndsTheProgram) {
  OpenField();
  keys.Push({'a'});
  try {
    Input(65, nullptr);
    FAIL() << "expected the program to end";
  } catch (const dos::ProgramExit& exit) {
    EXPECT_EQ(exit.code, KeyQueue::kOutOfKeysExit);
  }
}

// The discard count is checked after the first call only, so a single flush per call is all this
// test shows. escapeFlag is set by an Escape key but not cleared by later reads.
TEST_F(InputTest, WaitKeyFlushesReadsOneKeyAndReportsEscape) {
  keys.Push({'y', dos::kKeyEscape, kF1, 'z'});
  WaitKey();
  EXPECT_EQ(keys.discards, 1);
  EXPECT_EQ(lastKey & 0xFF, 'y');
  EXPECT_EQ(escapeFlag, 0);

  WaitKey();
  EXPECT_EQ(escapeFlag, 1);
  EXPECT_EQ(lastKey & 0xFF, 0x1B);

  WaitKey();
  EXPECT_EQ(lastKey, 0x3B00) << "an extended key is read whole";
  EXPECT_EQ(escapeFlag, 1) << "WaitKey never clears the flag";
  WaitKey();
  EXPECT_EQ(lastKey & 0xFF, 'z');
  EXPECT_EQ(Text(1, 1, 4), "    ") << "nothing is printed";
}

}  // namespace
}  // namespace glimo::test
