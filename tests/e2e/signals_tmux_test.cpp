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

#include "install_run.h"
#include "support/process_runner.h"
#include "support/tmux_pane.h"

namespace glimo::e2e {
namespace {

constexpr auto kPatience = std::chrono::seconds(30);
// Large enough that the extraction is still going when the test sees the
// file begin, small enough to pack in a second or two.
constexpr size_t kLargeMember = size_t{128} << 20;

using glimo::testing::Quote;
using glimo::testing::TmuxPane;

uintmax_t SizeOr0(const fs::path& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

class InstallerEndedMidMember : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!TmuxPane::Available()) return;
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
    if (!TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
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
    glimo::testing::PaneOptions options;
    options.directory = ws.Base();
    options.patience = kPatience;
    TmuxPane pane(Quote(GLIMO_INSTALL_EXE) + " --drive " + Quote("A=" + disk.string()) +
                      " --drive " + Quote("C=" + ws.Target().string()),
                  options);
    ASSERT_TRUE(pane.WaitForText("Source Drive")) << pane.Capture();
    pane.Keys("Enter");
    ASSERT_TRUE(pane.WaitForText("Target Path")) << pane.Capture();
    pane.Keys("Enter");
    ASSERT_TRUE(pane.WaitForText("Press any key when ready")) << pane.Capture();
    pane.Keys("Space");

    const fs::path member = ws.Target() / "GLIMO" / "GLIMO.EXE";
    ASSERT_TRUE(pane.WaitFor([&] { return SizeOr0(member) > 0; }, std::chrono::milliseconds(1)))
        << pane.Capture();
    const pid_t installer = pane.Pid();
    ASSERT_EQ(kill(installer, SIGSTOP), 0);
    // Stopped for certain before the size is taken.
    ASSERT_TRUE(pane.WaitFor([&] {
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
    ASSERT_TRUE(
        pane.WaitFor([&] { return kill(installer, 0) != 0; }, std::chrono::milliseconds(1)));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - continued);

    EXPECT_EQ(pane.ExitCode(), end.exitCode) << pane.Capture();
    EXPECT_FALSE(fs::exists(member)) << SizeOr0(member) << " bytes left";
    pane.ExpectTerminalGivenBack();
    // Shown for the record, not asserted: the machines running the tests
    // are shared and their timing is noisy.
    std::printf("%s: ended %lld ms after it continued\n", end.name.c_str(),
                static_cast<long long>(took.count()));
  }
}

}  // namespace
}  // namespace glimo::e2e
