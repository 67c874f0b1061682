/*
 * Ends the program by throwing ProgramExit, and sends display text to the installed sink or, with
 * none, to standard output.
 */
#include "process/exit.h"

#include <cstdio>

namespace glimo::dos {
namespace {
DisplayStringSink displaySink = nullptr;
}

void TerminateProcess(int code) {
  throw ProgramExit{code};
}

void DisplayString(std::string_view text) {
  if (displaySink != nullptr) {
    displaySink(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void SetDisplayStringSink(DisplayStringSink sink) {
  displaySink = sink;
}

}  // namespace glimo::dos
