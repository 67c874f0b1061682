// What the terminal already shows of the PC screen, so that a refresh sends
// only the cells that changed, and when a refresh is due while the program
// works without waiting for keys.
#pragma once

#include <array>
#include <cstdint>

#include "pc/video.h"

namespace glimo::host {

class DisplayBuffer {
 public:
  static constexpr int kCells = bios::kScreenRows * bios::kScreenColumns;

  // Calls draw(row, column, cell) for each cell of `cells` (row by row, from
  // 0) that differs from what was drawn before, and remembers it. Returns how
  // many cells were drawn.
  template <typename Draw>
  int Update(const uint16_t* cells, Draw&& draw) {
    int drawn = 0;
    for (int row = 0; row < bios::kScreenRows; ++row) {
      for (int column = 0; column < bios::kScreenColumns; ++column) {
        const int index = row * bios::kScreenColumns + column;
        if (valid_ && shown_[index] == cells[index]) continue;
        draw(row, column, cells[index]);
        shown_[index] = cells[index];
        ++drawn;
      }
    }
    valid_ = true;
    return drawn;
  }

  // The terminal's contents are unknown (first draw, after a resize or a
  // message): the next update draws every cell.
  void Invalidate() { valid_ = false; }

 private:
  std::array<uint16_t, kCells> shown_{};
  bool valid_ = false;
};

// While the program works, the screen is refreshed once its changes have
// waited kIntervalMs: a screen drawn in one go (well under the interval)
// appears whole at the next key wait, never half-drawn, while a progress box
// during a long extraction still shows within the interval.
class RefreshThrottle {
 public:
  static constexpr int64_t kIntervalMs = 50;

  // A change was made at `nowMs`; true when the pending changes are due.
  bool Changed(int64_t nowMs) {
    if (!pending_) {
      pending_ = true;
      since_ = nowMs;
    }
    return nowMs - since_ >= kIntervalMs;
  }
  // Work goes on at `nowMs`; true when pending changes are due.
  bool Working(int64_t nowMs) const { return pending_ && nowMs - since_ >= kIntervalMs; }
  bool Pending() const { return pending_; }
  void Shown() { pending_ = false; }

 private:
  bool pending_ = false;
  int64_t since_ = 0;
};

}  // namespace glimo::host
