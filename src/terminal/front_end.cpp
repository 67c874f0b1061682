/*
 * Chooses where keys come from and where the screen goes, wires those choices into the DOS layer
 * and the host's observers, and undoes the wiring once. Start parses the script, opens the log
 * and, without a script, the terminal. It registers observers and the key source only after all of
 * these have opened. Finish sends the program's end to the observers before calling Release, which
 * the destructor also calls; released_ makes the second call do nothing.
 */
#include "terminal/front_end.h"

#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "pc/host_events.h"
#include "pc/keyboard.h"
#include "process/exit.h"
#include "terminal/key_script.h"
#include "terminal/screen_log.h"
#include "terminal/terminal.h"

namespace glimo::host {
namespace {

// Text for standard output while the terminal shows the full screen would
// be overwritten or scrambled; it is kept and printed once the terminal is
// given back.
std::string& HeldOutput() {
  // Kept for the whole run, so text gathers across calls until Release prints it.
  static std::string held;
  return held;
}

void HoldOutput(std::string_view text) {
  HeldOutput() += text;
}

void PrintHeldOutput() {
  std::string& held = HeldOutput();
  if (!held.empty()) {
    std::fwrite(held.data(), 1, held.size(), stdout);
    std::fflush(stdout);
  }
  held.clear();
}

}  // namespace

FrontEnd::FrontEnd() = default;

std::unique_ptr<FrontEnd> FrontEnd::Start(const FrontEndOptions& options, std::string& error) {
  std::unique_ptr<FrontEnd> frontEnd(new FrontEnd());
  if (options.keyScript) {
    std::vector<dos::KeyWord> keys;
    std::vector<dos::MouseEvent> mouseEvents;
    std::string parseError;
    if (!ParseKeyScript(*options.keyScript, keys, mouseEvents, parseError)) {
      error = "bad key script: " + parseError;
      return nullptr;
    }
    frontEnd->script_ = std::make_unique<ScriptKeySource>(std::move(keys), std::move(mouseEvents));
  } else if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    error = "no terminal: run in a terminal or give --keys";
    return nullptr;
  }
  if (options.screenLog) {
    frontEnd->log_ = ScreenLog::Open(*options.screenLog, error);
    if (!frontEnd->log_) return nullptr;
  }
  if (!frontEnd->script_) {
    frontEnd->terminal_ = Terminal::Open(error);
    if (!frontEnd->terminal_) return nullptr;
  }

  if (frontEnd->log_) host::AddObserver(frontEnd->log_.get());
  if (frontEnd->terminal_) {
    host::AddObserver(frontEnd->terminal_.get());
    dos::SetKeySource(frontEnd->terminal_.get());
    dos::SetDisplayStringSink(HoldOutput);
  } else {
    dos::SetKeySource(frontEnd->script_.get());
  }
  return frontEnd;
}

void FrontEnd::Finish(int exitCode) {
  if (released_) return;
  host::NotifyProgramEnding(exitCode);
  Release();
}

FrontEnd::~FrontEnd() {
  Release();
}

void FrontEnd::Release() {
  if (released_) return;
  released_ = true;
  if (log_) host::RemoveObserver(log_.get());
  if (terminal_) {
    host::RemoveObserver(terminal_.get());
    // The key source is cleared only while it is still this front end's own.
    if (dos::CurrentKeySource() == terminal_.get()) dos::SetKeySource(nullptr);
    // The terminal is given back and the sink removed before the held text is printed, so that
    // text lands on the normal screen and later output goes straight out.
    terminal_->GiveBack();
    dos::SetDisplayStringSink(nullptr);
    PrintHeldOutput();
  }
  if (script_ && dos::CurrentKeySource() == script_.get()) dos::SetKeySource(nullptr);
}

}  // namespace glimo::host
