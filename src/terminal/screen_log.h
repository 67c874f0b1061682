// The screen log (--screen-log FILE): a text record of what the screen
// showed each time the program waited for a key, and once at its end, so
// that unattended runs can be checked cell by cell. Each snapshot is
//   == screen N cursor R,C STATE : REASON ==
// (N counting from 1, R and C the hardware cursor from 1, STATE "visible"
// or "hidden", REASON "key" or "exit"), then 25 lines of the 80 glyphs in
// UTF-8 (character 0 as a space), then 25 lines of 160 upper-case hex
// digits, the attribute bytes.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "pc/host_events.h"

namespace glimo::host {

// One snapshot of the current screen, ending in a line end.
std::string FormatScreenSnapshot(int number, std::string_view reason);

class ScreenLog : public host::HostObserver {
 public:
  // Opens the log for appending: an earlier run's snapshots stay, and this
  // run's count from 1 again. Returns nullptr, with `error` set, when the
  // file cannot be written.
  static std::unique_ptr<ScreenLog> Open(const std::string& path, std::string& error);
  ~ScreenLog() override;
  ScreenLog(const ScreenLog&) = delete;
  ScreenLog& operator=(const ScreenLog&) = delete;

  void KeyAwaited() override { Append("key"); }
  void ProgramEnding(int /*exitCode*/) override { Append("exit"); }

 private:
  explicit ScreenLog(std::FILE* file) : file_(file) {}
  void Append(std::string_view reason);

  std::FILE* file_;
  int snapshots_ = 0;
};

}  // namespace glimo::host
