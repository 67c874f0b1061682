// The install procedure's three fixed screens.
#pragma once

namespace glimo {

// The shaded background and the title box; painted once, never saved.
void ShowBanner();
// Asks the user to check the source disk, sets `archiveName`, waits for a
// key and puts the screen back as it was.
void InsertDiskPrompt();
// Shows the error box (and the reason, when there is one, on the status
// line), beeps, waits for a key, clears the screen and ends the program
// with kInstallErrorExitCode.
inline constexpr int kInstallErrorExitCode = 1;
[[noreturn]] void InstallErrorScreen(const char* reason = nullptr);

}  // namespace glimo
