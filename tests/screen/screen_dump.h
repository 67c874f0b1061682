// Reading the PC screen model back as text and attributes, so that tests
// can state cell by cell what the screen must show. Rows and columns count
// from 1, as the screen layer's do.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/video.h"

namespace glimo::test {

inline uint16_t CellAt(int row, int column) {
  return bios::ScreenCells()[(row - 1) * bios::kScreenColumns + (column - 1)];
}
inline uint8_t CharAt(int row, int column) {
  return CellAt(row, column) & 0xFF;
}
inline uint8_t AttrAt(int row, int column) {
  return CellAt(row, column) >> 8;
}

// The characters of one row from column `from` to `to`, as stored.
inline std::string Text(int row, int from = 1, int to = bios::kScreenColumns) {
  std::string text;
  for (int column = from; column <= to; ++column) text += static_cast<char>(CharAt(row, column));
  return text;
}

// The attributes of one row from `from` to `to` as hex pairs: "70 70 08".
inline std::string Attrs(int row, int from, int to) {
  std::string text;
  for (int column = from; column <= to; ++column) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X", AttrAt(row, column));
    if (!text.empty()) text += ' ';
    text += pair;
  }
  return text;
}

// `count` copies of one attribute in the form Attrs gives.
inline std::string Same(uint8_t attribute, int count) {
  std::string text;
  char pair[4];
  std::snprintf(pair, sizeof pair, "%02X", attribute);
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += pair;
  }
  return text;
}

// The whole screen with trailing blanks dropped, for failure messages.
inline std::string Dump() {
  std::string dump;
  for (int row = 1; row <= bios::kScreenRows; ++row) {
    std::string line = Text(row);
    line.erase(line.find_last_not_of(' ') + 1);
    char label[8];
    std::snprintf(label, sizeof label, "%2d|", row);
    dump += label + line + "\n";
  }
  return dump;
}

}  // namespace glimo::test
