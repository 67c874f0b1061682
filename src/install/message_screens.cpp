#include "install/message_screens.h"

#include "core/expand.h"
#include "core/startup.h"
#include "core/text_ops.h"
#include "install/install_state.h"
#include "screen/input.h"
#include "screen/markup.h"
#include "screen/regions.h"
#include "screen/screen_state.h"
#include "screen/windows.h"

namespace glimo {
namespace {

// The saved screen of the prompt or the error box; the error box keeps it
// in the same place but never restores it.
dos::Segment savedScreen = 0;

constexpr const char* kBannerNotice = "GlimoVGA installer for Linux";

// One message line: the text at its place, then a line end in plain print
// and the colours the message started with.
void MessageLine(uint16_t column, uint16_t row, const char* text) {
  Locate(column, row);
  SayText(text);
  PrintPlain("\r\n");
  ResetColours();
}

}  // namespace

void ShowBanner() {
  FillArea(15, 1, "\xB1", 25, 80, 1, 1);
  DrawWindow(1, 0, 7, 7, 40, 20, 5);
  SetColours(0, 7);
  MessageLine(22, 9, kBannerNotice);
}

void InsertDiskPrompt() {
  InstallState& state = Install();
  savedScreen = SaveScreen();
  DrawWindow(2, 14, 4, 6, 32, 24, 10);
  SetColours(14, 4);
  MessageLine(27, 11, "Be sure that the Glimo disk");
  MessageLine(27, 12, "is in correct source drive");
  MessageLine(26, 13, "& drive door/lever is closed");
  SetColours(11, 4);
  MessageLine(28, 14, "Press any key when ready");
  ExpandText(kExpandKeepEscapes, state.temp1, "ZUZURI.KVF");
  CopyNear(state.archiveName, state.temp1);
  SetCursor(1, 1);
  PrintPlain("\n");
  WaitKey();
  RestoreScreen(savedScreen);
}

void InstallErrorScreen(const char* reason) {
  savedScreen = SaveScreen();
  if (reason != nullptr && reason[0] != '\0') {
    // The box has no line for the reason, so it goes on the status line,
    // where the user looks for what the installer is doing.
    SetColours(0, 7);
    FillArea(0, 7, " ", 1, 80, 1, 25);
    Locate(2, 25);
    SayText(reason);
    ResetColours();
    Outcome().reason = reason;
  }
  DrawWindow(2, 14, 4, 5, 56, 12, 10);
  SetColours(14, 4);
  MessageLine(14, 11, "Install Error -- Press any key to abort & try again.");
  MessageLine(15, 12, "Were Source Drive & Target Path entered correctly?");
  MessageLine(18, 13, "See install docs for other likely solutions.");
  PrintPlain("\x07");
  PrintPlain("\n");
  WaitKey();
  ClearScreen();
  Outcome().ending = InstallEnding::kFailed;
  // The DOS installer returned 0 here as on success; a script must be able
  // to tell a failed install from a completed one.
  ExitProgram(kInstallErrorExitCode);
}

}  // namespace glimo
