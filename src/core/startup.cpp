#include "core/startup.h"

#include "core/memory.h"
#include "pc/video.h"
#include "process/dos_memory.h"
#include "process/exit.h"
#include "screen/screen_state.h"

namespace glimo {
namespace {
dos::Segment pspSegment = 0;
}

void StartUp() {
  // Output continues where DOS left the cursor.
  const bios::CursorInfo cursor = bios::ReadCursor();
  Screen().row = static_cast<uint16_t>(cursor.row + 1);
  Screen().column = static_cast<uint16_t>(cursor.column + 1);

  pspSegment = dos::ProgramSegment();

  // Keep the program's image and 4096 bytes for the prefix; everything else
  // goes back to DOS for the run-time's blocks. A refusal is not examined:
  // later allocations simply fail.
  const auto keep = static_cast<uint16_t>(((kProgramImageBytes & 0xFFFFF) / 16) + 256);
  dos::ResizeMemory(pspSegment, keep);

  // Taking one buffer creates the pool, so that running out of memory for
  // it ends the program before anything is drawn.
  ScratchBuffer(ScratchBuffer(0));

  InitVideo();
  UseBiosOutput();
}

void ExitProgram(uint8_t code) {
  dos::TerminateProcess(code);
}

}  // namespace glimo
