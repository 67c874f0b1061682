#include "screen/regions.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "pc/video.h"
#include "process/dos_memory.h"
#include "screen/screen_state.h"

namespace glimo {
namespace {

// The part of a rectangle that lies on the screen. Callers keep their
// rectangles on it, and then this is the whole rectangle; clipping keeps a
// stray one from sizing a block past what a 16-bit size can hold, and from
// copying cells the screen does not have.
struct Region {
  uint32_t rows;
  uint32_t columns;
};

Region OnScreenPart(uint16_t height, uint16_t width, uint16_t column, uint16_t row) {
  const ScreenState& screen = Screen();
  const auto fits = [](uint32_t start, uint32_t count, uint32_t limit) -> uint32_t {
    if (start < 1 || start > limit) return 0;
    return std::min(count, limit - start + 1);
  };
  Region region{fits(row, static_cast<uint8_t>(height), screen.rows),
                fits(column, static_cast<uint8_t>(width), screen.columns)};
  // Even the whole of an oversized screen must fit a block of 16-bit size.
  if (region.columns > 0)
    region.rows = std::min<uint32_t>(region.rows, 0xFFFF / (region.columns * 2));
  return region;
}

uint16_t* BlockWords(uint16_t handle) {
  return reinterpret_cast<uint16_t*>(BlockBytes(handle));
}

}  // namespace

uint16_t SaveRegion(uint16_t height, uint16_t width, uint16_t column, uint16_t row) {
  const Region region = OnScreenPart(height, width, column, row);
  const auto size = static_cast<uint16_t>(region.rows * region.columns * 2);
  const dos::Segment handle = AllocBlock(size);
  if (size == 0) return handle;
  const bool snowy = Screen().snowCheck == 1;
  uint16_t* words = BlockWords(handle);
  for (uint32_t y = 0; y < region.rows; ++y) {
    uint32_t offset = CellOffset(static_cast<uint16_t>(row + y), column);
    for (uint32_t x = 0; x < region.columns; ++x, offset += 2) {
      const uint16_t word = snowy ? SnowFreeLoad(offset) : bios::ReadVideoWord(offset);
      std::memcpy(words++, &word, sizeof word);
    }
  }
  return handle;
}

void RestoreRegion(uint16_t height, uint16_t width, uint16_t column, uint16_t row,
                   uint16_t handle) {
  const Region region = OnScreenPart(height, width, column, row);
  // A block smaller than the rectangle (a caller restoring with other
  // arguments than it saved with) is written back only as far as it goes.
  const uint32_t blockWords = static_cast<uint32_t>(dos::BlockParagraphs(handle)) * 16 / 2;
  uint32_t remaining = std::min(region.rows * region.columns, blockWords);
  const bool snowy = Screen().snowCheck == 1;
  const uint16_t* words = remaining > 0 ? BlockWords(handle) : nullptr;
  for (uint32_t y = 0; y < region.rows && remaining > 0; ++y) {
    uint32_t offset = CellOffset(static_cast<uint16_t>(row + y), column);
    for (uint32_t x = 0; x < region.columns && remaining > 0; ++x, offset += 2, --remaining) {
      uint16_t word;
      std::memcpy(&word, words++, sizeof word);
      if (snowy) {
        SnowFreeStore(offset, word);
      } else {
        bios::WriteVideoWord(offset, word);
      }
    }
  }
  FreeBlock(handle);
}

uint16_t SaveScreen() {
  return SaveRegion(Screen().rows, Screen().columns, 1, 1);
}

void RestoreScreen(uint16_t handle) {
  RestoreRegion(Screen().rows, Screen().columns, 1, 1, handle);
}

}  // namespace glimo
