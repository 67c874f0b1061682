/*
 * Checks the key-script parser and the key source that replays what it parsed. ParseKeyScript
 * turns text into key words: plain characters give their code on the PC's code page, a name in
 * angle brackets gives a named key whatever its case, a doubled "<" gives one "<", and line breaks
 * are skipped. When parsing fails, the call returns false and fills the error text with a 1-based
 * position. ScriptKeySource hands the parsed keys out in order; reading past the end writes a line
 * to stderr and ends the program with code 2.
 */
#include "platform/key_script.h"

#include <gtest/gtest.h>

#include "platform/exit.h"

namespace glimo::host {
namespace {

TEST(KeyScript, ParsesCharactersAndNamedKeys) {
  struct Case {
    std::string script;
    std::vector<dos::KeyWord> keys;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"ab", {'a', 'b'}},
      {"<Enter><Esc><BS><Tab>",
       {dos::kKeyEnter, dos::kKeyEscape, dos::kKeyBackspace, dos::kKeyTab}},
      {"<Left><Right><Up><Down>", {dos::kKeyLeft, dos::kKeyRight, dos::kKeyUp, dos::kKeyDown}},
      {"<F1><F2><F10>", {0x3B00, 0x3C00, 0x4400}},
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
    // The error text is streamed with the failure, so a script that is wrongly rejected shows why.
    EXPECT_TRUE(ParseKeyScript(c.script, keys, error)) << c.script << ": " << error;
    EXPECT_EQ(keys, c.keys) << c.script;
  }
}

// Each expected message is only a part of the full error, and positions count from 1: in
// "ab<Home>" the "<" is the third character, giving position 3.
TEST(KeyScript, ReportsFaultsWithTheirPlace) {
  struct Case {
    std::string script;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"ab<Home>", "unknown key name <Home> at position 3"},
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

TEST(ScriptKeySource, GivesKeysInOrderThenEndsTheProgram) {
  ScriptKeySource source({'a', dos::kKeyEnter});
  // Discarding type-ahead must not drop scripted keys, so both keys are still read after this
  // call.
  source.DiscardTypeAhead();  // the script is not type-ahead: nothing is lost
  EXPECT_EQ(source.NextKey(), 'a');
  EXPECT_EQ(source.NextKey(), dos::kKeyEnter);
  EXPECT_EQ(source.Remaining(), 0u);
  // stderr is captured so that the exact out-of-keys message can be compared after the exit is
  // caught.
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
