/*
 * Renders the emulated screen as text, a header line then glyph rows and attribute rows, and
 * appends each rendering to a log file. ScreenLog::Open creates the log, and each Append formats
 * one snapshot numbered by the count in snapshots_ and writes it out.
 */
#include "terminal/screen_log.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "pc/cp437.h"
#include "pc/video.h"

namespace glimo::host {

std::string FormatScreenSnapshot(int number, std::string_view reason) {
  constexpr char kHex[] = "0123456789ABCDEF";
  const bios::CursorInfo cursor = bios::ReadCursor();
  std::string text = "== screen " + std::to_string(number) + " cursor " +
                     std::to_string(cursor.row + 1) + "," + std::to_string(cursor.column + 1) +
                     (bios::CursorHidden() ? " hidden" : " visible") + " : " + std::string(reason) +
                     " ==\n";
  const uint16_t* cells = bios::ScreenCells();
  for (int row = 0; row < bios::kScreenRows; ++row) {
    for (int column = 0; column < bios::kScreenColumns; ++column) {
      // The low byte of each cell is its character code; the high byte, read below, is its
      // attribute.
      text += Cp437Utf8(static_cast<uint8_t>(cells[row * bios::kScreenColumns + column]));
    }
    text += '\n';
  }
  for (int row = 0; row < bios::kScreenRows; ++row) {
    for (int column = 0; column < bios::kScreenColumns; ++column) {
      const auto attribute = static_cast<uint8_t>(cells[row * bios::kScreenColumns + column] >> 8);
      // High digit first: attribute 0x1F is written as "1F", two characters per cell.
      text += kHex[attribute >> 4];
      text += kHex[attribute & 0x0F];
    }
    text += '\n';
  }
  return text;
}

std::unique_ptr<ScreenLog> ScreenLog::Open(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "a");
  if (file == nullptr) {
    error = "cannot write the screen log " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<ScreenLog>(new ScreenLog(file));
}

ScreenLog::~ScreenLog() {
  std::fclose(file_);
}

void ScreenLog::Append(std::string_view reason) {
  // Pre-increment, so the first snapshot of a run is numbered 1.
  const std::string snapshot = FormatScreenSnapshot(++snapshots_, reason);
  std::fwrite(snapshot.data(), 1, snapshot.size(), file_);
  // Flushed at once: a run that is killed still leaves the screens it showed.
  std::fflush(file_);
}

}  // namespace glimo::host
