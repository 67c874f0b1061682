/*
 * Checks the key-script parser and the key source built on it. ParseKeyScript turns a script
 * string into DOS key words; its second form also fills a separate list of mouse events.
 * ScriptKeySource then hands the keys out in order. Table-driven cases fix the accepted syntax and
 * the error texts, and the source tests cover handing over mouse events and running out of keys.
 */
#include "terminal/key_script.h"

#include <gtest/gtest.h>

#include "process/exit.h"

namespace glimo::host {
namespace {

TEST(KeyScript, ParsesCharactersAndNamedKeys) {
  struct Case {
    std::string script;
    std::vector<dos::KeyWord> keys;
  };
  // Bracketed names match in any case, so <s-TAB> equals <S-Tab>. A doubled << gives one '<' and
  // leaves the following text literal, and a lone '>' is plain text. Newlines and carriage returns
  // are dropped, raw tab and escape bytes give their named keys, and UTF-8 characters map to
  // single code-page bytes.
  const std::vector<Case> cases = {
      {"", {}},
      {"ab", {'a', 'b'}},
      {"<Enter><Esc><BS><Tab>",
       {dos::kKeyEnter, dos::kKeyEscape, dos::kKeyBackspace, dos::kKeyTab}},
      {"<Left><Right><Up><Down>", {dos::kKeyLeft, dos::kKeyRight, dos::kKeyUp, dos::kKeyDown}},
      {"<F1><F2><F10>", {0x3B00, 0x3C00, 0x4400}},
      {"<S-Tab><Home><End><Del><Ins><s-TAB>", {0x0F00, 0x4700, 0x4F00, 0x5300, 0x5200, 0x0F00}},
      {"<enter><ESC>", {dos::kKeyEnter, dos::kKeyEscape}},
      {"<<", {'<'}},
      {"<<Enter>", {'<', 'E', 'n', 't', 'e', 'r', '>'}},
      {"a>b", {'a', '>', 'b'}},
      {"C:\\GLIMO 2", {'C', ':', '\\', 'G', 'L', 'I', 'M', 'O', ' ', '2'}},
      {"y\n<Enter>\r\n", {'y', dos::kKeyEnter}},
      {"é░", {0x82, 0xB0}},
      {"\t\x1b", {dos::kKeyTab, dos::kKeyEscape}},
  };
  for (const Case& c : cases) {
    std::vector<dos::KeyWord> keys;
    std::string error;
    EXPECT_TRUE(ParseKeyScript(c.script, keys, error)) << c.script << ": " << error;
    EXPECT_EQ(keys, c.keys) << c.script;
  }
}

TEST(KeyScript, ReportsFaultsWithTheirPlace) {
  struct Case {
    std::string script;
    std::string error;
  };
  // Positions count from 1 and point at the byte where the fault starts, so "ab<PgUp>" reports 3.
  // A click must name a cell of the 80 x 25 screen, and zero-padded numbers are refused too. Only
  // fragments are given, because the check below searches for them as substrings.
  const std::vector<Case> cases = {
      {"ab<PgUp>", "unknown key name <PgUp> at position 3"},
      {"<Click 0,5>", "<Click 0,5> is no cell of the 80 x 25 screen"},
      {"<Click 26,1>", "is no cell"},
      {"<Click 1,81>", "is no cell"},
      {"x<Click 5>", "is no cell of the 80 x 25 screen (write <Click ROW,COLUMN>) at position 2"},
      {"<Click 1,-2>", "is no cell"},
      {"<Click 0001,2>", "is no cell"},
      {"<Click>", "unknown key name <Click>"},
      {"<F11>", "unknown key name <F11> at position 1"},
      {"<>", "unknown key name <> at position 1"},
      {"a<Enter", "unclosed key name at position 2"},
      {"x\xFF", "not UTF-8 at position 2"},
      {"\xC3", "not UTF-8 at position 1"},
      {"€", "has no key on the PC's code page at position 1"},
  };
  for (const Case& c : cases) {
    std::vector<dos::KeyWord> keys;
    std::string error;
    EXPECT_FALSE(ParseKeyScript(c.script, keys, error)) << c.script;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.script << ": " << error;
  }
}

TEST(KeyScript, MouseEventsTakeTheirPlaceAmongTheKeys) {
  std::vector<dos::KeyWord> keys;
  std::vector<dos::MouseEvent> events;
  std::string error;
  // This form puts a kKeyMouse placeholder among the keys for each mouse token and keeps the
  // events, in the same order, in their own list.
  ASSERT_TRUE(
      ParseKeyScript("a<Click 18,40><WheelUp>b<wheeldown><CLICK 25,80>", keys, events, error))
      << error;
  EXPECT_EQ(keys, (std::vector<dos::KeyWord>{'a', dos::kKeyMouse, dos::kKeyMouse, 'b',
                                             dos::kKeyMouse, dos::kKeyMouse}));
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].action, dos::MouseAction::kClick);
  EXPECT_EQ(events[0].row, 18);
  EXPECT_EQ(events[0].column, 40);
  EXPECT_EQ(events[1].action, dos::MouseAction::kWheelUp);
  EXPECT_EQ(events[2].action, dos::MouseAction::kWheelDown);
  EXPECT_EQ(events[3].row, 25);
  EXPECT_EQ(events[3].column, 80);

  // The source hands each event over with its key.
  ScriptKeySource source(keys, events);
  // Each kKeyMouse handed out makes its event the current one.
  EXPECT_EQ(source.NextKey(), 'a');
  EXPECT_EQ(source.NextKey(), dos::kKeyMouse);
  EXPECT_EQ(dos::LastMouseEvent().column, 40);
  EXPECT_EQ(source.NextKey(), dos::kKeyMouse);
  EXPECT_EQ(dos::LastMouseEvent().action, dos::MouseAction::kWheelUp);
}

TEST(ScriptKeySource, GivesKeysInOrderThenEndsTheProgram) {
  ScriptKeySource source({'a', dos::kKeyEnter});
  source.DiscardTypeAhead();  // the script is not type-ahead: nothing is lost
  EXPECT_EQ(source.NextKey(), 'a');
  EXPECT_EQ(source.NextKey(), dos::kKeyEnter);
  EXPECT_EQ(source.Remaining(), 0u);
  // Capture must begin before the read past the end, because that call writes the message and then
  // throws ProgramExit with code 2.
  testing::internal::CaptureStderr();
  try {
    source.NextKey();
    ADD_FAILURE() << "a key was given after the script ran out";
  } catch (const dos::ProgramExit& exit) {
    EXPECT_EQ(exit.code, 2);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "key script ran out\n");
}

}  // namespace
}  // namespace glimo::host
