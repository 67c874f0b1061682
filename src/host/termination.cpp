#include "host/termination.h"

#include <pthread.h>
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

// Only write() and tcsetattr(): the signal handlers run it.
void WriteRestoration() {
  size_t written = 0;
  while (written < restoration.length) {
    const ssize_t n =
        write(STDOUT_FILENO, restoration.bytes + written, restoration.length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &restoration.modes);
}

sigset_t TerminatingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kTerminatingSignals) sigaddset(&set, signal);
  return set;
}

// A program with several threads may have two of them end it at once (a
// fault on one while a signal arrives on another): the first one ends it,
// and the others wait for that, so that the clean-up and the message
// happen once.
std::atomic_flag ending = ATOMIC_FLAG_INIT;

void WaitForTheEnd() {
  for (;;) pause();
}

// The files go first: a terminal that does not take output (stopped by
// Ctrl-S) would otherwise keep a half-written file on the disk.
void OnTerminatingSignal(int signal) {
  if (ending.test_and_set()) WaitForTheEnd();
  RemovePartialFiles();
  RestoreTerminalNow();
  _exit(128 + signal);
}

volatile sig_atomic_t continued = 0;

void OnStop(int signal) {
  const int savedErrno = errno;
  if (restoration.armed != 0) WriteRestoration();
  // The real stop, by the default action; the handler is back once the
  // process continues.
  struct sigaction ours {};
  sigaction(signal, nullptr, &ours);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigaction(signal, &standard, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal);
  raise(signal);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until SIGCONT
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  sigaction(signal, &ours, nullptr);
  continued = 1;
  errno = savedErrno;
}

struct MappedInputFault {
  char message[256]{};
  size_t length = 0;
  int exitCode = 2;
};
MappedInputFault mappedInputFault;

void OnMappedInputFault(int) {
  if (ending.test_and_set()) WaitForTheEnd();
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
  // A write past the file size limit (ulimit -f) must fail with EFBIG, to be
  // reported and cleaned up as any failed write, not end the program with
  // half a file left behind.
  signal(SIGXFSZ, SIG_IGN);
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
  WriteRestoration();
  errno = savedErrno;
}

void InstallStopHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction previous {};
  sigaction(SIGTSTP, nullptr, &previous);
  if (previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = OnStop;
  // No SA_RESTART: a read that waits for a key returns, so that the screen
  // is drawn again as soon as the program continues.
  action.sa_mask = TerminatingSet();
  sigaction(SIGTSTP, &action, nullptr);
}

bool TakeContinued() {
  if (continued == 0) return false;
  continued = 0;
  return true;
}

bool StopAsTyped() {
  struct sigaction current {};
  sigaction(SIGTSTP, nullptr, &current);
  if (current.sa_handler == SIG_IGN) return false;
  kill(0, SIGTSTP);
  return true;
}

namespace {
thread_local bool blockedForGood = false;
}  // namespace

TerminatingSignalsHeld::TerminatingSignalsHeld() {
  if (blockedForGood) return;
  const sigset_t held = TerminatingSet();
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
  changed_ = true;
}

TerminatingSignalsHeld::~TerminatingSignalsHeld() {
  if (changed_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void NoteTerminatingSignalsBlocked() {
  blockedForGood = true;
}

}  // namespace glimo::host
