// glimo-install: the GlimoVGA installer as a Linux terminal program.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos_files.h"
#include "dos/drive_options.h"
#include "host/termination.h"
#include "install/install_flow.h"
#include "install/install_state.h"
#include "pc/host_text.h"
#include "pc/video.h"
#include "process/dos_memory.h"
#include "process/exit.h"
#include "process/process.h"
#include "terminal/front_end.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kInternalError = 70;
constexpr const char* kVersion = "glimo-install " GLIMO_VERSION;

struct Options {
  uint32_t memoryKb = glimo::dos::kDefaultMemoryKb;
  std::vector<std::string> drives;
  std::optional<std::string> keys;
  std::optional<std::string> screenLog;
  bool mono = false;
  std::vector<std::string> words;
};

// Names of host folders and files, and what the user typed, go to the
// terminal with their control bytes escaped.
std::string Shown(const std::string& text) {
  return glimo::host::EscapeControls(text);
}

std::string ProgramPath(const char* argv0) {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return argv0;
  return std::string(path, static_cast<size_t>(length));
}

void DescribeOptions(CLI::App& app, Options& options) {
  app.set_version_flag("--version", kVersion);
  app.add_option("--memory-kb", options.memoryKb,
                 "Size of the DOS conventional memory the installer runs in, in KB")
      ->check(CLI::Range(1u, glimo::dos::kMaxMemoryKb));
  app.add_option("--drive", options.drives,
                 "Map DOS drive X to host folder DIR, or read-only to the FAT disk image or "
                 "block device IMAGE, as X=DIR or X=IMAGE (repeatable)")
      ->type_name("X=DIR|IMAGE")
      // One folder per --drive, so that the DOS parameters may follow it:
      // in "--drive B=/x B D GAMES" the B is the source drive, not a mapping.
      ->allow_extra_args(false);
  app.add_option("--keys", options.keys,
                 "Take the keys from SCRIPT instead of the terminal (<Enter>, <Esc>, <BS>, "
                 "<Tab>, <S-Tab>, <Left>, <Right>, <Up>, <Down>, <Home>, <End>, <Del>, <Ins>, "
                 "<F1>..<F10>, <Click R,C>, <WheelUp>, <WheelDown>, << for <)")
      ->type_name("SCRIPT");
  app.add_option("--screen-log", options.screenLog,
                 "Append a snapshot of the screen to FILE at every key wait and at the end")
      ->type_name("FILE");
  app.add_flag("--mono", options.mono, "Run on a monochrome adapter (video mode 7)");
  app.add_option("words", options.words,
                 "SOURCE [TARGET-DRIVE [TARGET-DIR]]: the source drive, the target drive "
                 "letter and the target directory; they become %1, %2, %3 ...");
  app.footer([&options] { return glimo::dos::DescribeDrives(options.drives); });
  // A word that CLI11 refuses is shown in its message as typed.
  app.failure_message([](const CLI::App* failed, const CLI::Error& error) {
    return glimo::host::EscapeControlsInLines(CLI::FailureMessage::simple(failed, error));
  });
}

void SetUpMachine(const Options& options, const char* argv0) {
  glimo::dos::ResetMemory(options.memoryKb);
  glimo::dos::ProcessInfo info;
  info.commandTail = glimo::dos::BuildCommandTail(options.words);
  info.programPath = ProgramPath(argv0);
  info.environment = glimo::dos::HostEnvironment();
  glimo::dos::SetProcessInfo(info);
  glimo::bios::ResetVideo(options.mono);
}

// One plain line for a person, once the terminal is theirs again.
void ReportOutcome(int exitCode) {
  const glimo::InstallOutcome& outcome = glimo::Outcome();
  switch (outcome.ending) {
    case glimo::InstallEnding::kCompleted:
      if (outcome.hostFolder.empty()) {
        std::printf("GlimoVGA is installed.\n");
      } else {
        std::printf("GlimoVGA is installed in %s\n", Shown(outcome.hostFolder).c_str());
      }
      break;
    case glimo::InstallEnding::kCancelled:
      std::printf("Installation cancelled: nothing was installed.\n");
      break;
    case glimo::InstallEnding::kFailed:
      if (outcome.reason.empty()) {
        std::fprintf(stderr, "glimo-install: the installation failed.\n");
      } else {
        std::fprintf(stderr, "glimo-install: the installation failed: %s\n",
                     Shown(outcome.reason).c_str());
      }
      break;
    case glimo::InstallEnding::kNone:
      if (exitCode == 130) std::fprintf(stderr, "glimo-install: interrupted.\n");
      break;
  }
  if (!outcome.readmeFailure.empty()) {
    std::fprintf(stderr, "glimo-install: the readme could not be copied: %s\n",
                 Shown(outcome.readmeFailure).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Installs GlimoVGA from its distribution disk, as the DOS installer did."};
  Options options;
  DescribeOptions(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? 0 : kUsageError;
  }

  // Whatever signal ends the installer, no half-written member stays and
  // the terminal is given back.
  glimo::host::InstallTerminationHandlers();
  glimo::dos::ResetDrives();
  std::string error;
  if (!glimo::dos::ApplyDriveOptions(options.drives, error)) {
    std::fprintf(stderr, "glimo-install: %s\n", Shown(error).c_str());
    return kUsageError;
  }
  SetUpMachine(options, argv[0]);

  glimo::host::FrontEndOptions frontEndOptions;
  frontEndOptions.keyScript = options.keys;
  frontEndOptions.screenLog = options.screenLog;
  std::unique_ptr<glimo::host::FrontEnd> frontEnd =
      glimo::host::FrontEnd::Start(frontEndOptions, error);
  if (!frontEnd) {
    std::fprintf(stderr, "glimo-install: %s\n", Shown(error).c_str());
    return kUsageError;
  }

  int exitCode = 0;
  std::string failure;
  try {
    glimo::InstallProcedure();
  } catch (const glimo::dos::ProgramExit& exit) {
    exitCode = exit.code;
  } catch (const std::exception& exception) {
    exitCode = kInternalError;
    failure = exception.what();
  }
  frontEnd->Finish(exitCode);
  frontEnd.reset();
  if (!failure.empty())
    std::fprintf(stderr, "glimo-install: internal error: %s\n", Shown(failure).c_str());
  ReportOutcome(exitCode);
  return exitCode;
}
