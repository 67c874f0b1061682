// A stand-alone user of the terminal front end, for tests that drive it in a
// real terminal: it draws a framed screen with colours and code page 437
// glyphs through the BIOS model, then shows each key it reads.
//
//   terminal_probe [--keys SCRIPT] [--screen-log FILE] [--pid-file FILE]
//                  [--stop-file FILE]
//
// Keys: q ends with 0, x ends with 3, b rings the bell, h hides the cursor,
// p writes a line to standard output (held until the terminal is given
// back), w works (busy, updating a counter) until the stop file exists.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "pc/host_events.h"
#include "pc/keyboard.h"
#include "pc/video.h"
#include "process/exit.h"
#include "terminal/front_end.h"

namespace {

using namespace glimo;

// Writes one cell as a video word at byte offset (row × kScreenColumns + column) × 2, with the
// attribute in the high byte.
void Put(int row, int column, uint8_t character, uint8_t attribute) {
  bios::WriteVideoWord(static_cast<uint32_t>((row * bios::kScreenColumns + column) * 2),
                       static_cast<uint16_t>(attribute << 8 | character));
}

// Writes left to right with one attribute and does no bounds check of its own.
void Print(int row, int column, std::string_view text, uint8_t attribute) {
  for (char c : text) Put(row, column++, static_cast<uint8_t>(c), attribute);
}

// Fills the whole screen with one background cell, then draws a framed box with a title, sample
// glyphs, attribute samples and a prompt.
void DrawScreen() {
  for (int row = 0; row < bios::kScreenRows; ++row) {
    for (int column = 0; column < bios::kScreenColumns; ++column) Put(row, column, 0xB0, 0x17);
  }
  constexpr int kTop = 4, kLeft = 10, kBottom = 16, kRight = 69;
  constexpr uint8_t kFrame = 0x1E, kInside = 0x1F;
  for (int row = kTop; row <= kBottom; ++row) {
    for (int column = kLeft; column <= kRight; ++column) {
      const bool top = row == kTop, bottom = row == kBottom;
      const bool left = column == kLeft, right = column == kRight;
      uint8_t c = ' ';
      // The corner character is chosen by which of the top or bottom and left or right edges the
      // cell lies on.
      if ((top || bottom) && (left || right)) {
        c = top ? (left ? 0xC9 : 0xBB) : (left ? 0xC8 : 0xBC);
      } else if (top || bottom) {
        c = 0xCD;
      } else if (left || right) {
        c = 0xBA;
      }
      Put(row, column, c, top || bottom || left || right ? kFrame : kInside);
    }
  }
  Print(kTop, 32, " Terminal probe ", 0x1E);
  Print(6, 12, "Glyphs:", kInside);
  // Includes control-range and high bytes, which the terminal must show as glyphs rather than act
  // on.
  const uint8_t glyphs[] = {0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x18, 0x19, 0x1A,
                            0x1B, 0x7F, 0xB0, 0xB1, 0xB2, 0xDB, 0x82, 0xE1, 0xE3, 0xF1, 0xFE};
  int column = 20;
  for (uint8_t glyph : glyphs) Put(6, column++, glyph, kInside);
  Print(8, 12, "Bright", 0x1E);
  // 0x9F has bit 7 set, so this word blinks.
  Print(8, 20, "Blink", 0x9F);
  Print(8, 27, "Red on grey", 0x74);
  Print(10, 12, "Type here:", kInside);
  // Puts the cursor just after "Type here:".
  bios::SetCursorPosition(10, 23);
}

// Masks the value to its low byte and prints two upper-case hex digits.
std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

void ShowKey(int count, bool extended, uint8_t code) {
  // The trailing spaces erase what is left of a longer earlier text.
  const std::string text =
      "Last key: #" + std::to_string(count) + (extended ? " ext " : " key ") + Hex(code) + "      ";
  Print(12, 12, text, 0x1F);
}

// Updates a counter every 5 ms and calls NotifyBusy each step. It stops when the stop file
// appears, or after 30 seconds if it never does.
void Work(const std::string& stopFile) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int step = 1; std::chrono::steady_clock::now() < deadline; ++step) {
    if (!stopFile.empty() && std::filesystem::exists(stopFile)) break;
    Print(14, 12, "Working " + std::to_string(step) + "   ", 0x1F);
    host::NotifyBusy();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Print(14, 12, "Work done          ", 0x1F);
}

// Reads keys without echo forever. A zero byte marks an extended key, whose code comes from a
// second read.
int Run(const std::string& stopFile) {
  DrawScreen();
  for (int count = 1;; ++count) {
    const uint8_t code = dos::ConsoleInputNoEcho();
    if (code == 0) {
      ShowKey(count, true, dos::ConsoleInputNoEcho());
      continue;
    }
    ShowKey(count, false, code);
    switch (code) {
      case 'q':
        // No break is needed: main catches the ProgramExit, and its code becomes the exit code.
        dos::TerminateProcess(0);
      case 'x':
        dos::TerminateProcess(3);
      case 'b':
        bios::Teletype(0x07);
        break;
      case 'h':
        // ORs 0x2000 into the current shape, keeping its lines; per the key list this hides the
        // cursor.
        bios::SetCursorShape(0x2000 | bios::ReadCursor().shape);
        break;
      case 'p':
        dos::DisplayString("Held message\r\n");
        break;
      case 'w':
        Work(stopFile);
        break;
      default:
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  host::FrontEndOptions options;
  std::string pidFile, stopFile;
  // Options are read in name-value pairs. Unknown names are skipped, and a last name without a
  // value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--keys") options.keyScript = argv[i + 1];
    if (option == "--screen-log") options.screenLog = argv[i + 1];
    if (option == "--pid-file") pidFile = argv[i + 1];
    if (option == "--stop-file") stopFile = argv[i + 1];
  }
  // The pid file is written before the front end starts, so it exists even if Start fails.
  if (!pidFile.empty()) {
    if (std::FILE* file = std::fopen(pidFile.c_str(), "w")) {
      std::fprintf(file, "%d\n", static_cast<int>(getpid()));
      std::fclose(file);
    }
  }
  bios::ResetVideo();
  std::string error;
  std::unique_ptr<host::FrontEnd> frontEnd = host::FrontEnd::Start(options, error);
  if (!frontEnd) {
    std::fprintf(stderr, "terminal_probe: %s\n", error.c_str());
    return 2;
  }
  int exitCode = 0;
  try {
    // Run only leaves through a ProgramExit, which carries the code.
    Run(stopFile);
  } catch (const dos::ProgramExit& exit) {
    exitCode = exit.code;
  }
  // Finish receives the same code that the process then returns.
  frontEnd->Finish(exitCode);
  return exitCode;
}
