// How a signal ends the program: whichever of the signals that end a
// process by default arrives (Ctrl-C from a terminal that is not raw, kill,
// a hang-up, a closed pipe, a timer), the files being written are removed
// (partial_file.h), the terminal is given back as it was found when the
// front end holds it, and the process ends with 128 + the signal number, as
// a shell reports it.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

namespace glimo::host {

inline constexpr int kTerminatingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                              SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

// Installs the handler for every terminating signal, once. A signal the
// program was started with ignored (nohup, a background job) stays ignored.
// SIGXFSZ is ignored: a write over the file size limit fails with EFBIG.
void InstallTerminationHandlers();

// A program that reads a file through a memory mapping gets SIGBUS when
// another process cuts the file short under it. This ends such a program
// as a damaged input should end it, not as a crash: the files being written
// are removed, the terminal is given back, `message` (a whole line) goes to
// standard error and the exit code is `exitCode`.
void InstallMappedInputFaultHandler(std::string_view message, int exitCode);

// What gives the terminal back: the bytes written to standard output and
// the modes set on standard input. Copied, so that the handler needs no
// more than write() and tcsetattr(). Until disarmed, the handler and
// RestoreTerminalNow use them.
void ArmTerminalRestore(const termios& modes, std::string_view bytes);
void DisarmTerminalRestore();
// Gives the terminal back now if it is armed, once. Async-signal-safe.
void RestoreTerminalNow();

// Stopping and continuing (Ctrl-Z, SIGTSTP) while the front end holds the
// terminal: before the process stops the terminal is given back as on exit,
// and after it continues TakeContinued() says, once, that the front end
// must take it again and redraw. Installed before curses starts, so that
// curses leaves SIGTSTP alone. Nothing when the program was started with
// SIGTSTP ignored (a shell without job control).
void InstallStopHandler();
bool TakeContinued();
// Stops the program's process group, as Ctrl-Z typed on a terminal that
// is not raw does; false when stopping is ignored here.
bool StopAsTyped();

// Holds the terminating signals back while in scope, for the moments in
// which the terminal is neither the program's nor given back yet, or in
// which a file is made and not yet marked; threads started in the scope
// keep them blocked.
class TerminatingSignalsHeld {
 public:
  TerminatingSignalsHeld();
  ~TerminatingSignalsHeld();
  TerminatingSignalsHeld(const TerminatingSignalsHeld&) = delete;
  TerminatingSignalsHeld& operator=(const TerminatingSignalsHeld&) = delete;

 private:
  sigset_t previous_{};
  bool changed_ = false;
};

// Says that the calling thread keeps the terminating signals blocked for
// the rest of its life (a helper thread), which spares TerminatingSignalsHeld
// its two calls to the kernel there.
void NoteTerminatingSignalsBlocked();

}  // namespace glimo::host
