// glimo-install: the GlimoVGA installer as a Linux terminal program.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dos_emulator.h"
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
                 "Size of the PC's DOS memory, in KB: 1 to 1000, default 640. Too little ends "
                 "the run with MAKEKIT Allocation Error (exit status 8), as on a real PC")
      ->type_name("KB")
      ->check(CLI::Range(1u, glimo::dos::kMaxMemoryKb).description(""));
  app.add_option("--drive", options.drives,
                 "Map DOS drive X to the host folder DIR (made if it does not exist yet), or "
                 "read-only to the FAT disk image or block device IMAGE (repeatable)")
      ->type_name("X=DIR|IMAGE")
      // One folder per --drive, so that the DOS parameters may follow it:
      // in "--drive B=/x B D GAMES" the B is the source drive, not a mapping.
      ->allow_extra_args(false);
  app.add_option("--keys", options.keys,
                 "Press these keys instead of reading the terminal. KEYS is the keys "
                 "themselves, not a file: '<Enter><Enter> <Enter>' installs with the "
                 "defaults. Characters stand for themselves; <Enter>, <Esc>, <BS>, <Tab>, "
                 "<S-Tab>, <Left>, <Right>, <Up>, <Down>, <Home>, <End>, <Del>, <Ins>, "
                 "<F1>..<F10>, <Click R,C>, <WheelUp>, <WheelDown> name keys, << is <")
      ->type_name("KEYS");
  app.add_option("--screen-log", options.screenLog,
                 "Append a snapshot of the screen to FILE at every key wait and at the end")
      ->type_name("FILE");
  app.add_flag("--mono", options.mono, "Run on a monochrome adapter (video mode 7)");
  app.add_option("words", options.words,
                 "SOURCE [TARGET-DRIVE [TARGET-DIR]], the DOS parameters %1 %2 %3 of the "
                 "original: 'B: D GAMES' offers B: and D:\\GAMES at the two prompts")
      ->type_name("");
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

// Every line the installer writes to standard error goes through here.
// Every line for the terminal shows control bytes escaped: a folder or a
// typed name must not be able to move the cursor or change colours.
void ErrorLine(const std::string& text) {
  std::fprintf(stderr, "glimo-install: %s\n", Shown(text).c_str());
}

// Where the game is, and how to start it when a DOS emulator is at hand.
std::string InstalledLine(const glimo::InstallOutcome& outcome) {
  if (outcome.hostFolder.empty()) return "GlimoVGA is installed.";
  std::string line = "GlimoVGA is installed in " + outcome.hostFolder;
  const char* path = std::getenv("PATH");
  if (!outcome.gameProgram.empty() && path != nullptr) {
    if (const std::optional<std::string> play =
            glimo::host::PlayCommand(outcome.gameProgram, path)) {
      line += "; play it with: " + *play;
    }
  }
  return line;
}

// One plain line for a person, once the terminal is theirs again, and on
// a failure what lay behind it.
void ReportOutcome(int exitCode) {
  const glimo::InstallOutcome& outcome = glimo::Outcome();
  switch (outcome.ending) {
    case glimo::InstallEnding::kCompleted:
      std::printf("%s\n", Shown(InstalledLine(outcome)).c_str());
      break;
    case glimo::InstallEnding::kCancelled:
      std::printf("Installation cancelled: nothing was installed.\n");
      break;
    case glimo::InstallEnding::kFailed:
      ErrorLine(outcome.reason.empty() ? "the installation failed."
                                       : "the installation failed: " + outcome.reason);
      for (const std::string& cause : outcome.causes) ErrorLine(cause);
      break;
    case glimo::InstallEnding::kNone:
      if (exitCode == 130) ErrorLine("interrupted.");
      break;
  }
  if (!outcome.readmeFailure.empty()) {
    ErrorLine("the readme could not be copied: " + outcome.readmeFailure);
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
    ErrorLine(error);
    return kUsageError;
  }
  SetUpMachine(options, argv[0]);

  glimo::host::FrontEndOptions frontEndOptions;
  frontEndOptions.keyScript = options.keys;
  frontEndOptions.screenLog = options.screenLog;
  std::unique_ptr<glimo::host::FrontEnd> frontEnd =
      glimo::host::FrontEnd::Start(frontEndOptions, error);
  if (!frontEnd) {
    ErrorLine(error);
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
  if (!failure.empty()) ErrorLine("internal error: " + failure);
  ReportOutcome(exitCode);
  return exitCode;
}
