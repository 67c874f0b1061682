// One whole install in a real 80 x 25 terminal: the installer runs in a
// tmux pane, a person's keystrokes are sent with send-keys (the default
// target path edited with Backspace), and the pane is read back after each
// step. At the end the terminal is the shell's again and carries the line
// that says where the game is.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

#include "install_run.h"
#include "support/process_runner.h"
#include "support/tmux_pane.h"

namespace glimo::e2e {
namespace {

using glimo::testing::Quote;
using glimo::testing::TmuxPane;

// The installer in a pane of its own (80 x 25 unless said), its records in
// the workspace.
TmuxPane InstallerPane(const Workspace& ws, const std::string& installerArguments,
                       glimo::testing::PaneOptions options = {}) {
  options.directory = ws.Base();
  return TmuxPane(Quote(GLIMO_INSTALL_EXE) + " " + installerArguments, options);
}

TEST(InstallInTerminal, PersonInstallsTheGameIntoAnEditedPath) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  Workspace ws;
  const std::map<std::string, std::string> files = SmallGameFiles();
  const std::string readme = "Read me.\r\n";
  ws.MakeDisk(Archiver::kKvf, files, kGameFiles, &readme);
  TmuxPane pane = InstallerPane(ws, "--drive " + Quote("A=" + ws.Disk().string()) + " --drive " +
                                        Quote("C=" + ws.Target().string()));

  ASSERT_TRUE(pane.WaitForText("Source Drive")) << pane.Capture();
  // The default in black on green inside the grey box, the status line in
  // black on grey.
  EXPECT_NE(pane.ColouredRow(18).find("\x1b[42mA:\x1b[47m"), std::string::npos)
      << pane.ColouredRow(18);
  EXPECT_EQ(pane.ColouredRow(25).rfind("\x1b[30m\x1b[47m Enter drive you're installing FROM", 0),
            0u)
      << pane.ColouredRow(25);
  pane.Keys("Enter");

  ASSERT_TRUE(pane.WaitForText("Target Path")) << pane.Capture();
  ASSERT_TRUE(pane.WaitFor([&] { return pane.Row(18).find("C:\\GLIMO") != std::string::npos; }));
  // Five Backspaces take GLIMO off the default; then a new name.
  for (int i = 0; i < 5; ++i) pane.Keys("BSpace");
  pane.Keys("-l PLAY");
  ASSERT_TRUE(pane.WaitFor([&] { return pane.Row(18).find("║ C:\\PLAY   ") != std::string::npos; }))
      << pane.Capture();
  pane.Keys("Enter");

  ASSERT_TRUE(pane.WaitForText("Press any key when ready")) << pane.Capture();
  EXPECT_NE(pane.Row(25).find("Your instructions: install from drive A: to C:\\PLAY"),
            std::string::npos)
      << pane.Capture();
  pane.Keys("Space");

  ASSERT_TRUE(pane.WaitForText("Completed")) << pane.Capture();
  EXPECT_NE(pane.Row(18).find("Extracting TEMPLE.GLM"), std::string::npos) << pane.Capture();
  pane.Keys("Enter");

  ASSERT_EQ(pane.ExitCode(), 0) << pane.Capture() << pane.Stderr();
  EXPECT_EQ(pane.Stderr(), "");
  // The terminal is given back, with one line saying where the game is.
  EXPECT_EQ(pane.Flags("#{alternate_on} #{cursor_flag}"), "0 1");
  EXPECT_NE(pane.Capture().find("GlimoVGA is installed in " + (ws.Target() / "PLAY").string()),
            std::string::npos)
      << pane.Capture();
  for (const std::string& name : kGameFiles) {
    EXPECT_TRUE(ReadBytes(ws.Target() / "PLAY" / name) == files.at(name)) << name;
  }
  EXPECT_EQ(ReadBytes(ws.Target() / "PLAY" / "GREADME.GDX"), readme);
}

TEST(InstallInTerminal, TheDrivePickerHasTheMouseOnlyWhileItIsOpen) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  Workspace ws;
  ws.MakeDisk(Archiver::kKvf, SmallGameFiles(), kGameFiles, nullptr);
  TmuxPane pane = InstallerPane(ws, "--drive " + Quote("A=" + ws.Disk().string()) + " --drive " +
                                        Quote("C=" + ws.Target().string()));
  ASSERT_TRUE(pane.WaitForText("Source Drive")) << pane.Capture();
  EXPECT_EQ(pane.Flags("#{mouse_any_flag}"), "0") << "the mouse stays the terminal's";

  pane.Keys("F2");
  ASSERT_TRUE(pane.WaitForText("Drives")) << pane.Capture();
  EXPECT_TRUE(pane.WaitFor([&] { return pane.Flags("#{mouse_any_flag}") == "1"; }));
  EXPECT_EQ(pane.Flags("#{cursor_flag}"), "0") << "no cursor while the menu is open";
  pane.Keys("Escape");
  EXPECT_TRUE(pane.WaitFor([&] { return pane.Capture().find("Drives") == std::string::npos; }));
  EXPECT_EQ(pane.Flags("#{mouse_any_flag}"), "0");

  // Ended by a signal while the menu is open: the terminal comes back
  // without mouse reporting, or the shell would get escape codes for clicks.
  pane.Keys("F2");
  ASSERT_TRUE(pane.WaitForText("Drives")) << pane.Capture();
  ASSERT_TRUE(pane.WaitFor([&] { return pane.Flags("#{mouse_any_flag}") == "1"; }));
  const pid_t installer = pane.Pid();
  ASSERT_GT(installer, 0);
  kill(installer, SIGTERM);
  EXPECT_EQ(pane.ExitCode(), 128 + SIGTERM) << pane.Capture() << pane.Stderr();
  EXPECT_EQ(pane.Flags("#{alternate_on} #{mouse_any_flag}"), "0 0");
}

// In a terminal larger than the PC's screen a click beside or below it is
// a click outside the menu, which closes it; and the start of a mouse report
// that never ends does not swallow the Escape presses after it. Reports go
// in the encoding the program asked the terminal for.
TEST(InstallInTerminal, TheDrivePickerInALargerTerminal) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  Workspace ws;
  ws.MakeDisk(Archiver::kKvf, SmallGameFiles(), kGameFiles, nullptr);
  glimo::testing::PaneOptions larger;
  larger.width = 100;
  larger.height = 30;
  TmuxPane pane = InstallerPane(ws,
                                "--drive " + Quote("A=" + ws.Disk().string()) + " --drive " +
                                    Quote("C=" + ws.Target().string()),
                                larger);
  const auto openMenu = [&] {
    pane.Keys("F2");
    return pane.WaitForText("Drives") &&
           pane.WaitFor([&] { return pane.Flags("#{mouse_any_flag}") == "1"; });
  };
  const auto menuClosed = [&] {
    return pane.WaitFor([&] { return pane.Capture().find("Drives") == std::string::npos; });
  };
  const auto press = [&](int column, int row) {
    if (pane.Flags("#{mouse_sgr_flag}") == "1") {
      return "\x1b[<0;" + std::to_string(column) + ";" + std::to_string(row) + "M";
    }
    return std::string("\x1b[M ") + static_cast<char>(32 + column) + static_cast<char>(32 + row);
  };
  ASSERT_TRUE(pane.WaitForText("Source Drive")) << pane.Capture();

  ASSERT_TRUE(openMenu()) << pane.Capture();
  pane.Keys("-l " + Quote(press(95, 28)));
  EXPECT_TRUE(menuClosed()) << pane.Capture();

  ASSERT_TRUE(openMenu()) << pane.Capture();
  pane.Keys("-l " + Quote(pane.Flags("#{mouse_sgr_flag}") == "1" ? "\x1b[<" : "\x1b[M"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pane.Keys("Escape");
  EXPECT_TRUE(menuClosed()) << pane.Capture();
  // The screen stands in the middle: two rows down, ten columns right.
  ASSERT_TRUE(pane.WaitFor([&] { return pane.Row(18 + 2).find("A: ") != std::string::npos; }))
      << pane.Capture();

  // A click on the second drive's line chooses it.
  ASSERT_TRUE(openMenu()) << pane.Capture();
  int itemRow = 0;
  for (int row = 1; row <= 30 && itemRow == 0; ++row) {
    if (pane.Row(row).find("║ C: ") != std::string::npos) itemRow = row;
  }
  ASSERT_GT(itemRow, 0) << pane.Capture();
  pane.Keys("-l " + Quote(press(45 + 10, itemRow)));
  EXPECT_TRUE(menuClosed()) << pane.Capture();
  EXPECT_TRUE(pane.WaitFor([&] { return pane.Row(18 + 2).find("C: ") != std::string::npos; }))
      << pane.Capture();
  pane.Keys("Escape");
  EXPECT_EQ(pane.ExitCode(), 0) << pane.Capture() << pane.Stderr();
}

// Ctrl-Z typed at a prompt, or SIGTSTP while the drive menu is open, stops
// the installer with the terminal given back to the shell as on exit;
// after `fg` the screen is whole again, keys come as keys (the keypad's
// mode is set again: an arrow is no Escape) and the menu has its mouse.
TEST(InstallInTerminal, StoppedAndContinuedTheInstallerTakesTheTerminalAgain) {
  if (!TmuxPane::Available() || !glimo::testing::HaveTool("bash")) {
    GTEST_SKIP() << "tmux or bash missing";
  }
  Workspace ws;
  ws.MakeDisk(Archiver::kKvf, SmallGameFiles(), kGameFiles, nullptr);
  glimo::testing::PaneOptions inShell;
  inShell.inShell = true;
  TmuxPane pane = InstallerPane(ws,
                                "--drive " + Quote("A=" + ws.Disk().string()) + " --drive " +
                                    Quote("C=" + ws.Target().string()),
                                inShell);
  pane.StartInShell();
  ASSERT_TRUE(pane.WaitForText("Source Drive")) << pane.Capture();
  const std::string held = pane.Flags("#{alternate_on} #{keypad_flag}");
  EXPECT_EQ(held, "1 1");

  const auto stoppedAndBack = [&](const std::string& when) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(pane.WaitForText("Stopped")) << pane.Capture();
    EXPECT_EQ(pane.Flags("#{alternate_on} #{keypad_flag} #{mouse_any_flag} #{cursor_flag}"),
              "0 0 0 1");
    pane.Keys("'stty -g > stty-stopped; clear' Enter");
    ASSERT_TRUE(pane.WaitFor([&] { return fs::exists(ws.Base() / "stty-stopped"); }));
    EXPECT_TRUE(pane.WaitFor([&] {
      return ReadBytes(ws.Base() / "stty-stopped") == ReadBytes(ws.Base() / "stty-before");
    })) << "the shell's terminal modes";
    fs::remove(ws.Base() / "stty-stopped");
    pane.Keys("fg Enter");
    ASSERT_TRUE(pane.WaitForText("Source Drive")) << pane.Capture() << pane.Stderr();
  };

  pane.Keys("C-z");
  stoppedAndBack("Ctrl-Z at the prompt");
  EXPECT_EQ(pane.Flags("#{alternate_on} #{keypad_flag}"), "1 1");
  EXPECT_EQ(pane.Row(18).find("→"), std::string::npos) << "Ctrl-Z types nothing";

  pane.Keys("F2");
  ASSERT_TRUE(pane.WaitForText("Drives")) << pane.Capture();
  ASSERT_TRUE(pane.WaitFor([&] { return pane.Flags("#{mouse_any_flag}") == "1"; }));
  const pid_t installer = pane.Pid();
  ASSERT_GT(installer, 0);
  kill(installer, SIGTSTP);
  stoppedAndBack("SIGTSTP in the menu");
  ASSERT_TRUE(pane.WaitForText("Drives")) << pane.Capture();
  EXPECT_TRUE(pane.WaitFor(
      [&] { return pane.Flags("#{alternate_on} #{keypad_flag} #{mouse_any_flag}") == "1 1 1"; }));

  // Down moves the bar to C: (it does not close the menu), Enter chooses it.
  pane.Keys("Down");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_NE(pane.Capture().find("Drives"), std::string::npos) << pane.Capture();
  pane.Keys("Enter");
  EXPECT_TRUE(pane.WaitFor([&] { return pane.Row(18).find(" C: ") != std::string::npos; }))
      << pane.Capture();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor([&] { return pane.Flags("#{alternate_on}") == "0"; }));
  pane.Keys("'echo EXIT=$?' Enter");
  EXPECT_TRUE(pane.WaitForText("EXIT=0")) << pane.Capture();
}

// In a larger terminal the screen stands in the middle; the program, its
// screen log and the mouse all count in screen cells all the same.
TEST(InstallInTerminal, InALargerTerminalTheScreenIsCentredAndClicksStillHit) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  Workspace ws;
  ws.MakeDisk(Archiver::kKvf, SmallGameFiles(), kGameFiles, nullptr);
  const fs::path log = ws.Base() / "screen.log";
  // 100 x 31: three lines above the screen, ten columns to its left.
  glimo::testing::PaneOptions larger;
  larger.width = 100;
  larger.height = 31;
  TmuxPane pane =
      InstallerPane(ws,
                    "--drive " + Quote("A=" + ws.Disk().string()) + " --drive " +
                        Quote("C=" + ws.Target().string()) + " --screen-log " + Quote(log.string()),
                    larger);
  ASSERT_TRUE(pane.WaitForText("Source Drive")) << pane.Capture();
  EXPECT_EQ(pane.Row(3), "\n");
  EXPECT_EQ(pane.Row(17 + 3).rfind(std::string(10, ' ') + Repeat("▒", 19) + "║", 0), 0u)
      << pane.Capture();
  EXPECT_EQ(pane.Flags("#{cursor_x},#{cursor_y}"), "50,20") << "the field's cursor, moved too";
  pane.Keys("F2");
  ASSERT_TRUE(pane.WaitForText("Drives")) << pane.Capture();
  ASSERT_TRUE(pane.WaitFor([&] { return pane.Flags("#{mouse_any_flag}") == "1"; }));
  // A press and release of the first button on C:, screen row 21, column
  // 40: terminal row 23 and column 49 counted from 0, sent as the terminal
  // reports them (X10 encoding: each value plus 32, cells counted from 1).
  const auto cell = [](int value) { return std::string(1, static_cast<char>(33 + value)); };
  pane.Keys("-l " + Quote("\x1b[M " + cell(49) + cell(23) + "\x1b[M#" + cell(49) + cell(23)));
  EXPECT_TRUE(pane.WaitFor([&] { return pane.Row(18 + 3).find("C:") != std::string::npos; }))
      << pane.Capture();
  pane.Keys("Escape");
  EXPECT_EQ(pane.ExitCode(), 0) << pane.Capture() << pane.Stderr();
  const std::vector<Snapshot> screens = ReadScreenLog(log);
  ASSERT_FALSE(screens.empty());
  EXPECT_EQ(screens.front().Text(17, 34, 45), "Source Drive") << screens.front().Dump();
}

// Alpha, E0h on the PC's code page, typed on the terminal is a character
// of the field at either prompt, not the start of an extended key.
TEST(InstallInTerminal, AlphaTypedAtEitherPromptIsACharacter) {
  if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  Workspace ws;
  ws.MakeDisk(Archiver::kKvf, SmallGameFiles(), kGameFiles, nullptr);
  TmuxPane pane = InstallerPane(ws, "--drive " + Quote("A=" + ws.Disk().string()) + " --drive " +
                                        Quote("C=" + ws.Target().string()));
  const auto fieldShows = [&](const std::string& text) {
    return pane.WaitFor([&] { return pane.Row(18).find(text) != std::string::npos; });
  };
  ASSERT_TRUE(pane.WaitForText("Source Drive")) << pane.Capture();
  pane.Keys("-l " + Quote("\u03b1"));
  ASSERT_TRUE(fieldShows("\u03b1 ")) << pane.Capture();
  pane.Keys("BSpace");
  pane.Keys("-l A:");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitForText("Target Path")) << pane.Capture();
  ASSERT_TRUE(fieldShows("C:\\GLIMO")) << pane.Capture();
  pane.Keys("-l " + Quote("\u03b1\u03b1"));
  ASSERT_TRUE(fieldShows("\u03b1\u03b1 ")) << pane.Capture();
  // Escape goes back to the source prompt, and Escape there ends the run.
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitForText("Enter drive you're installing FROM")) << pane.Capture();
  pane.Keys("Escape");
  EXPECT_EQ(pane.ExitCode(), 0) << pane.Capture() << pane.Stderr();
}

}  // namespace
}  // namespace glimo::e2e
