/*
 * Tests PopUpMenu, which draws a framed list with a title and a shadow over the screen and moves a
 * highlight bar by keys, hot letters and mouse. It returns the chosen item's number counted from
 * 1, or 0 when closed with no choice. Each test paints a screen where every cell differs from its
 * neighbours, and queues its keys before opening the menu. The queue's onRead hook takes a copy of
 * the screen while the menu waits for a key, and the tests write that copy back to read it with
 * the usual screen helpers. Afterwards the cells, cursor, colours, output mode and mouse reporting
 * must be as the caller left them.
 */
#include "screen/menu.h"

#include <functional>
#include <vector>

#include "pc/video.h"
#include "screen/regions.h"
#include "screen_fixture.h"

namespace glimo::test {
namespace {

// Five items in a window 20 wide with its frame's top-left corner at row 5,
// column 10: items on rows 6 to 10, columns 11 to 28 inside the frame, the
// shadow on columns 30 and 31 and on row 12.
const MenuItem kFruit[] = {
    {"Apple", 'a'}, {"Banana", 'b'}, {"Cherry", 'c'}, {"Date", 't'}, {"Elder", 'e'},
};
constexpr int16_t kFruitCount = 5;
constexpr uint16_t kTop = 5;
constexpr uint16_t kLeft = 10;
// The width counts the frame: 20 columns from column 10 end at 29, leaving the 18 inner columns 11
// to 28.
constexpr uint16_t kWidth = 20;

constexpr uint8_t kItem = 0x70;    // black on light grey
constexpr uint8_t kHot = 0x7F;     // white on light grey
constexpr uint8_t kBar = 0x20;     // black on green
constexpr uint8_t kShadow = 0x08;  // dark grey on black

class MenuTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The style is set before each test and again after StartPc in the monochrome test.
    SetWindowStyle(7, 0, 15, 0, 0, 7, 7, 0, 0, 0, 2, 1);
    PaintBusyScreen();
  }

  // Every cell different from its neighbours, so that a cell put back in
  // the wrong place shows.
  static void PaintBusyScreen() {
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        // The high byte is the attribute and the low byte the character. For row 1, column 1 this
        // gives attribute 8 and character 21h + 81, and taking the remainder by 7Fh keeps bit 7 of
        // the attribute clear.
        const auto word = static_cast<uint16_t>(((row * 7 + column) % 0x7F) << 8 |
                                                (0x21 + (row * 80 + column) % 90));
        bios::WriteVideoWord(CellOffset(static_cast<uint16_t>(row), static_cast<uint16_t>(column)),
                             word);
      }
    }
  }

  static std::vector<uint16_t> Cells() {
    // All 25 rows of 80 two-byte cells, copied so that the menu's later drawing cannot change the
    // copy.
    return {bios::ScreenCells(), bios::ScreenCells() + 25 * 80};
  }

  int16_t Fruit(int16_t start = 1, uint16_t height = 5) {
    return PopUpMenu(kFruit, kFruitCount, start, " Fruit ", height, kWidth, kLeft, kTop);
  }

  // The screen as the menu shows it while it waits for its first key.
  std::vector<uint16_t> OpenLook(const std::function<int16_t()>& open) {
    std::vector<uint16_t> shown;
    keys.onRead = [&] {
      // Only the first read is kept, which is the look before any key has been handled.
      if (shown.empty()) shown = Cells();
    };
    keys.Push({dos::kKeyEscape});
    open();
    keys.onRead = nullptr;
    return shown;
  }
};

struct KeyCase {
  const char* name;
  std::function<void(KeyQueue&)> keys;
  int16_t chosen;
  // The item the bar starts on, counted from 1; cases that omit it start on the first item.
  int16_t start = 1;
};

TEST_F(MenuTest, KeysAndMouseChooseOrCloseAndTheScreenComesBackWhole) {
  using dos::MouseAction;
  // Clicks use screen rows and columns counted from 1, and items sit on rows 6 to 10. A click on
  // row 8 is item 3, and column 28 is still inside the item. Row 12 is the shadow, outside the
  // frame. In "other keys do nothing", d is not Date's hot letter, t is.
  const std::vector<KeyCase> cases = {
      {"Enter takes the bar's item", [](KeyQueue& k) { k.Push({dos::kKeyEnter}); }, 1},
      {"the bar starts where asked", [](KeyQueue& k) { k.Push({dos::kKeyEnter}); }, 4, 4},
      {"Down twice",
       [](KeyQueue& k) {
         k.Push({dos::kKeyDown, dos::kKeyDown, dos::kKeyEnter});
       },
       3},
      {"Up stops at the first item",
       [](KeyQueue& k) {
         k.Push({dos::kKeyUp, dos::kKeyUp, dos::kKeyEnter});
       },
       1, 2},
      {"Down stops at the last item",
       [](KeyQueue& k) {
         for (int i = 0; i < 9; ++i) k.Push({dos::kKeyDown});
         k.Push({dos::kKeyEnter});
       },
       5},
      {"Tab wraps from the last to the first",
       [](KeyQueue& k) {
         k.Push({dos::kKeyTab, dos::kKeyEnter});
       },
       1, 5},
      {"Tab moves on",
       [](KeyQueue& k) {
         k.Push({dos::kKeyTab, dos::kKeyEnter});
       },
       3, 2},
      {"Shift-Tab wraps from the first to the last",
       [](KeyQueue& k) {
         k.Push({dos::kKeyShiftTab, dos::kKeyEnter});
       },
       5},
      {"End, then Home",
       [](KeyQueue& k) {
         k.Push({dos::kKeyEnd, dos::kKeyHome, dos::kKeyDown, dos::kKeyEnter});
       },
       2},
      {"a hot letter chooses at once", [](KeyQueue& k) { k.Type("c"); }, 3},
      {"a hot letter in upper case", [](KeyQueue& k) { k.Type("E"); }, 5},
      {"a hot letter inside the text", [](KeyQueue& k) { k.Type("T"); }, 4},
      {"other keys do nothing",
       [](KeyQueue& k) {
         k.Type("zd1 ");
         k.Push({dos::kKeyLeft, dos::kKeyF1 + 0x100, dos::kKeyDelete, dos::kKeyEnter});
       },
       2, 2},
      {"Escape closes with no choice",
       [](KeyQueue& k) {
         k.Push({dos::kKeyDown, dos::kKeyEscape});
       },
       0},
      {"a click on an item's text", [](KeyQueue& k) { k.Mouse(MouseAction::kClick, 8, 14); }, 3},
      {"a click on an item's blank end", [](KeyQueue& k) { k.Mouse(MouseAction::kClick, 10, 28); },
       5},
      {"a click on the frame does nothing",
       [](KeyQueue& k) {
         k.Mouse(MouseAction::kClick, 5, 15);
         k.Mouse(MouseAction::kClick, 7, 29);
         k.Push({dos::kKeyEnter});
       },
       1},
      {"a click outside closes", [](KeyQueue& k) { k.Mouse(MouseAction::kClick, 20, 60); }, 0},
      {"a click on the shadow closes", [](KeyQueue& k) { k.Mouse(MouseAction::kClick, 12, 20); },
       0},
      {"the wheel moves the bar and stops at the ends",
       [](KeyQueue& k) {
         k.Mouse(MouseAction::kWheelUp);
         k.Mouse(MouseAction::kWheelDown);
         k.Mouse(MouseAction::kWheelDown);
         k.Push({dos::kKeyEnter});
       },
       3},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    UseBiosOutput();
    SetColours(14, 4);
    bios::SetCursorPosition(17, 38);
    const uint16_t shape = bios::ReadCursor().shape;
    const ScreenState before = S();
    const std::vector<uint16_t> cells = Cells();
    // The keys are queued before the menu opens, since it reads them without waiting.
    c.keys(keys);

    EXPECT_EQ(Fruit(c.start), c.chosen);

    EXPECT_EQ(keys.Pending(), 0u) << "the menu took every key it was given, and no more";
    // Dump shows the screen when the restored cells differ from the copy taken before.
    EXPECT_TRUE(Cells() == cells) << Dump();
    const bios::CursorInfo cursor = bios::ReadCursor();
    EXPECT_EQ(cursor.row, 17);
    EXPECT_EQ(cursor.column, 38);
    EXPECT_EQ(cursor.shape, shape);
    EXPECT_FALSE(bios::CursorHidden());
    EXPECT_EQ(S().putChar, before.putChar) << "the output mode is the caller's";
    EXPECT_EQ(S().row, before.row);
    EXPECT_EQ(S().column, before.column);
    EXPECT_EQ(S().foreground, 14);
    EXPECT_EQ(S().background, 4);
    EXPECT_FALSE(dos::MouseReporting());
    EXPECT_FALSE(keys.mouseReported);
    // Escape closes the menu, but escapeFlag must stay 0 because it belongs to the line editor.
    EXPECT_EQ(escapeFlag, 0) << "Escape in the menu is no Escape of a field";
  }
}

TEST_F(MenuTest, DrawsTheInstallersLookWithHiddenCursorAndMouseOn) {
  bool hiddenWhileOpen = false;
  bool mouseWhileOpen = false;
  std::vector<uint16_t> open;
  // This hook keeps the state at the last read. Escape is the only key, so that is the open menu
  // as first drawn.
  keys.onRead = [&] {
    hiddenWhileOpen = bios::CursorHidden();
    mouseWhileOpen = keys.mouseReported;
    open = Cells();
  };
  const std::vector<uint16_t> cells = Cells();
  keys.Push({dos::kKeyEscape});
  EXPECT_EQ(Fruit(2), 0);
  keys.onRead = nullptr;
  EXPECT_TRUE(hiddenWhileOpen);
  EXPECT_TRUE(mouseWhileOpen);
  // Look at the open menu through the screen helpers: put its cells up.
  for (int i = 0; i < 25 * 80; ++i) bios::WriteVideoWord(static_cast<uint32_t>(i * 2), open[i]);

  // 20 cells: a corner, six frame cells, the 7-character title " Fruit ", six frame cells and a
  // corner, so the title sits in the middle.
  EXPECT_EQ(Text(5, 10, 29), "\xC9\xCD\xCD\xCD\xCD\xCD Fruit \xCD\xCD\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(Attrs(5, 10, 29), Same(kItem, 20));
  EXPECT_EQ(Text(6, 10, 29), "\xBA Apple            \xBA");
  // From column 11: a leading blank as an item (70), the hot letter A (7F), then 16 item cells.
  EXPECT_EQ(Attrs(6, 11, 28), "70 7F " + Same(kItem, 16));
  EXPECT_EQ(Text(7, 11, 28), " Banana           ");
  EXPECT_EQ(Attrs(7, 11, 28), Same(kBar, 18)) << "the bar's hot letter is black on green too";
  EXPECT_EQ(Text(9, 12, 15), "Date");
  // Date's hot letter t is its third letter, so the highlight falls on column 14.
  EXPECT_EQ(Attrs(9, 12, 15), "70 70 7F 70") << "the first letter that matches is the hot one";
  EXPECT_EQ(Text(11, 10, 29), "\xC8" + std::string(18, '\xCD') + "\xBC");
  // The shadow lies two columns right of the frame and one row below it: columns 30 and 31 on rows
  // 6 to 11, and row 12 from column 12 to 31.
  for (int row = 6; row <= 11; ++row) EXPECT_EQ(Attrs(row, 30, 31), Same(kShadow, 2)) << row;
  EXPECT_EQ(Attrs(12, 12, 31), Same(kShadow, 20));
  // Index 4 * 80 + 29 is row 5, column 30; the cell there and the one in column 31 are untouched.
  EXPECT_EQ(open[4 * 80 + 29], cells[4 * 80 + 29]) << "the top row casts no shadow";
  EXPECT_EQ(open[4 * 80 + 30], cells[4 * 80 + 30]);
}

TEST_F(MenuTest, ALongListScrollsUnderTheBarWithArrowsOnTheFrame) {
  const MenuItem items[] = {{"one", '1'},  {"two", '2'}, {"three", '3'}, {"four", '4'},
                            {"five", '5'}, {"six", '6'}, {"seven", '7'}, {"eight", '8'},
                            {"nine", '9'}, {"ten", '0'}};
  // 10 items, starting on item 1, with no title, 3 rows in view, 12 columns wide, at column 1, row
  // 1.
  const auto open = [&] { return PopUpMenu(items, 10, 1, nullptr, 3, 12, 1, 1); };
  // Opened at the end: items 8 to 10 in view, more above.
  std::vector<uint16_t> shown;
  // Every read replaces the copy, so it ends up showing the screen as it was when Enter was read.
  keys.onRead = [&] { shown = Cells(); };
  keys.Push({dos::kKeyEnd, dos::kKeyEnter});
  EXPECT_EQ(open(), 10);
  for (int i = 0; i < 25 * 80; ++i) bios::WriteVideoWord(static_cast<uint32_t>(i * 2), shown[i]);
  EXPECT_EQ(Text(1, 1, 12), "\xC9" + std::string(10, '\xCD') + "\xBB") << "no title";
  // With items 8 to 10 in view, the right frame cell on the first item row holds a different
  // character from the plain frame, marking more items above.
  EXPECT_EQ(Text(2, 1, 12), "\xBA eight    \x18");
  EXPECT_EQ(Text(3, 1, 12), "\xBA nine     \xBA");
  EXPECT_EQ(Text(4, 1, 12), "\xBA ten      \xBA");
  EXPECT_EQ(Attrs(4, 2, 11), Same(kBar, 10));

  // The screen is painted afresh so that the second opening starts from the same cells.
  PaintBusyScreen();
  keys.Push({dos::kKeyEnd, dos::kKeyUp, dos::kKeyUp, dos::kKeyUp, dos::kKeyEnter});
  // Trace: End puts the bar on item 10, and three Ups bring it to item 7, so the view moves up to
  // items 7 to 9, with markers at both ends.
  EXPECT_EQ(open(), 7) << "the list follows the bar up";
  for (int i = 0; i < 25 * 80; ++i) bios::WriteVideoWord(static_cast<uint32_t>(i * 2), shown[i]);
  EXPECT_EQ(Text(2, 1, 12), "\xBA seven    \x18");
  EXPECT_EQ(Text(4, 1, 12), "\xBA nine     \x19");
  keys.onRead = nullptr;
}

TEST_F(MenuTest, TheBarStandsOutOnAMonochromeAdapter) {
  StartPc(true);
  SetWindowStyle(7, 0, 15, 0, 0, 7, 7, 0, 0, 0, 2, 1);
  const std::vector<uint16_t> open = OpenLook([&] { return Fruit(); });
  const auto attribute = [&](int row, int column) {
    return open[(row - 1) * 80 + column - 1] >> 8;
  };
  // The bar starts on item 1 at row 6 and shows normal video 07. Banana on row 7 is reverse (70),
  // and its hot letter b in column 12 is 7F.
  EXPECT_EQ(attribute(6, 13), 0x07) << "the bar: normal video among reverse items";
  EXPECT_EQ(attribute(7, 13), 0x70);
  EXPECT_EQ(attribute(7, 12), 0x7F);
}

TEST_F(MenuTest, NothingToChooseFromOpensNothing) {
  const std::vector<uint16_t> cells = Cells();
  EXPECT_EQ(PopUpMenu(kFruit, 0, 1, nullptr, 5, kWidth, kLeft, kTop), 0);
  // A count of 0 or a null item list returns 0 at once, and the screen stays unchanged.
  EXPECT_EQ(PopUpMenu(nullptr, 3, 1, nullptr, 5, kWidth, kLeft, kTop), 0);
  EXPECT_TRUE(Cells() == cells);
}

}  // namespace
}  // namespace glimo::test
