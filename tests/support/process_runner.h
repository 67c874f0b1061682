// Runs programs from the tests: our own (glimo-install, kvf) and outside
// ones (jlha, lhasa, tmux), and collects their exit code and output. One
// place for it, so that every test starts a program the same way: standard
// input from /dev/null, every signal at its default action as a shell
// would leave it, and a run that never ends killed instead of hanging the
// suite.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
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

// How to start a program without a shell between: where, with what for its
// output, and under which limits.
struct Launch {
  Launch() = default;
  Launch(std::filesystem::path directory, std::filesystem::path out = {},
         std::filesystem::path err = {}, std::vector<std::string> environment = {})
      : directory(std::move(directory)),
        out(std::move(out)),
        err(std::move(err)),
        environment(std::move(environment)) {}

  std::filesystem::path directory;       // empty: the test's own
  std::filesystem::path out;             // empty: /dev/null
  std::filesystem::path err;             // empty: the test's own standard error
  std::vector<std::string> environment;  // extra NAME=VALUE entries
  long fileSizeLimit = -1;               // bytes a file may grow to (SIGXFSZ ignored); -1: no limit
};

// The signals a shell leaves at their default action for a command it
// starts; a test runner may have some of them ignored or blocked.
inline constexpr int kShellDefaultSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                                               SIGALRM, SIGUSR1, SIGUSR2, SIGTSTP, SIGXFSZ};

// Starts `argv` (the program is looked up on PATH) and gives its process id.
// In the child, failures to set up end it with 120 (folder), 121 (files)
// or 127 (no such program).
inline pid_t Spawn(const std::vector<std::string>& argv, const Launch& launch = {}) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (!launch.directory.empty() && chdir(launch.directory.c_str()) != 0) _exit(120);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int signal : kShellDefaultSignals) ::signal(signal, SIG_DFL);
  const int in = open("/dev/null", O_RDONLY);
  const int out = open(launch.out.empty() ? "/dev/null" : launch.out.c_str(),
                       O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (in < 0 || out < 0) _exit(121);
  dup2(in, 0);
  dup2(out, 1);
  if (!launch.err.empty()) {
    const int err = open(launch.err.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (err < 0) _exit(121);
    dup2(err, 2);
  }
  if (launch.fileSizeLimit >= 0) {
    // Writes past the limit then fail as on a full disk, instead of
    // ending the program at once.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(launch.fileSizeLimit),
                       static_cast<rlim_t>(launch.fileSizeLimit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  for (const std::string& entry : launch.environment) putenv(const_cast<char*>(entry.c_str()));
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// Waits for a started program: its exit code, or 128 + the signal that
// ended it, as a shell reports it. One still running after `limit` is
// killed, so that a run that would block for ever fails its test instead
// of hanging the suite.
inline int Wait(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(300)) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `argv` to its end: the exit code, or 128 + signal.
inline int Execute(const std::vector<std::string>& argv, const Launch& launch = {}) {
  return Wait(Spawn(argv, launch));
}

}  // namespace glimo::testing
