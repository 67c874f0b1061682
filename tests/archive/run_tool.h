// Runs outside programs (kvf, jlha) from the tests and collects their exit
// code and output.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace glimo::testing {

// Quotes a word for the shell.
inline std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Runs a shell command and gives what it wrote to standard output; its exit
// code goes to `status` when asked for (-1 when it did not exit).
inline std::string ShellOutput(const std::string& command, int* status = nullptr) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int result = pclose(pipe);
    if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  }
  return output;
}

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the words as one command in `directory` (if given), with standard
// input from /dev/null.
inline ToolRun RunTool(const std::vector<std::string>& words,
                       const std::filesystem::path& directory = {}) {
  static int serial = 0;
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() /
      ("glimo-run-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
  std::string command;
  if (!directory.empty()) command = "cd " + Quote(directory.string()) + " && ";
  for (const std::string& word : words) command += Quote(word) + " ";
  command += "</dev/null >" + Quote(base.string() + ".out") + " 2>" + Quote(base.string() + ".err");
  const int status = std::system(command.c_str());
  ToolRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = Slurp(base.string() + ".out");
  run.err = Slurp(base.string() + ".err");
  std::filesystem::remove(base.string() + ".out");
  std::filesystem::remove(base.string() + ".err");
  return run;
}

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + Quote(name) + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace glimo::testing
