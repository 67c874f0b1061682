// How the program ends. DOS function 4Ch never returns; on the host it
// unwinds to main as a ProgramExit, so that the terminal is given back and
// tests can see the exit code without losing their process.
#pragma once

#include <string_view>

namespace glimo::dos {

struct ProgramExit {
  int code;
};

// Function 4Ch: terminate with return code.
[[noreturn]] void TerminateProcess(int code);

// Function 09h: display string. DOS puts it on the screen at the cursor; on
// the host it goes to standard output, past the terminal front end. The
// front end may take it over while it owns the terminal, to write it once
// the terminal is given back.
void DisplayString(std::string_view text);
using DisplayStringSink = void (*)(std::string_view text);
void SetDisplayStringSink(DisplayStringSink sink);  // nullptr: standard output

}  // namespace glimo::dos
