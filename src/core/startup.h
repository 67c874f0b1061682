// The program's start-up sequence and its one way out.
#pragma once

#include <cstdint>

namespace glimo {

// Bytes of code, data and stack the program would occupy under DOS; the
// start-up resize keeps this much plus 4096 bytes of its block.
inline constexpr uint32_t kProgramImageBytes = 48 * 1024;

// Runs once at the program's entry: the output position from the hardware
// cursor, the process data, surplus memory back to DOS, the scratch pool,
// then InitVideo and UseBiosOutput.
void StartUp();

// Ends the process with `code`; never returns.
[[noreturn]] void ExitProgram(uint8_t code);

}  // namespace glimo
