// Reading a screen back as text and attributes, so that tests can state
// cell by cell what it must show: the PC screen model of this process, or
// the snapshots a program wrote to its screen log (--screen-log). Rows and
// columns count from 1, as the screen layer's do.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pc/video.h"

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

// Attributes of columns `from` to `to` as hex pairs: "70 70 08".
inline std::string HexPairs(int from, int to, const std::function<uint8_t(int column)>& attr) {
  std::string text;
  for (int column = from; column <= to; ++column) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X", attr(column));
    if (!text.empty()) text += ' ';
    text += pair;
  }
  return text;
}

// The attributes of one row from `from` to `to` as hex pairs.
inline std::string Attrs(int row, int from, int to) {
  return HexPairs(from, to, [&](int column) { return AttrAt(row, column); });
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

// ---- screen logs ----

// One snapshot: the glyphs (UTF-8, one string a cell) and attribute bytes
// of the 80 x 25 screen, rows and columns counted from 1 in the accessors.
struct Snapshot {
  int number = 0;
  int cursorRow = 0;
  int cursorColumn = 0;
  bool cursorVisible = false;
  std::string reason;
  std::vector<std::vector<std::string>> glyphs;
  std::vector<std::vector<uint8_t>> attributes;

  std::string Text(int row, int from = 1, int to = 80) const {
    std::string text;
    for (int column = from; column <= to; ++column) text += glyphs[row - 1][column - 1];
    return text;
  }
  uint8_t Attr(int row, int column) const { return attributes[row - 1][column - 1]; }
  // "70 70 08", as the screen tests write attributes.
  std::string Attrs(int row, int from, int to) const {
    return HexPairs(from, to, [&](int column) { return Attr(row, column); });
  }
  std::string Dump() const {
    std::string dump;
    for (int row = 1; row <= 25; ++row) {
      char label[8];
      std::snprintf(label, sizeof label, "%2d|", row);
      dump += label + Text(row) + "\n";
    }
    return dump;
  }
};

// `count` copies of a text.
inline std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

inline std::vector<std::string> SplitGlyphs(const std::string& line) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < line.size();) {
    const auto lead = static_cast<unsigned char>(line[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    cells.push_back(line.substr(i, length));
    i += length;
  }
  return cells;
}

// Reads every snapshot of a log; a malformed one fails the calling test.
inline std::vector<Snapshot> ReadScreenLog(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<Snapshot> snapshots;
  for (size_t i = 0; i + 51 <= lines.size(); i += 51) {
    Snapshot s;
    char state[16] = {};
    char reason[16] = {};
    if (std::sscanf(lines[i].c_str(), "== screen %d cursor %d,%d %15s : %15s ==", &s.number,
                    &s.cursorRow, &s.cursorColumn, state, reason) != 5) {
      ADD_FAILURE() << "not a snapshot header: " << lines[i];
      break;
    }
    s.cursorVisible = std::string(state) == "visible";
    s.reason = reason;
    for (size_t row = 0; row < 25; ++row) {
      s.glyphs.push_back(SplitGlyphs(lines[i + 1 + row]));
      EXPECT_EQ(s.glyphs.back().size(), 80u) << "snapshot " << s.number << " row " << row + 1;
      std::vector<uint8_t> attributes;
      const std::string& hex = lines[i + 26 + row];
      for (size_t c = 0; c + 1 < hex.size(); c += 2) {
        attributes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(c, 2), nullptr, 16)));
      }
      EXPECT_EQ(attributes.size(), 80u) << "snapshot " << s.number << " row " << row + 1;
      attributes.resize(80);
      s.glyphs.back().resize(80, " ");
      s.attributes.push_back(attributes);
    }
    snapshots.push_back(std::move(s));
  }
  return snapshots;
}

}  // namespace glimo::test
