// A real terminal for a test: a tmux server of its own with one pane of a
// chosen size, which runs a program under a small shell script. The script
// records the tty settings before and after (`stty -g`), the program's
// process id, its standard error and its exit code, then keeps the pane
// open, so that the test can read the screen the program left and check
// that the terminal came back as the shell had it. Keys are typed with
// send-keys and the screen is read back with capture-pane.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/process_runner.h"

namespace glimo::testing {

struct PaneOptions {
  int width = 80;
  int height = 25;
  std::string term = "tmux-256color";
  std::string locale = "C.UTF-8";
  // Shell words before the program's, such as "env -u TERM".
  std::string launcher;
  // Where the script and its records go; empty: a folder of the pane's
  // own, removed with it.
  std::filesystem::path directory;
  std::chrono::seconds patience = std::chrono::seconds(20);
};

class TmuxPane {
 public:
  // `command` is the program and its arguments as shell words (quoted by
  // the caller where needed).
  TmuxPane(const std::string& command, const PaneOptions& options = {}) : options_(options) {
    static int serial = 0;
    socket_ = "glimo-pane-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    dir_ = options.directory;
    if (dir_.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "glimo-tmux-XXXXXX").string();
      if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
      ownsDir_ = true;
    }
    WriteFile(dir_ / "tmux.conf", "set -g default-terminal " + options.term + "\n");
    WriteFile(dir_ / "run.sh",
              "#!/bin/sh\ncd " + Quote(dir_.string()) + "\nstty -g > stty-before\n" +
                  // The inner shell leaves its process id, then becomes the program.
                  "LC_ALL=" + options.locale + " " + options.launcher +
                  " sh -c 'echo $$ > pid.part && mv pid.part pid; exec \"$0\" \"$@\"' " + command +
                  " 2>stderr\n" + "code=$?\nstty -g > stty-after\n" +
                  "echo $code > exit-code.part && mv exit-code.part exit-code\n" +
                  "echo PANE-DONE\nexec sleep 120\n");
    std::filesystem::permissions(dir_ / "run.sh", std::filesystem::perms::owner_all);
    Tmux("new-session -d -s pane -x " + std::to_string(options.width) + " -y " +
         std::to_string(options.height) + " " + Quote((dir_ / "run.sh").string()));
  }
  ~TmuxPane() {
    Tmux("kill-server");
    if (ownsDir_) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  static bool Available() { return HaveTool("tmux"); }

  std::string Tmux(const std::string& arguments) const {
    return ShellOutput("env -u TMUX tmux -u -L " + socket_ + " -f " +
                       Quote((dir_ / "tmux.conf").string()) + " " + arguments + " 2>&1");
  }

  // The whole pane, wrapped lines joined.
  std::string Capture() const { return Tmux("capture-pane -p -J -t pane"); }
  // The whole pane with the escape sequences of its colours.
  std::string CaptureColoured() const { return Tmux("capture-pane -p -e -t pane"); }
  // One row of the pane (from 1), plain or with its colours.
  std::string Row(int row) const { return Tmux("capture-pane -p" + Span(row) + " -t pane"); }
  std::string ColouredRow(int row) const {
    return Tmux("capture-pane -p -e" + Span(row) + " -t pane");
  }
  void Keys(const std::string& keys) const { Tmux("send-keys -t pane " + keys); }
  // A tmux format about the pane, such as "#{alternate_on}".
  std::string Flags(const std::string& format) const {
    std::string value = Tmux("display -p -t pane " + Quote(format));
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  bool WaitFor(const std::function<bool()>& condition,
               std::chrono::milliseconds step = std::chrono::milliseconds(20)) const {
    const auto deadline = std::chrono::steady_clock::now() + options_.patience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(step);
    }
    return condition();
  }
  bool WaitForText(const std::string& text) const {
    return WaitFor([&] { return Capture().find(text) != std::string::npos; });
  }

  const std::filesystem::path& Dir() const { return dir_; }
  std::string Stderr() const { return Slurp(dir_ / "stderr"); }
  // The program's process id, -1 before it started.
  pid_t Pid() const {
    if (!WaitFor([&] { return std::filesystem::exists(dir_ / "pid"); })) return -1;
    return static_cast<pid_t>(std::stol(Slurp(dir_ / "pid")));
  }
  // The program's exit code once the script has recorded it, or -1.
  int ExitCode() const {
    if (!WaitFor([&] { return std::filesystem::exists(dir_ / "exit-code"); })) return -1;
    if (!WaitForText("PANE-DONE")) return -1;
    return std::stoi(Slurp(dir_ / "exit-code"));
  }
  // `stty -g` as the script found the terminal "before" or "after" the program.
  std::string Stty(const std::string& when) const { return Slurp(dir_ / ("stty-" + when)); }

  // Normal screen, visible cursor, keypad modes off, tty settings as before.
  void ExpectTerminalGivenBack() const {
    EXPECT_EQ(Flags("#{alternate_on} #{cursor_flag} #{keypad_flag} #{keypad_cursor_flag}"),
              "0 1 0 0")
        << "alternate screen, cursor visibility, keypad, cursor keys";
    EXPECT_EQ(Stty("after"), Stty("before"));
  }

 private:
  static std::string Span(int row) {
    const std::string r = std::to_string(row - 1);
    return " -S " + r + " -E " + r;
  }
  static void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  PaneOptions options_;
  std::filesystem::path dir_;
  bool ownsDir_ = false;
  std::string socket_;
};

}  // namespace glimo::testing
