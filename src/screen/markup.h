// Colours, colour tags and printing: SayText expands a message and prints it
// through the installed output mode, while tags such as <yellow> or
// <bright red> change the colours on the way.
#pragma once

#include <cstdint>

namespace glimo {

inline constexpr int kColourCount = 16;

// The colour a tag uses for each colour number; on a monochrome adapter the
// colours fold into what it can show (black, light grey, white).
extern uint8_t ColourMap[kColourCount];
// 1 after the reverse tag turned light grey on black into black on light
// grey, until ResetColours.
extern uint8_t reverseActive;

void SayText(const char* text);
// Sets the current and the normal colours (low bytes used).
void SetColours(uint16_t foreground, uint16_t background);
void ResetColours();
void LoadColourMap();
// Hands each character to the installed teletype routine: no expansion, no
// tags.
void PrintPlain(const char* text);

// Back to the values at load, for a fresh machine state.
void ResetMarkupState();

}  // namespace glimo
