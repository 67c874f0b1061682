/*
 * Exercises the markup printer and the colour state it works on. SayText expands its text first
 * (command arguments, environment variables and ~ codes) and then prints it, turning recognised
 * tags in angle brackets into colour changes and printing any unknown or malformed tag as plain
 * text. The current colours live in the shared screen state S(): SetColours sets both the current
 * and the normal pair, and ResetColours goes back to the normal pair. ColourMap folds colours on a
 * monochrome adapter, and PrintPlain prints text with neither expansion nor tags.
 */
#include "screen/markup.h"

#include <string>

#include "screen_fixture.h"

namespace glimo::test {
namespace {

class MarkupTest : public ScreenTest {
 protected:
  // Says `text` at the start of row 1 in light grey on black.
  void Say(const char* text) {
    // Locate takes the column first, then the row.
    Locate(1, 1);
    SayText(text);
  }
};

TEST_F(MarkupTest, TagsAndTheirFailures) {
  struct Case {
    const char* text;
    const char* shown;
    const char* attributes;
  };
  // Each attribute is one hex byte, background above foreground. Two <bold> tags on blue still
  // give 09, and grey 08 stays 08, so bold sets the bright bit instead of adding 8. A "~" in front
  // of "<" prints the tag literally.
  const Case cases[] = {
      {"<red>x", "x", "04"},
      {"<RED>x", "x", "04"},
      {"<Bright Red>x", "x", "0C"},
      {"a<yellow>b<blue>c", "abc", "07 0E 01"},
      {"< red>x", "< red>x", "07 07 07 07 07 07 07"},
      {"a<b", "a<b", "07 07 07"},
      {"x<", "x<", "07 07"},
      {"<>", "<>", "07 07"},
      {"<purple>z", "<purple>z", "07 07 07 07 07 07 07 07 07"},
      {"<<red>x", "<<red>x", "07 07 07 07 07 07 07"},
      {"~<red>", "<red>", "07 07 07 07 07"},
      {"~<red>~<", "<red><", "07 07 07 07 07 07"},
      {"<bright white>A<normal>B", "AB", "0F 07"},
      {"<gray>a<bold>b", "ab", "08 08"},
      {"<bright red><bold>c", "c", "0C"},
      {"<blue><bold><bold>d", "d", "09"},
      {"<highlight>h", "h", "0F"},
      {"<blink>k<normal>n", "kn", "87 07"},
      {"<underline>u", "u", "07"},
      {"<black>k<white>w", "kw", "00 07"},
      {"<brown>1<cyan>2<green>3<magenta>4", "1234", "06 03 02 05"},
      {"<bright blue>1<bright cyan>2<bright green>3<bright magenta>4", "1234", "09 0B 0A 0D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StartPc(false);
    Say(c.text);
    const int width = static_cast<int>(std::string(c.shown).size());
    EXPECT_EQ(Text(1, 1, width), c.shown);
    EXPECT_EQ(Attrs(1, 1, width), c.attributes);
    // After printing, the column is one past the last shown cell, counted from 1.
    EXPECT_EQ(S().column, width + 1);
  }
}

TEST_F(MarkupTest, TextIsExpandedBeforeItIsPrinted) {
  dos::ProcessInfo process;
  // The tail splits into B:, D and \GAMES, so %2 is D and %3 is \GAMES.
  process.commandTail = " B: D \\GAMES\r";
  process.environment = {"COLOUR=red"};
  dos::SetProcessInfo(process);
  ResetMasterEnvironment();
  // "D:\GAMES" fills columns 1 to 8 and the space fills column 9. The tag expands to <red>, and
  // ~65 becomes A in column 10, drawn with attribute 04.
  Say("%2:%3 <%COLOUR%>~65");
  EXPECT_EQ(Text(1, 1, 10), "D:\\GAMES A");
  EXPECT_EQ(AttrAt(1, 10), 0x04);
}

TEST_F(MarkupTest, TildesLeftByExpansionArePrintedWithTheirNextCharacter) {
  // Expansion turns "~~" into one "~", which the printer shows together
  // with the character after it, or alone at the end of the text.
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {{"a~~", "a~ "}, {"a~~b", "a~b"}, {"~~~~<red>x", "~~x"}, {"x~", "x  "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    StartPc(false);
    Say(c.text);
    EXPECT_EQ(Text(1, 1, static_cast<int>(std::string(c.shown).size())), c.shown);
    // Whatever the tildes produce, the first cell keeps the default attribute 07.
    EXPECT_EQ(AttrAt(1, 1), 0x07);
  }
}

TEST_F(MarkupTest, SayTextDoesNotRestoreColoursOrPosition) {
  SetColours(0, 7);
  Locate(10, 4);
  SayText("<red>r");
  EXPECT_EQ(S().foreground, 4);
  EXPECT_EQ(S().background, 7);
  EXPECT_EQ(S().column, 11);
  ResetColours();
  // ResetColours returns to the normal pair given by SetColours(0, 7), not to the default grey on
  // black.
  EXPECT_EQ(S().foreground, 0);
  EXPECT_EQ(S().background, 7);
}

TEST_F(MarkupTest, MonochromeMapFoldsColours) {
  StartPc(true);
  LoadColourMap();
  // On a monochrome adapter, colour 0 stays black, colours 1 to 8 fold to 7 and colours 9 to 15
  // fold to 15.
  const uint8_t expected[kColourCount] = {0, 7, 7, 7, 7, 7, 7, 7, 7, 15, 15, 15, 15, 15, 15, 15};
  for (int i = 0; i < kColourCount; ++i) EXPECT_EQ(ColourMap[i], expected[i]) << "colour " << i;

  struct Case {
    const char* text;
    const char* attributes;
  };
  const Case cases[] = {
      {"<blue>a", "07"}, {"<bright red>a", "0F"}, {"<underline>a", "11"},
      {"<gray>a", "07"}, {"<highlight>a", "0F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ResetColours();
    Say(c.text);
    EXPECT_EQ(Attrs(1, 1, 1), c.attributes);
  }

  StartPc(false);
  LoadColourMap();
  for (int i = 0; i < kColourCount; ++i) EXPECT_EQ(ColourMap[i], i);
}

TEST_F(MarkupTest, SetColoursSetsTheNormalPairAndLeavesBlink) {
  S().blink = 0x80;
  SetColours(14, 4);
  EXPECT_EQ(S().foreground, 14);
  EXPECT_EQ(S().normalForeground, 14);
  EXPECT_EQ(S().background, 4);
  EXPECT_EQ(S().normalBackground, 4);
  EXPECT_EQ(S().blink, 0x80);
  // Only the low byte of each argument is used: 109h gives 9 and 201h gives 1.
  SetColours(0x109, 0x201);
  EXPECT_EQ(S().foreground, 9) << "low bytes only";
  EXPECT_EQ(S().background, 1);

  StartPc(true);
  SetColours(9, 1);
  // Only the foreground goes through the monochrome map: 9 becomes 15, while background 1 is kept.
  EXPECT_EQ(S().foreground, 15);
  EXPECT_EQ(S().background, 1);
}

TEST_F(MarkupTest, ReverseOnGreyBlackSwapsAndIsRemembered) {
  SetColours(7, 0);
  Say("<reverse>x");
  // On grey over black, reverse swaps the pair, giving 70, and sets reverseActive; the normal
  // background stays 0.
  EXPECT_EQ(Attrs(1, 1, 1), "70");
  EXPECT_EQ(reverseActive, 1);
  EXPECT_EQ(S().normalBackground, 0);

  // While reverse is active, each message turns a grey foreground black.
  S().foreground = 7;
  S().background = 1;
  SayText("y");
  // Foreground 7 over background 1 is drawn as 10 because reverse is still active.
  EXPECT_EQ(Attrs(1, 2, 2), "10");

  ResetColours();
  EXPECT_EQ(reverseActive, 0);
  EXPECT_EQ(S().blink, 0);
}

TEST_F(MarkupTest, ReverseOnOtherColoursOnlyChangesTheBackground) {
  SetColours(14, 4);
  Say("<reverse>x");
  // Here reverse only sets background 7 under yellow, giving 7E, and reverseActive stays 0;
  // <normal> then brings back 4E.
  EXPECT_EQ(Attrs(1, 1, 1), "7E");
  EXPECT_EQ(reverseActive, 0);
  EXPECT_EQ(S().normalBackground, 4);
  Say("<normal>n");
  EXPECT_EQ(Attrs(1, 1, 1), "4E");
}

TEST_F(MarkupTest, BlinkStaysUntilNormalOrReset) {
  Say("<blink>a");
  SetColours(2, 0);
  SayText("b");
  // The blink bit from the first text survives SetColours, so green on black shows as 82; only
  // ResetColours clears it.
  EXPECT_EQ(Attrs(1, 1, 2), "87 82");
  ResetColours();
  SayText("c");
  EXPECT_EQ(Attrs(1, 3, 3), "02");
}

TEST_F(MarkupTest, TagNamesLongerThanTheTableNeverOverrun) {
  std::string text = "<";
  text += std::string(150, 'q');
  text += ">";
  Say(text.c_str());
  // The text is cut at 127 characters by expansion and printed as text.
  EXPECT_EQ(Text(1, 1, 3), "<qq");
  // The 127 characters kept after expansion fill the 80 columns of row 1 and 47 columns of row 2,
  // leaving the cursor at row 2, column 48.
  EXPECT_EQ(S().row, 2);
  EXPECT_EQ(S().column, 48);
}

TEST_F(MarkupTest, PrintPlainInDirectModeUsesCurrentColoursAndMovesOn) {
  SetColours(14, 4);
  Locate(5, 25);
  PrintPlain("~<red>");
  EXPECT_EQ(Text(25, 5, 10), "~<red>") << "no expansion, no tags";
  EXPECT_EQ(Attrs(25, 5, 5), "4E");
  PrintPlain("\r\n");
  // Printing a line break on row 25 scrolls the screen up, so the text moves to row 24 and the
  // cursor stays on row 25.
  EXPECT_EQ(S().row, 25) << "the last row scrolled";
  EXPECT_EQ(S().column, 1);
  EXPECT_EQ(Text(24, 5, 10), "~<red>");
}

TEST_F(MarkupTest, PrintPlainInBiosModeMovesOnlyTheHardwareCursor) {
  UseBiosOutput();
  SetColours(14, 4);
  Locate(5, 10);
  PrintPlain("ab\r\n");
  EXPECT_EQ(Text(10, 5, 6), "ab");
  // In BIOS mode the cells keep their attribute 07, and the state's row and column stay at 10 and
  // 5.
  EXPECT_EQ(Attrs(10, 5, 6), "07 07") << "the cells keep their attributes";
  EXPECT_EQ(S().row, 10);
  EXPECT_EQ(S().column, 5);
  // The hardware cursor counts from 0: row 10 is screen row 11, one below the printed line, and
  // column 0 is the first column.
  EXPECT_EQ(bios::ReadCursor().row, 10);
  EXPECT_EQ(bios::ReadCursor().column, 0);
}

TEST_F(MarkupTest, BellThroughPrintPlainRings) {
  PrintPlain("\a");
  EXPECT_EQ(bios::BellCount(), 1u);
}

}  // namespace
}  // namespace glimo::test
