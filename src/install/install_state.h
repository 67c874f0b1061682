// The install procedure's variables and its list of things to install.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory.h"
#include "process/dos_memory.h"

namespace glimo {

// Every text variable holds up to 128 characters and its terminator. The
// two temporaries get the same 129 bytes: values are built in them with
// appends that may reach 128 characters.
struct InstallState {
  TextVar sourceTyped = {};
  TextVar sourceDrive = {};
  TextVar targetShown = {};
  TextVar readmeSource = {};
  TextVar targetPath = {};
  TextVar archiveName = {};
  TextVar workText = {};
  TextVar temp1 = {};
  TextVar temp2 = {};
  int16_t entryIndex = 0;
  int16_t lastResult = 0;
  int32_t freeBytes = 0;
  int32_t requiredBytes = 0;
};

InstallState& Install();

inline constexpr int kInstallListEntries = 475;
inline constexpr int kInstallEntryBytes = 128;
inline constexpr uint16_t kInstallListBytes = kInstallListEntries * kInstallEntryBytes;  // 60,800

// The list block, allocated at start-up and kept until the program ends.
struct InstallList {
  dos::Segment block = 0;
};
InstallList& TheInstallList();
// Entry `index`, counted from 1.
char* InstallEntry(int index);

// How the run ended, for the plain line the host prints once the terminal
// is given back.
enum class InstallEnding { kNone, kCancelled, kFailed, kCompleted };
struct InstallOutcome {
  InstallEnding ending = InstallEnding::kNone;
  std::string reason;  // why an install failed, when known
  // What lay behind a failure, in the host's terms, one plain line each.
  std::vector<std::string> causes;
  std::string hostFolder;   // where a completed install put the game
  std::string gameProgram;  // the host path of its GLIMO.EXE, when it is there
  // The readme copy's failure ends nothing, but is told after the screen:
  // what could not be copied where, empty when the copy was made.
  std::string readmeFailure;
};
InstallOutcome& Outcome();

// Back to the state at load, for a fresh machine in tests.
void ResetInstallState();

}  // namespace glimo
