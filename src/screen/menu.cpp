#include "screen/menu.h"

#include <algorithm>
#include <cstring>

#include "pc/keyboard.h"
#include "pc/video.h"
#include "screen/regions.h"
#include "screen/screen_state.h"
#include "screen/windows.h"

namespace glimo {
namespace {

constexpr uint8_t kMonochromeMode = 7;
constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kScanShiftTab = 0x0F;
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kScanDown = 0x50;
constexpr uint8_t kScanHome = 0x47;
constexpr uint8_t kScanEnd = 0x4F;
constexpr uint8_t kMoreAbove = 0x18;  // ↑
constexpr uint8_t kMoreBelow = 0x19;  // ↓

// The open menu: its items, its place, the bar and the first item shown.
struct MenuView {
  const MenuItem* items;
  int count;
  int shown;  // item rows in the window
  int width;
  int column;
  int row;
  int bar = 0;  // from 0
  int top = 0;  // from 0
};

// The colours of one kind of cell.
struct MenuLook {
  uint8_t text;
  uint8_t hot;
};

bool Monochrome() {
  return Screen().videoMode == kMonochromeMode;
}

// The monochrome adapter shows black, light grey and white, and a light
// grey background as reverse video; colours fold into those, and a
// foreground that would vanish into its background takes the other one.
uint8_t MonochromeAttribute(uint8_t foreground, uint8_t background) {
  const uint8_t back = background == 0 ? 0 : 7;
  uint8_t fore = foreground == 0 ? 0 : foreground >= 9 ? 15 : 7;
  if (fore == back) fore = back == 0 ? 7 : 0;
  return static_cast<uint8_t>(back << 4 | fore);
}

uint8_t Attribute(int foregroundSetting, int backgroundSetting) {
  const uint8_t foreground = menuSettings[foregroundSetting] & 0x0F;
  const uint8_t background = menuSettings[backgroundSetting] & 0x0F;
  if (Monochrome()) return MonochromeAttribute(foreground, background);
  return static_cast<uint8_t>(background << 4 | foreground);
}

MenuLook ItemLook() {
  return {Attribute(kMenuText, kMenuBackground), Attribute(kMenuHotLetter, kMenuBackground)};
}

// Folded colours could make the bar look like the other items; on the
// monochrome adapter it is the items' look turned round.
MenuLook BarLook() {
  if (Monochrome()) {
    const uint8_t item = ItemLook().text;
    const auto turned = static_cast<uint8_t>((item & 0x07) << 4 | (item >> 4 & 0x07));
    return {turned, turned};
  }
  return {Attribute(kMenuBarText, kMenuBarBackground),
          Attribute(kMenuBarHotLetter, kMenuBarBackground)};
}

void StoreCell(int row, int column, uint8_t attribute, uint8_t character) {
  const uint32_t offset = CellOffset(static_cast<uint16_t>(row), static_cast<uint16_t>(column));
  const auto word = static_cast<uint16_t>(attribute << 8 | character);
  if (Screen().snowCheck == 1) {
    SnowFreeStore(offset, word);
  } else {
    bios::WriteVideoWord(offset, word);
  }
}

uint8_t Upper(uint8_t character) {
  return (character >= 'a' && character <= 'z') ? static_cast<uint8_t>(character - 32) : character;
}

// One item row between the frame's sides: a blank, the text cut or padded to
// the inner width, a blank.
void DrawItem(const MenuView& view, int index) {
  const MenuItem& item = view.items[index];
  const MenuLook look = index == view.bar ? BarLook() : ItemLook();
  const int row = view.row + 1 + (index - view.top);
  const int inner = view.width - 4;
  const size_t length = item.text == nullptr ? 0 : std::strlen(item.text);
  const uint8_t hot = Upper(static_cast<uint8_t>(item.hotLetter));
  bool hotShown = hot == 0;
  StoreCell(row, view.column + 1, look.text, ' ');
  for (int i = 0; i < inner; ++i) {
    const auto character =
        static_cast<size_t>(i) < length ? static_cast<uint8_t>(item.text[i]) : uint8_t{' '};
    const bool isHot = !hotShown && static_cast<size_t>(i) < length && Upper(character) == hot;
    hotShown = hotShown || isHot;
    StoreCell(row, view.column + 2 + i, isHot ? look.hot : look.text, character);
  }
  StoreCell(row, view.column + view.width - 2, look.text, ' ');
}

// The items in view, and arrows on the right side of the frame where the
// list goes on above or below.
void DrawItems(const MenuView& view) {
  for (int i = 0; i < view.shown; ++i) DrawItem(view, view.top + i);
  const uint8_t frame = Attribute(kMenuFrame, kMenuFrameBackground);
  const uint8_t side = menuSettings[kMenuFrameStyle] == 1 ? SingleFrame[5] : DoubleFrame[5];
  const int right = view.column + view.width - 1;
  StoreCell(view.row + 1, right, frame, view.top > 0 ? kMoreAbove : side);
  StoreCell(view.row + view.shown, right, frame,
            view.top + view.shown < view.count ? kMoreBelow : side);
}

void DrawTitle(const MenuView& view, const char* title) {
  if (title == nullptr) return;
  const int length = std::min(static_cast<int>(std::strlen(title)), view.width - 4);
  if (length <= 0) return;
  const uint8_t look = Attribute(kMenuTitle, kMenuTitleBackground);
  const int from = view.column + (view.width - length) / 2;
  for (int i = 0; i < length; ++i) {
    StoreCell(view.row, from + i, look, static_cast<uint8_t>(title[i]));
  }
}

void MoveBar(MenuView& view, int to) {
  view.bar = std::clamp(to, 0, view.count - 1);
  if (view.bar < view.top) view.top = view.bar;
  if (view.bar >= view.top + view.shown) view.top = view.bar - view.shown + 1;
}

void WrapBar(MenuView& view, int step) {
  MoveBar(view, (view.bar + step + view.count) % view.count);
}

// What a key or a mouse event did: nothing yet, a choice, or closing.
enum class Outcome { kOpen, kChosen, kClosed };

Outcome HotLetter(MenuView& view, uint8_t key) {
  const uint8_t wanted = Upper(key);
  for (int i = 0; i < view.count; ++i) {
    if (view.items[i].hotLetter != 0 &&
        Upper(static_cast<uint8_t>(view.items[i].hotLetter)) == wanted) {
      MoveBar(view, i);
      return Outcome::kChosen;
    }
  }
  return Outcome::kOpen;
}

// A click on an item chooses it; one on the frame does nothing; one
// anywhere else, the shadow included, closes the menu.
Outcome Mouse(MenuView& view) {
  const dos::MouseEvent event = dos::LastMouseEvent();
  switch (event.action) {
    case dos::MouseAction::kWheelUp:
      MoveBar(view, view.bar - 1);
      return Outcome::kOpen;
    case dos::MouseAction::kWheelDown:
      MoveBar(view, view.bar + 1);
      return Outcome::kOpen;
    case dos::MouseAction::kClick:
      break;
    default:
      return Outcome::kOpen;
  }
  const int row = event.row;
  const int column = event.column;
  const bool inWindow = row >= view.row && row < view.row + view.shown + 2 &&
                        column >= view.column && column < view.column + view.width;
  if (!inWindow) return Outcome::kClosed;
  const bool onItem = row > view.row && row <= view.row + view.shown && column > view.column &&
                      column < view.column + view.width - 1;
  if (!onItem) return Outcome::kOpen;
  MoveBar(view, view.top + (row - view.row - 1));
  return Outcome::kChosen;
}

Outcome ExtendedKey(MenuView& view, uint8_t scan) {
  switch (scan) {
    case kScanUp:
      MoveBar(view, view.bar - 1);
      break;
    case kScanDown:
      MoveBar(view, view.bar + 1);
      break;
    case kScanHome:
      MoveBar(view, 0);
      break;
    case kScanEnd:
      MoveBar(view, view.count - 1);
      break;
    case kScanShiftTab:
      WrapBar(view, -1);
      break;
    case dos::kMouseScanCode:
      return Mouse(view);
    default:
      break;
  }
  return Outcome::kOpen;
}

Outcome Key(MenuView& view) {
  const uint8_t key = dos::ConsoleInputNoEcho();
  switch (key) {
    case 0:
      return ExtendedKey(view, dos::ConsoleInputNoEcho());
    case kEnter:
      return Outcome::kChosen;
    case kEscape:
      return Outcome::kClosed;
    case kTab:
      WrapBar(view, 1);
      return Outcome::kOpen;
    default:
      return HotLetter(view, key);
  }
}

}  // namespace

int16_t PopUpMenu(const MenuItem* items, int16_t count, int16_t start, const char* title,
                  uint16_t height, uint16_t width, uint16_t column, uint16_t row) {
  if (items == nullptr || count <= 0 || height < 1 || width < 5) return 0;
  MenuView view{items, count, std::min<int>(count, height), width, column, row};
  MoveBar(view, start - 1);

  // Everything the menu changes, to be given back as it was.
  const ScreenState before = Screen();
  const bios::CursorInfo cursor = bios::ReadCursor();
  const bool mouseBefore = dos::MouseReporting();
  const auto windowHeight = static_cast<uint16_t>(view.shown + 2);
  const uint16_t shadowRows = shadowOn != 0 ? 1 : 0;
  const uint16_t shadowColumns = shadowOn != 0 ? 2 : 0;
  const uint16_t saved = SaveRegion(static_cast<uint16_t>(windowHeight + shadowRows),
                                    static_cast<uint16_t>(width + shadowColumns), column, row);

  HideCursor();
  UseDirectOutput();
  DrawWindow(menuSettings[kMenuFrameStyle], menuSettings[kMenuFrame],
             menuSettings[kMenuFrameBackground], windowHeight, width, column, row);
  DrawTitle(view, title);
  dos::SetMouseReporting(true);
  Outcome outcome = Outcome::kOpen;
  while (outcome == Outcome::kOpen) {
    DrawItems(view);
    outcome = Key(view);
  }
  dos::SetMouseReporting(mouseBefore);

  RestoreRegion(static_cast<uint16_t>(windowHeight + shadowRows),
                static_cast<uint16_t>(width + shadowColumns), column, row, saved);
  if (before.cursorHidden != 1) ShowCursor();
  Screen() = before;
  bios::SetCursorPosition(cursor.row, cursor.column);
  return outcome == Outcome::kChosen ? static_cast<int16_t>(view.bar + 1) : 0;
}

}  // namespace glimo
