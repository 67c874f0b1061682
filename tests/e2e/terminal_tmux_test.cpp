// Drives the terminal front end in a real terminal: the probe program runs
// in a tmux pane, keys are typed with send-keys and the screen is read back
// with capture-pane. After each run the pane must be back in the state the
// shell left it in: normal screen, visible cursor, keypad modes off and the
// same tty settings.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process_runner.h"
#include "support/tmux_pane.h"

namespace {

namespace fs = std::filesystem;

using glimo::testing::PaneOptions;
using glimo::testing::Quote;
using glimo::testing::TmuxPane;

// The probe in a pane of its own; it ends its work when the test leaves a
// file named "stop" in the pane's folder.
TmuxPane ProbePane(const PaneOptions& options = {}) {
  return TmuxPane(Quote(TERMINAL_PROBE_EXE) + " --pid-file probe.pid --stop-file stop", options);
}

void StopWork(const TmuxPane& pane) {
  std::ofstream(pane.Dir() / "stop") << "stop\n";
}

class TerminalFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(TerminalFrontEnd, ShowsTheScreenTakesKeysAndGivesTheTerminalBack) {
  TmuxPane pane = ProbePane();
  ASSERT_TRUE(pane.WaitForText("Terminal probe")) << pane.Capture();

  const std::string screen = pane.Capture();
  EXPECT_NE(screen.find("░░░░░░░░░░╔═════════════════════ Terminal probe ══"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Glyphs: ☺♥♦♣♠•►◄↑↓→←⌂░▒▓█éßπ±■"), std::string::npos) << screen;
  EXPECT_NE(screen.find("╚════"), std::string::npos) << screen;
  // Bright yellow by the terminal's 16 colours, blink as blink, red on grey.
  const std::string colours = pane.ColouredRow(9);
  EXPECT_NE(colours.find("\x1b[93mBright"), std::string::npos) << colours;
  EXPECT_NE(colours.find("\x1b[5mBlink"), std::string::npos) << colours;
  EXPECT_NE(colours.find("\x1b[31m\x1b[47mRed on grey"), std::string::npos) << colours;
  EXPECT_EQ(pane.Flags("#{cursor_x},#{cursor_y} #{cursor_flag}"), "23,10 1");

  struct KeyCase {
    std::string keys;  // send-keys arguments
    std::string shown;
  };
  const std::vector<KeyCase> cases = {
      {"Left", "ext 4B"}, {"Escape", "key 1B"}, {"Enter", "key 0D"}, {"BSpace", "key 08"},
      {"C-h", "key 08"},  {"Tab", "key 09"},    {"F1", "ext 3B"},    {"F10", "ext 44"},
      {"Up", "ext 48"},   {"-l é", "key 82"},   {"-l a", "key 61"},  {"-l '<'", "key 3C"},
  };
  int count = 0;
  for (const KeyCase& key : cases) {
    pane.Keys(key.keys);
    const std::string expected = "Last key: #" + std::to_string(++count) + " " + key.shown;
    EXPECT_TRUE(pane.WaitForText(expected)) << key.keys << "\n" << pane.Capture();
  }

  // One changed line is all that is sent for it: a full repaint would be
  // thousands of bytes.
  const fs::path sent = pane.Dir() / "sent";
  pane.Tmux("pipe-pane -t pane " + Quote("cat >> " + Quote(sent.string())));
  pane.Keys("-l s");
  EXPECT_TRUE(pane.WaitForText("key 73")) << pane.Capture();
  EXPECT_TRUE(pane.WaitFor([&] { return fs::exists(sent) && fs::file_size(sent) > 0; }));
  pane.Tmux("pipe-pane -t pane");
  EXPECT_LT(fs::file_size(sent), 200u) << glimo::testing::Slurp(sent);

  EXPECT_EQ(pane.Flags("#{window_bell_flag}"), "0");
  pane.Keys("b");
  EXPECT_TRUE(pane.WaitFor([&] { return pane.Flags("#{window_bell_flag}") == "1"; }))
      << "BEL reaches the terminal as its bell";
  pane.Keys("h");
  EXPECT_TRUE(pane.WaitFor([&] { return pane.Flags("#{cursor_flag}") == "0"; }));
  pane.Keys("p q");
  ASSERT_EQ(pane.ExitCode(), 0) << pane.Capture();
  pane.ExpectTerminalGivenBack();
  // Standard output written while the screen was ours comes after it.
  EXPECT_NE(pane.Capture().find("Held message"), std::string::npos) << pane.Capture();
}

TEST_F(TerminalFrontEnd, SignalsAndCtrlCEndTheProgramWithTheTerminalGivenBack) {
  struct EndCase {
    std::string name;
    int signal;  // 0: type Ctrl-C instead
    int exitCode;
    bool working = false;  // sent while the probe works instead of awaiting a key
  };
  const std::vector<EndCase> cases = {
      {"SIGTERM", SIGTERM, 143},
      {"SIGHUP", SIGHUP, 129},
      {"SIGINT", SIGINT, 130},
      {"SIGQUIT", SIGQUIT, 131},
      {"SIGPIPE", SIGPIPE, 141},
      {"SIGALRM", SIGALRM, 142},
      {"SIGUSR1", SIGUSR1, 138},
      {"SIGUSR2", SIGUSR2, 140},
      {"SIGTERM while working", SIGTERM, 143, true},
      {"Ctrl-C typed", 0, 130},
      {"Ctrl-C typed while working", 0, 130, true},
  };
  for (const EndCase& end : cases) {
    SCOPED_TRACE(end.name);
    TmuxPane pane = ProbePane();
    ASSERT_TRUE(pane.WaitForText("Terminal probe")) << pane.Capture();
    if (end.working) {
      pane.Keys("w");
      ASSERT_TRUE(pane.WaitForText("Working ")) << pane.Capture();
    }
    if (end.signal != 0) {
      ASSERT_EQ(kill(pane.Pid(), end.signal), 0);
    } else {
      pane.Keys("C-c");
    }
    EXPECT_EQ(pane.ExitCode(), end.exitCode) << pane.Capture();
    pane.ExpectTerminalGivenBack();
  }
}

// Too small a window shows a note, wrapped between words, and keeps the
// keys typed meanwhile for when the screen can be seen.
TEST_F(TerminalFrontEnd, SmallWindowAsksForRoomUntilResized) {
  PaneOptions setup;
  setup.width = 60;
  setup.height = 20;
  TmuxPane pane = ProbePane(setup);
  ASSERT_TRUE(pane.WaitForText("at least 80 x 25")) << pane.Capture();
  EXPECT_EQ(pane.Row(1), "Please make this window at least 80 x 25 characters (it is\n");
  EXPECT_EQ(pane.Row(2), "now 60 x 20). Keys typed meanwhile are kept.\n");
  pane.Keys("-l z");
  pane.Keys("-l y");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(pane.Capture().find("Terminal probe"), std::string::npos) << pane.Capture();
  pane.Tmux("resize-window -t pane -x 80 -y 25");
  ASSERT_TRUE(pane.WaitForText("Terminal probe")) << pane.Capture();
  EXPECT_EQ(pane.Capture().find("at least 80"), std::string::npos) << pane.Capture();
  EXPECT_TRUE(pane.WaitForText("Last key: #2 key 79")) << "both keys, in order:\n"
                                                       << pane.Capture();
  pane.Keys("q");
  EXPECT_EQ(pane.ExitCode(), 0);
  pane.ExpectTerminalGivenBack();
}

TEST_F(TerminalFrontEnd, CtrlCActsAtOnceWhileTheWindowIsTooSmall) {
  PaneOptions setup;
  setup.width = 60;
  setup.height = 20;
  TmuxPane pane = ProbePane(setup);
  ASSERT_TRUE(pane.WaitForText("at least 80 x 25")) << pane.Capture();
  pane.Keys("-l z");
  pane.Keys("C-c");
  EXPECT_EQ(pane.ExitCode(), 130) << pane.Capture();
  pane.ExpectTerminalGivenBack();
}

// In a larger window the screen stands in the middle, cursor and all.
TEST_F(TerminalFrontEnd, LargerWindowShowsTheScreenInTheMiddle) {
  PaneOptions setup;
  setup.width = 100;
  setup.height = 31;
  TmuxPane pane = ProbePane(setup);
  ASSERT_TRUE(pane.WaitForText("Terminal probe")) << pane.Capture();
  EXPECT_EQ(pane.Row(3), "\n") << "three blank lines above";
  const std::string frame = pane.Row(3 + 5);  // the screen's fifth row
  EXPECT_EQ(frame.rfind(std::string(10, ' ') + "░░░░░░░░░░╔═══", 0), 0u) << frame;
  EXPECT_EQ(pane.Flags("#{cursor_x},#{cursor_y}"), "33,13");
  pane.Tmux("resize-window -t pane -x 80 -y 25");
  EXPECT_TRUE(pane.WaitFor([&] { return pane.Row(5).rfind("░░░░░░░░░░╔═══", 0) == 0; }))
      << pane.Capture();
  pane.Keys("q");
  EXPECT_EQ(pane.ExitCode(), 0);
  pane.ExpectTerminalGivenBack();
}

TEST_F(TerminalFrontEnd, ShowsProgressWhileTheProgramWorks) {
  TmuxPane pane = ProbePane();
  ASSERT_TRUE(pane.WaitForText("Terminal probe")) << pane.Capture();
  pane.Keys("w");
  // The counter is seen moving while the probe never waits for a key.
  std::string first;
  ASSERT_TRUE(pane.WaitFor([&] {
    const std::string row = pane.Row(15);
    const auto at = row.find("Working ");
    if (at == std::string::npos) return false;
    const std::string step = row.substr(at, 14);
    if (first.empty()) first = step;
    return step != first;
  })) << pane.Capture();
  StopWork(pane);
  EXPECT_TRUE(pane.WaitForText("Work done")) << pane.Capture();
  pane.Keys("q");
  EXPECT_EQ(pane.ExitCode(), 0);
}

TEST_F(TerminalFrontEnd, UsesLineDrawingAndAsciiOutsideUtf8) {
  PaneOptions setup;
  setup.term = "screen";
  setup.locale = "C";
  TmuxPane pane = ProbePane(setup);
  ASSERT_TRUE(pane.WaitForText("Terminal probe")) << pane.Capture();
  const std::string screen = pane.Capture();
  for (unsigned char c : screen) {
    ASSERT_LT(c, 0x80) << "a byte that is not ASCII reached the terminal:\n" << screen;
  }
  // The frame in the terminal's line-drawing set: corner and lines.
  const std::string title = pane.ColouredRow(5);
  EXPECT_NE(title.find("lqqqq"), std::string::npos) << title;
  EXPECT_NE(title.find('\x0e'), std::string::npos) << "line-drawing set not selected: " << title;
  // Eight colours: the bright foreground by bold.
  const std::string colours = pane.ColouredRow(9);
  EXPECT_NE(colours.find("\x1b[1m"), std::string::npos) << colours;
  pane.Keys("q");
  EXPECT_EQ(pane.ExitCode(), 0);
  pane.ExpectTerminalGivenBack();
}

TEST_F(TerminalFrontEnd, RefusesTerminalsThatCannotShowAScreen) {
  struct Case {
    std::string launcher;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"TERM=dumb", "the terminal cannot show a full screen (TERM=dumb)"},
      {"TERM=no-such-terminal", "cannot use the terminal (TERM=no-such-terminal)"},
      {"env -u TERM", "cannot use the terminal (TERM=)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launcher);
    PaneOptions setup;
    setup.launcher = c.launcher;
    TmuxPane pane = ProbePane(setup);
    EXPECT_EQ(pane.ExitCode(), 2) << pane.Capture();
    EXPECT_EQ(pane.Stderr(), "terminal_probe: " + c.message + "\n");
    pane.ExpectTerminalGivenBack();
  }
}

TEST(TerminalFrontEndWithoutTerminal, RefusesToStartWithoutKeys) {
  // Standard output is a pipe here, so there is no terminal to take over.
  const std::string output = glimo::testing::ShellOutput(Quote(TERMINAL_PROBE_EXE) +
                                                         " </dev/null 2>&1; echo \"status=$?\"");
  EXPECT_NE(output.find("no terminal: run in a terminal or give --keys"), std::string::npos)
      << output;
  EXPECT_NE(output.find("status=2"), std::string::npos) << output;
}

}  // namespace
