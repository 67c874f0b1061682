/*
 * Keeps one process record, made on first use, that SetProcessInfo replaces and Process reads;
 * also builds command tails and copies the host environment.
 */
#include "process/process.h"

#include <utility>

extern char** environ;

namespace glimo::dos {
namespace {
ProcessInfo& TheProcess() {
  static ProcessInfo info;
  return info;
}
}  // namespace

std::string BuildCommandTail(const std::vector<std::string>& words) {
  std::string tail;
  for (const std::string& word : words) {
    tail += ' ';
    tail += word;
  }
  // The cut comes before the carriage return goes on, so words {"a","b"} give " a b\r" and the
  // longest tail is 127 characters.
  if (tail.size() > kMaxCommandTail) tail.resize(kMaxCommandTail);
  tail += '\r';
  return tail;
}

std::vector<std::string> HostEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    environment.emplace_back(*entry);
  }
  return environment;
}

void SetProcessInfo(ProcessInfo info) {
  TheProcess() = std::move(info);
}

const ProcessInfo& Process() {
  return TheProcess();
}

}  // namespace glimo::dos
