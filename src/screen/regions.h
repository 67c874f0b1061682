// Saving a rectangle of the screen into a memory block and writing it back,
// so that a message box can be drawn over a screen and taken away again.
#pragma once

#include <cstdint>

namespace glimo {

// Copies the rectangle's cell words, row after row, into a new memory block
// and returns the block's handle. Only the low bytes of height and width
// count.
uint16_t SaveRegion(uint16_t height, uint16_t width, uint16_t column, uint16_t row);
// Writes a saved rectangle back (same arguments as when it was saved) and
// frees its block.
void RestoreRegion(uint16_t height, uint16_t width, uint16_t column, uint16_t row, uint16_t handle);

uint16_t SaveScreen();
void RestoreScreen(uint16_t handle);

}  // namespace glimo
