// What DOS keeps about the running process and hands to it through the
// program segment prefix: the command tail, the program's path, the
// environment and the DOS version.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glimo::dos {

struct ProcessInfo {
  // The command tail as DOS stores it at offset 81h of the program segment
  // prefix: a leading space, the words, and a closing carriage return.
  std::string commandTail = "\r";
  // The program's full path, which %0 gives under DOS 3.0 and later.
  std::string programPath;
  // The environment, as "NAME=value" texts in order; the host process's own
  // environment stands in for the command interpreter's master environment.
  std::vector<std::string> environment;
  uint8_t dosMajor = 5;
  uint8_t dosMinor = 0;
};

// Longest command tail DOS keeps, the carriage return not counted.
inline constexpr size_t kMaxCommandTail = 126;

// Builds the command tail DOS would store for these words: each preceded by
// one space, cut at 126 characters, closed by a carriage return.
std::string BuildCommandTail(const std::vector<std::string>& words);

// The environment of the host process, as "NAME=value" texts.
std::vector<std::string> HostEnvironment();

void SetProcessInfo(ProcessInfo info);
const ProcessInfo& Process();

}  // namespace glimo::dos
