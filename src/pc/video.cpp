#include "pc/video.h"

#include <array>
#include <cstddef>

#include "pc/host_events.h"

namespace glimo::bios {
namespace {

constexpr uint8_t kColourTextMode = 3;
constexpr uint8_t kMonochromeMode = 7;
constexpr uint16_t kBlankCell = 0x0720;  // space, light grey on black

// Cursor shapes a BIOS sets with the mode: scan lines 6-7 of the 8-line
// colour cell, 11-12 of the 14-line monochrome cell.
constexpr uint16_t kColourCursorShape = 0x0607;
constexpr uint16_t kMonochromeCursorShape = 0x0B0C;
constexpr uint16_t kCursorHiddenBit = 0x2000;

// What an EGA or VGA answers to function 12h, BL = 10h: feature bits in CH,
// switch settings in CL. Anything but FFFFh tells the caller one is there.
constexpr uint16_t kEgaInformation = 0x0009;

constexpr uint8_t kStatusDisplayBlanked = 0x01;
constexpr uint8_t kStatusVerticalBlanking = 0x08;

// The status port of a plain colour card as the beam sweeps the screen:
// drawing, horizontal blanking, drawing, vertical blanking. Cycling through
// it makes every blanking wait run its loops a few times and then end.
constexpr std::array<uint8_t, 6> kPlainAdapterStatusCycle = {
    kStatusDisplayBlanked,
    0x00,
    0x00,
    kStatusDisplayBlanked,
    kStatusDisplayBlanked | kStatusVerticalBlanking,
    0x00};

constexpr size_t kVideoWords = kVideoMemoryBytes / 2;

struct VideoState {
  std::array<uint16_t, kVideoWords> memory{};
  uint8_t mode = kColourTextMode;
  bool plainColourAdapter = false;
  uint16_t bdaColumns = kScreenColumns;
  uint8_t bdaRowsMinusOne = kScreenRows - 1;
  uint8_t cursorRow = 0;
  uint8_t cursorColumn = 0;
  uint16_t cursorShape = kColourCursorShape;
  uint32_t statusReads = 0;
  size_t statusPhase = 0;
  uint32_t bells = 0;
};

VideoState FreshState(bool monochrome) {
  VideoState state;
  state.memory.fill(kBlankCell);
  state.mode = monochrome ? kMonochromeMode : kColourTextMode;
  state.cursorShape = monochrome ? kMonochromeCursorShape : kColourCursorShape;
  return state;
}

VideoState& Video() {
  static VideoState state = FreshState(false);
  return state;
}

uint8_t ReadByte(uint32_t offset) {
  const uint16_t word = Video().memory[(offset >> 1) % kVideoWords];
  return static_cast<uint8_t>((offset & 1) != 0 ? word >> 8 : word);
}

void WriteByte(uint32_t offset, uint8_t value) {
  uint16_t& word = Video().memory[(offset >> 1) % kVideoWords];
  word = (offset & 1) != 0 ? static_cast<uint16_t>((word & 0x00FF) | (value << 8))
                           : static_cast<uint16_t>((word & 0xFF00) | value);
}

// The BIOS works on the geometry its data area records. Before the EGA the
// row byte was not kept and 25 rows were assumed; the screen layer reads it
// the same way.
uint16_t Columns() {
  return Video().bdaColumns == 0 ? kScreenColumns : Video().bdaColumns;
}
uint16_t Rows() {
  const uint8_t rowsMinusOne = Video().bdaRowsMinusOne;
  return rowsMinusOne <= 20 ? kScreenRows : static_cast<uint16_t>(rowsMinusOne + 1);
}

uint32_t CellAddress(uint16_t row, uint16_t column) {
  return (static_cast<uint32_t>(row) * Columns() + column) * 2;
}

uint16_t& CellAt(uint16_t row, uint16_t column) {
  return Video().memory[(CellAddress(row, column) >> 1) % kVideoWords];
}

void ScrollWindow(uint8_t lines, uint8_t attribute, uint16_t top, uint16_t left, uint16_t bottom,
                  uint16_t right) {
  // Corners beyond the screen are taken as its edge, as the BIOS of the
  // EGA and later does.
  if (bottom >= Rows()) bottom = Rows() - 1;
  if (right >= Columns()) right = Columns() - 1;
  if (top > bottom || left > right) return;
  const uint16_t height = bottom - top + 1;
  if (lines == 0 || lines > height) lines = static_cast<uint8_t>(height > 255 ? 255 : height);
  const auto blank = static_cast<uint16_t>(attribute << 8 | ' ');
  for (uint16_t row = top; row <= bottom; ++row) {
    const uint16_t source = row + lines;
    for (uint16_t column = left; column <= right; ++column) {
      CellAt(row, column) = source <= bottom ? CellAt(source, column) : blank;
    }
  }
  host::NotifyScreenTouched();
}

// The teletype's line feed: down one row, or the whole screen up one line
// when the cursor is on the last row. The new line takes the attribute of
// the cell under the cursor, as the BIOS does.
void LineFeed() {
  VideoState& video = Video();
  if (video.cursorRow + 1 < Rows()) {
    ++video.cursorRow;
    return;
  }
  const auto attribute = static_cast<uint8_t>(CellAt(video.cursorRow, video.cursorColumn) >> 8);
  ScrollWindow(1, attribute, 0, 0, Rows() - 1, Columns() - 1);
}

}  // namespace

void ResetVideo(bool monochrome) {
  Video() = FreshState(monochrome);
  host::NotifyScreenTouched();
}

void SetPlainColourAdapter(bool plain) {
  Video().plainColourAdapter = plain;
  Video().statusPhase = 0;
}

uint8_t GetVideoMode() {
  return Video().mode;
}

uint16_t EgaInformation(uint16_t cx) {
  // Without an EGA or VGA nothing answers the call, and CX comes back as
  // the caller set it.
  return Video().plainColourAdapter || Video().mode == kMonochromeMode ? cx : kEgaInformation;
}

CursorInfo ReadCursor() {
  const VideoState& video = Video();
  return CursorInfo{video.cursorRow, video.cursorColumn, video.cursorShape};
}

void SetCursorPosition(uint8_t row, uint8_t column) {
  Video().cursorRow = row;
  Video().cursorColumn = column;
  host::NotifyScreenTouched();
}

void SetCursorShape(uint16_t shape) {
  Video().cursorShape = shape;
  host::NotifyScreenTouched();
}

void WriteCharAttr(uint8_t character, uint8_t attribute) {
  const VideoState& video = Video();
  CellAt(video.cursorRow, video.cursorColumn) = static_cast<uint16_t>(attribute << 8 | character);
  host::NotifyScreenTouched();
}

void Teletype(uint8_t character) {
  VideoState& video = Video();
  switch (character) {
    case 0x07:
      ++video.bells;
      host::NotifyBell();
      return;
    case 0x08:
      if (video.cursorColumn > 0) --video.cursorColumn;
      break;
    case 0x0D:
      video.cursorColumn = 0;
      break;
    case 0x0A:
      LineFeed();
      break;
    default: {
      uint16_t& cell = CellAt(video.cursorRow, video.cursorColumn);
      cell = static_cast<uint16_t>((cell & 0xFF00) | character);
      if (video.cursorColumn + 1 < Columns()) {
        ++video.cursorColumn;
      } else {
        video.cursorColumn = 0;
        LineFeed();
      }
      break;
    }
  }
  host::NotifyScreenTouched();
}

uint16_t ReadCharAttr() {
  const VideoState& video = Video();
  return CellAt(video.cursorRow, video.cursorColumn);
}

void ScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
              uint8_t right) {
  ScrollWindow(lines, attribute, top, left, bottom, right);
}

uint16_t BdaColumns() {
  return Video().bdaColumns;
}
uint8_t BdaRowsMinusOne() {
  return Video().bdaRowsMinusOne;
}

void SetBdaScreenSize(uint16_t columns, uint8_t rowsMinusOne) {
  Video().bdaColumns = columns;
  Video().bdaRowsMinusOne = rowsMinusOne;
}

uint8_t ReadStatusPort() {
  VideoState& video = Video();
  ++video.statusReads;
  // EGA, VGA and the monochrome adapter show no snow, so nothing waits on
  // them: report the vertical retrace, which ends any wait at once.
  if (!video.plainColourAdapter) return kStatusVerticalBlanking | kStatusDisplayBlanked;
  const uint8_t status = kPlainAdapterStatusCycle[video.statusPhase];
  video.statusPhase = (video.statusPhase + 1) % kPlainAdapterStatusCycle.size();
  return status;
}

uint32_t StatusPortReads() {
  return Video().statusReads;
}

uint16_t ReadVideoWord(uint32_t offset) {
  if ((offset & 1) == 0) return Video().memory[(offset >> 1) % kVideoWords];
  return static_cast<uint16_t>(ReadByte(offset) | ReadByte(offset + 1) << 8);
}

void WriteVideoWord(uint32_t offset, uint16_t word) {
  if ((offset & 1) == 0) {
    Video().memory[(offset >> 1) % kVideoWords] = word;
  } else {
    WriteByte(offset, static_cast<uint8_t>(word));
    WriteByte(offset + 1, static_cast<uint8_t>(word >> 8));
  }
  host::NotifyScreenTouched();
}

const uint16_t* ScreenCells() {
  return Video().memory.data();
}

bool CursorHidden() {
  return (Video().cursorShape & kCursorHiddenBit) != 0;
}

uint32_t BellCount() {
  return Video().bells;
}

}  // namespace glimo::bios

namespace glimo::dos {

void DisplayOutput(uint8_t character) {
  if (character != '\t') {
    bios::Teletype(character);
    return;
  }
  // DOS expands a tab into spaces up to the next multiple of eight columns;
  // the console driver writes them through the BIOS teletype.
  do {
    bios::Teletype(' ');
  } while (bios::ReadCursor().column % 8 != 0);
}

}  // namespace glimo::dos
