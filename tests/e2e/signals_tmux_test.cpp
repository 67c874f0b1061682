// Ending the installer in the middle of a member, in a real terminal: each
// terminating signal (and Ctrl-C typed on the keyboard) while a large file
// is being extracted must take the half-written file away, give the
// terminal back exactly as it was (tty settings compared with `stty -a`,
// normal screen, visible cursor, keypad off) and end with 128 + the signal
// number.
//
// The installer is stopped (SIGSTOP) once the file has begun, so that the
// signal certainly finds it half written however fast the machine is; the
// signal is sent while it is stopped and handled as soon as it continues.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

#include "archive/run_tool.h"
#include "install_run.h"

namespace glimo::e2e {
namespace {

constexpr auto kPatience = std::chrono::seconds(30);
// Large enough that the extraction is still going when the test sees the
// file begin, small enough to pack in a second or two.
constexpr size_t kLargeMember = size_t{128} << 20;

using glimo::testing::Quote;

bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(step);
  }
  return condition();
}

uintmax_t SizeOr0(const fs::path& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

// A tmux server of its own whose one pane runs the installer under a
// script that records `stty -a` before and after, the installer's process
// id and its exit code.
class SignalPane {
 public:
  SignalPane(const fs::path& dir, const std::string& installerArguments) : dir_(dir) {
    static int serial = 0;
    socket_ = "glimo-signals-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    WriteBytes(dir_ / "tmux.conf", "set -g default-terminal tmux-256color\n");
    WriteBytes(dir_ / "run.sh", "#!/bin/sh\ncd " + Quote(dir_.string()) +
                                    "\nstty -a > stty-before\n" +
                                    // The inner shell gives its process id to the installer.
                                    "LC_ALL=C.UTF-8 sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' " +
                                    Quote(GLIMO_INSTALL_EXE) + " " + installerArguments +
                                    " 2>stderr\n" + "code=$?\nstty -a > stty-after\n" +
                                    "echo $code > exit-code.part && mv exit-code.part exit-code\n" +
                                    "echo INSTALLER-DONE\nexec sleep 120\n");
    fs::permissions(dir_ / "run.sh", fs::perms::owner_all);
    Tmux("new-session -d -s install -x 80 -y 25 " + Quote((dir_ / "run.sh").string()));
  }
  ~SignalPane() { Tmux("kill-server"); }
  SignalPane(const SignalPane&) = delete;
  SignalPane& operator=(const SignalPane&) = delete;

  std::string Tmux(const std::string& arguments) const {
    return glimo::testing::ShellOutput("env -u TMUX tmux -u -L " + socket_ + " -f " +
                                       Quote(dir_ / "tmux.conf") + " " + arguments + " 2>&1");
  }
  std::string Capture() const { return Tmux("capture-pane -p -J -t install"); }
  void Keys(const std::string& keys) const { Tmux("send-keys -t install " + keys); }
  std::string Flags(const std::string& format) const {
    std::string value = Tmux("display -p -t install " + Quote(format));
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  bool WaitForText(const std::string& text) const {
    return WaitFor([&] { return Capture().find(text) != std::string::npos; });
  }
  pid_t InstallerPid() const { return static_cast<pid_t>(std::stoi(ReadBytes(dir_ / "pid"))); }
  int ExitCode() const {
    if (!WaitFor([&] { return fs::exists(dir_ / "exit-code"); })) return -1;
    return std::stoi(ReadBytes(dir_ / "exit-code"));
  }
  std::string Stty(const char* when) const {
    return ReadBytes(dir_ / (std::string("stty-") + when));
  }

 private:
  fs::path dir_;
  std::string socket_;
};

class InstallerEndedMidMember : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!CommandExists("tmux")) return;
    workspace_ = new Workspace();
    std::map<std::string, std::string> files = SmallGameFiles();
    files["GLIMO.EXE"] = std::string(kLargeMember, '\0');
    const std::string readme = "Read me.\r\n";
    workspace_->MakeDisk(Archiver::kKvf, files, kGameFiles, &readme);
  }
  static void TearDownTestSuite() {
    delete workspace_;
    workspace_ = nullptr;
  }
  void SetUp() override {
    if (!CommandExists("tmux")) GTEST_SKIP() << "tmux is not installed";
  }

  static Workspace* workspace_;
};
Workspace* InstallerEndedMidMember::workspace_ = nullptr;

TEST_F(InstallerEndedMidMember, TakesTheFileAwayAndGivesTheTerminalBack) {
  struct EndCase {
    std::string name;
    int signal;  // 0: Ctrl-C typed on the keyboard
    int exitCode;
  };
  const std::vector<EndCase> cases = {
      {"SIGINT", SIGINT, 130},   {"SIGTERM", SIGTERM, 143}, {"SIGHUP", SIGHUP, 129},
      {"SIGQUIT", SIGQUIT, 131}, {"SIGPIPE", SIGPIPE, 141}, {"SIGALRM", SIGALRM, 142},
      {"SIGUSR1", SIGUSR1, 138}, {"SIGUSR2", SIGUSR2, 140}, {"Ctrl-C typed", 0, 130},
  };
  const fs::path disk = workspace_->Disk();
  for (const EndCase& end : cases) {
    SCOPED_TRACE(end.name);
    Workspace ws;
    SignalPane pane(ws.Base(), "--drive " + Quote("A=" + disk.string()) + " --drive " +
                                   Quote("C=" + ws.Target().string()));
    ASSERT_TRUE(pane.WaitForText("Source Drive")) << pane.Capture();
    pane.Keys("Enter");
    ASSERT_TRUE(pane.WaitForText("Target Path")) << pane.Capture();
    pane.Keys("Enter");
    ASSERT_TRUE(pane.WaitForText("Press any key when ready")) << pane.Capture();
    pane.Keys("Space");

    const fs::path member = ws.Target() / "GLIMO" / "GLIMO.EXE";
    ASSERT_TRUE(WaitFor([&] { return SizeOr0(member) > 0; }, std::chrono::milliseconds(1)))
        << pane.Capture();
    const pid_t installer = pane.InstallerPid();
    ASSERT_EQ(kill(installer, SIGSTOP), 0);
    // Stopped for certain before the size is taken.
    ASSERT_TRUE(WaitFor([&] {
      return ReadBytes("/proc/" + std::to_string(installer) + "/stat").find(") T ") !=
             std::string::npos;
    }));
    ASSERT_LT(SizeOr0(member), kLargeMember) << "the member was complete before the signal";
    if (end.signal != 0) {
      ASSERT_EQ(kill(installer, end.signal), 0);
    } else {
      pane.Keys("C-c");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // into the terminal's queue
    }
    const auto continued = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(installer, SIGCONT), 0);
    ASSERT_TRUE(WaitFor([&] { return kill(installer, 0) != 0; }, std::chrono::milliseconds(1)));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - continued);

    EXPECT_EQ(pane.ExitCode(), end.exitCode) << pane.Capture();
    EXPECT_FALSE(fs::exists(member)) << SizeOr0(member) << " bytes left";
    EXPECT_EQ(pane.Stty("after"), pane.Stty("before"));
    EXPECT_EQ(pane.Flags("#{alternate_on} #{cursor_flag} #{keypad_flag} #{keypad_cursor_flag}"),
              "0 1 0 0")
        << "alternate screen, cursor visibility, keypad, cursor keys";
    // Shown for the record, not asserted: the machines running the tests
    // are shared and their timing is noisy.
    std::printf("%s: ended %lld ms after it continued\n", end.name.c_str(),
                static_cast<long long>(took.count()));
  }
}

}  // namespace
}  // namespace glimo::e2e
