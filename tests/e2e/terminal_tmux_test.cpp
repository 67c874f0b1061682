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

#include "archive/run_tool.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kPatience = std::chrono::seconds(20);

using glimo::testing::Quote;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool TmuxAvailable() {
  int status = -1;
  glimo::testing::ShellOutput("tmux -V >/dev/null 2>&1", &status);
  return status == 0;
}

struct PaneSetup {
  int width = 80;
  int height = 25;
  std::string term = "tmux-256color";
  std::string locale = "C.UTF-8";
  std::string launcher;  // words before the probe's command, such as "env -u TERM"
};

// One tmux server of its own with one pane that runs the probe under a small
// shell script, which records the tty settings before and after and the
// probe's exit code, then keeps the pane open for inspection.
class ProbePane {
 public:
  explicit ProbePane(const PaneSetup& setup) {
    static int serial = 0;
    char pattern[] = "/tmp/glimo-tmux-XXXXXX";
    dir_ = mkdtemp(pattern);
    socket_ = "glimo-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    std::ofstream(dir_ / "tmux.conf") << "set -g default-terminal " << setup.term << "\n";
    std::ofstream script(dir_ / "run.sh");
    script << "#!/bin/sh\n";
    script << "cd " << Quote(dir_) << "\n";
    script << "stty -g > stty-before\n";
    script << "LC_ALL=" << setup.locale << " " << setup.launcher << " ";
    script << Quote(TERMINAL_PROBE_EXE) << " --pid-file pid --stop-file stop 2>stderr\n";
    script << "code=$?\n";
    script << "stty -g > stty-after\n";
    script << "echo $code > exit-code.part && mv exit-code.part exit-code\n";
    script << "echo PROBE-DONE\n";
    script << "exec sleep 120\n";
    script.close();
    fs::permissions(dir_ / "run.sh", fs::perms::owner_all);
    Tmux("new-session -d -s probe -x " + std::to_string(setup.width) + " -y " +
         std::to_string(setup.height) + " " + Quote((dir_ / "run.sh").string()));
  }

  ~ProbePane() {
    Tmux("kill-server");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string Tmux(const std::string& arguments) const {
    return glimo::testing::ShellOutput("env -u TMUX tmux -u -L " + socket_ + " -f " +
                                       Quote(dir_ / "tmux.conf") + " " + arguments + " 2>&1");
  }

  std::string Capture(bool withAttributes = false) const {
    return Tmux(std::string("capture-pane -p ") + (withAttributes ? "-e " : "") + "-t probe");
  }
  std::string Row(int row, bool withAttributes = false) const {
    const std::string r = std::to_string(row);
    return Tmux(std::string("capture-pane -p ") + (withAttributes ? "-e " : "") + "-S " + r +
                " -E " + r + " -t probe");
  }
  std::string Flags(const std::string& format) const {
    std::string value = Tmux("display -p -t probe " + Quote(format));
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  void Keys(const std::string& keys) const { Tmux("send-keys -t probe " + keys); }

  bool WaitFor(const std::function<bool()>& condition) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return condition();
  }
  bool WaitForText(const std::string& text) const {
    return WaitFor([&] { return Capture().find(text) != std::string::npos; });
  }

  const fs::path& Dir() const { return dir_; }
  std::string Stderr() const { return ReadFile(dir_ / "stderr"); }
  pid_t ProbePid() const { return static_cast<pid_t>(std::stoi(ReadFile(dir_ / "pid"))); }
  void Stop() const { std::ofstream(dir_ / "stop") << "stop\n"; }

  // The probe's exit code once the script has recorded it, or -1.
  int ExitCode() const {
    if (!WaitFor([&] { return fs::exists(dir_ / "exit-code"); })) return -1;
    if (!WaitForText("PROBE-DONE")) return -1;
    return std::stoi(ReadFile(dir_ / "exit-code"));
  }

  // Normal screen, visible cursor, keypad modes off, tty settings as before.
  void ExpectTerminalGivenBack() const {
    EXPECT_EQ(Flags("#{alternate_on} #{cursor_flag} #{keypad_flag} #{keypad_cursor_flag}"),
              "0 1 0 0")
        << "alternate screen, cursor visibility, keypad, cursor keys";
    EXPECT_EQ(ReadFile(dir_ / "stty-after"), ReadFile(dir_ / "stty-before"));
  }

 private:
  fs::path dir_;
  std::string socket_;
};

class TerminalFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(TerminalFrontEnd, ShowsTheScreenTakesKeysAndGivesTheTerminalBack) {
  ProbePane pane(PaneSetup{});
  ASSERT_TRUE(pane.WaitForText("Terminal probe")) << pane.Capture();

  const std::string screen = pane.Capture();
  EXPECT_NE(screen.find("░░░░░░░░░░╔═════════════════════ Terminal probe ══"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Glyphs: ☺♥♦♣♠•►◄↑↓→←⌂░▒▓█éßπ±■"), std::string::npos) << screen;
  EXPECT_NE(screen.find("╚════"), std::string::npos) << screen;
  // Bright yellow by the terminal's 16 colours, blink as blink, red on grey.
  const std::string colours = pane.Row(8, true);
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
  pane.Tmux("pipe-pane -t probe " + Quote("cat >> " + Quote(sent.string())));
  pane.Keys("-l s");
  EXPECT_TRUE(pane.WaitForText("key 73")) << pane.Capture();
  EXPECT_TRUE(pane.WaitFor([&] { return fs::exists(sent) && fs::file_size(sent) > 0; }));
  pane.Tmux("pipe-pane -t probe");
  EXPECT_LT(fs::file_size(sent), 200u) << ReadFile(sent);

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
    ProbePane pane(PaneSetup{});
    ASSERT_TRUE(pane.WaitForText("Terminal probe")) << pane.Capture();
    if (end.working) {
      pane.Keys("w");
      ASSERT_TRUE(pane.WaitForText("Working ")) << pane.Capture();
    }
    if (end.signal != 0) {
      ASSERT_EQ(kill(pane.ProbePid(), end.signal), 0);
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
  PaneSetup setup;
  setup.width = 60;
  setup.height = 20;
  ProbePane pane(setup);
  ASSERT_TRUE(pane.WaitForText("at least 80 x 25")) << pane.Capture();
  EXPECT_EQ(pane.Row(0), "Please make this window at least 80 x 25 characters (it is\n");
  EXPECT_EQ(pane.Row(1), "now 60 x 20). Keys typed meanwhile are kept.\n");
  pane.Keys("-l z");
  pane.Keys("-l y");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(pane.Capture().find("Terminal probe"), std::string::npos) << pane.Capture();
  pane.Tmux("resize-window -t probe -x 80 -y 25");
  ASSERT_TRUE(pane.WaitForText("Terminal probe")) << pane.Capture();
  EXPECT_EQ(pane.Capture().find("at least 80"), std::string::npos) << pane.Capture();
  EXPECT_TRUE(pane.WaitForText("Last key: #2 key 79")) << "both keys, in order:\n"
                                                       << pane.Capture();
  pane.Keys("q");
  EXPECT_EQ(pane.ExitCode(), 0);
  pane.ExpectTerminalGivenBack();
}

TEST_F(TerminalFrontEnd, CtrlCActsAtOnceWhileTheWindowIsTooSmall) {
  PaneSetup setup;
  setup.width = 60;
  setup.height = 20;
  ProbePane pane(setup);
  ASSERT_TRUE(pane.WaitForText("at least 80 x 25")) << pane.Capture();
  pane.Keys("-l z");
  pane.Keys("C-c");
  EXPECT_EQ(pane.ExitCode(), 130) << pane.Capture();
  pane.ExpectTerminalGivenBack();
}

// In a larger window the screen stands in the middle, cursor and all.
TEST_F(TerminalFrontEnd, LargerWindowShowsTheScreenInTheMiddle) {
  PaneSetup setup;
  setup.width = 100;
  setup.height = 31;
  ProbePane pane(setup);
  ASSERT_TRUE(pane.WaitForText("Terminal probe")) << pane.Capture();
  EXPECT_EQ(pane.Row(2), "\n") << "three blank lines above";
  const std::string frame = pane.Row(3 + 4);
  EXPECT_EQ(frame.rfind(std::string(10, ' ') + "░░░░░░░░░░╔═══", 0), 0u) << frame;
  EXPECT_EQ(pane.Flags("#{cursor_x},#{cursor_y}"), "33,13");
  pane.Tmux("resize-window -t probe -x 80 -y 25");
  EXPECT_TRUE(pane.WaitFor([&] { return pane.Row(4).rfind("░░░░░░░░░░╔═══", 0) == 0; }))
      << pane.Capture();
  pane.Keys("q");
  EXPECT_EQ(pane.ExitCode(), 0);
  pane.ExpectTerminalGivenBack();
}

TEST_F(TerminalFrontEnd, ShowsProgressWhileTheProgramWorks) {
  ProbePane pane(PaneSetup{});
  ASSERT_TRUE(pane.WaitForText("Terminal probe")) << pane.Capture();
  pane.Keys("w");
  // The counter is seen moving while the probe never waits for a key.
  std::string first;
  ASSERT_TRUE(pane.WaitFor([&] {
    const std::string row = pane.Row(14);
    const auto at = row.find("Working ");
    if (at == std::string::npos) return false;
    const std::string step = row.substr(at, 14);
    if (first.empty()) first = step;
    return step != first;
  })) << pane.Capture();
  pane.Stop();
  EXPECT_TRUE(pane.WaitForText("Work done")) << pane.Capture();
  pane.Keys("q");
  EXPECT_EQ(pane.ExitCode(), 0);
}

TEST_F(TerminalFrontEnd, UsesLineDrawingAndAsciiOutsideUtf8) {
  PaneSetup setup;
  setup.term = "screen";
  setup.locale = "C";
  ProbePane pane(setup);
  ASSERT_TRUE(pane.WaitForText("Terminal probe")) << pane.Capture();
  const std::string screen = pane.Capture();
  for (unsigned char c : screen) {
    ASSERT_LT(c, 0x80) << "a byte that is not ASCII reached the terminal:\n" << screen;
  }
  // The frame in the terminal's line-drawing set: corner and lines.
  const std::string title = pane.Row(4, true);
  EXPECT_NE(title.find("lqqqq"), std::string::npos) << title;
  EXPECT_NE(title.find('\x0e'), std::string::npos) << "line-drawing set not selected: " << title;
  // Eight colours: the bright foreground by bold.
  const std::string colours = pane.Row(8, true);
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
    PaneSetup setup;
    setup.launcher = c.launcher;
    ProbePane pane(setup);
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
