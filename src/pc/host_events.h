// The moments at which the host's front ends (the terminal, the screen log)
// must look at the PC screen model. The platform's services raise them; any
// number of observers may listen.
#pragma once

namespace glimo::host {

class HostObserver {
 public:
  virtual ~HostObserver() = default;
  // The program is about to block for a key: show the screen as it stands.
  virtual void KeyAwaited() {}
  // BEL reached the speaker.
  virtual void Bell() {}
  // A cell, the cursor or its shape changed. Cheap: raised for every write.
  virtual void ScreenTouched() {}
  // Long work is going on (disk reads and writes); a front end may refresh
  // what changed if enough time has passed since it last did.
  virtual void Busy() {}
  // The program ends with this exit code; the screen is final.
  virtual void ProgramEnding(int /*exitCode*/) {}
};

void AddObserver(HostObserver* observer);
void RemoveObserver(HostObserver* observer);

void NotifyKeyAwaited();
void NotifyBell();
void NotifyScreenTouched();
void NotifyBusy();
void NotifyProgramEnding(int exitCode);

}  // namespace glimo::host
