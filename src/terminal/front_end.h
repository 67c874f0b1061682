// What the program shows and reads on the host: the terminal for a person,
// or a key script for unattended runs, and optionally a screen log.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace glimo::host {

class ScreenLog;
class ScriptKeySource;
class Terminal;

struct FrontEndOptions {
  std::optional<std::string> keyScript;  // --keys: the script text itself
  std::optional<std::string> screenLog;  // --screen-log: file to write
};

class FrontEnd {
 public:
  // With a key script, keys come from it and the terminal is left alone.
  // Without one, the terminal on standard input and output is taken over.
  // Returns nullptr with `error` set when neither works (the caller reports
  // it as a usage error).
  static std::unique_ptr<FrontEnd> Start(const FrontEndOptions& options, std::string& error);

  // The program ends with `exitCode`: the final screen is logged and shown,
  // the terminal given back, and text the program wrote to standard output
  // meanwhile is printed.
  void Finish(int exitCode);

  // Gives everything back as Finish does, without the final snapshot, when
  // Finish was not reached.
  ~FrontEnd();
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;

 private:
  FrontEnd();
  void Release();

  std::unique_ptr<ScriptKeySource> script_;
  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<ScreenLog> log_;
  bool released_ = false;
};

}  // namespace glimo::host
