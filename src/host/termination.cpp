#include "host/termination.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "host/partial_file.h"

namespace glimo::host {
namespace {

// Plain static storage: a signal handler may only read it.
struct Restoration {
  termios modes{};
  char bytes[512]{};
  size_t length = 0;
  volatile sig_atomic_t armed = 0;
};
Restoration restoration;

sigset_t TerminatingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kTerminatingSignals) sigaddset(&set, signal);
  return set;
}

// The files go first: a terminal that does not take output (stopped by
// Ctrl-S) would otherwise keep a half-written file on the disk.
void OnTerminatingSignal(int signal) {
  RemovePartialFiles();
  RestoreTerminalNow();
  _exit(128 + signal);
}

struct MappedInputFault {
  char message[256]{};
  size_t length = 0;
  int exitCode = 2;
};
MappedInputFault mappedInputFault;

void OnMappedInputFault(int) {
  RemovePartialFiles();
  RestoreTerminalNow();
  const ssize_t ignored = write(STDERR_FILENO, mappedInputFault.message, mappedInputFault.length);
  static_cast<void>(ignored);
  _exit(mappedInputFault.exitCode);
}

}  // namespace

void InstallMappedInputFaultHandler(std::string_view message, int exitCode) {
  mappedInputFault.length = std::min(message.size(), sizeof mappedInputFault.message);
  std::memcpy(mappedInputFault.message, message.data(), mappedInputFault.length);
  mappedInputFault.exitCode = exitCode;
  struct sigaction action {};
  action.sa_handler = OnMappedInputFault;
  // Nothing else may end the program half way through the clean-up.
  action.sa_mask = TerminatingSet();
  sigaction(SIGBUS, &action, nullptr);
}

void InstallTerminationHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = OnTerminatingSignal;
  // A second signal waits: the first one's handler never returns.
  action.sa_mask = TerminatingSet();
  for (int signal : kTerminatingSignals) {
    struct sigaction previous {};
    sigaction(signal, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

void ArmTerminalRestore(const termios& modes, std::string_view bytes) {
  restoration.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  restoration.modes = modes;
  restoration.length =
      bytes.size() < sizeof restoration.bytes ? bytes.size() : sizeof restoration.bytes;
  std::memcpy(restoration.bytes, bytes.data(), restoration.length);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  restoration.armed = 1;
}

void DisarmTerminalRestore() {
  restoration.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void RestoreTerminalNow() {
  if (restoration.armed == 0) return;
  restoration.armed = 0;
  const int savedErrno = errno;
  size_t written = 0;
  while (written < restoration.length) {
    const ssize_t n =
        write(STDOUT_FILENO, restoration.bytes + written, restoration.length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &restoration.modes);
  errno = savedErrno;
}

TerminatingSignalsHeld::TerminatingSignalsHeld() {
  const sigset_t held = TerminatingSet();
  sigprocmask(SIG_BLOCK, &held, &previous_);
}

TerminatingSignalsHeld::~TerminatingSignalsHeld() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace glimo::host
