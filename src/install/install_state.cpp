/*
 * Keeps the procedure's state, the list block and the outcome in function-local statics, so every
 * caller shares one copy. InstallEntry maps a 1-based index to 128-byte slots: entry 1 is at
 * offset 0.
 */
#include "install/install_state.h"

namespace glimo {

InstallState& Install() {
  static InstallState state;
  return state;
}

InstallList& TheInstallList() {
  static InstallList list;
  return list;
}

char* InstallEntry(int index) {
  return reinterpret_cast<char*>(BlockBytes(TheInstallList().block)) +
         static_cast<size_t>(index - 1) * kInstallEntryBytes;
}

InstallOutcome& Outcome() {
  static InstallOutcome outcome;
  return outcome;
}

void ResetInstallState() {
  Install() = InstallState{};
  TheInstallList() = InstallList{};
  Outcome() = InstallOutcome{};
}

}  // namespace glimo
