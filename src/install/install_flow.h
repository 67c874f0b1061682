// The install procedure: the program's main procedure, from start-up to
// one of its exits. It never returns.
#pragma once

namespace glimo {

[[noreturn]] void InstallProcedure();

// The steps, for tests that start part-way.
void WriteInstallList();
void SourceStep();
// Returns false when Escape sent the user back to the source step.
bool TargetStep();
void DriveAndSpaceChecks();
void DirectoryStep();
void InstructionsLine();
void ReadmeCopy();
[[noreturn]] void Completion();

// Stores a constant in a variable as the procedure stores every constant:
// expanded with escapes kept, then moved with the 127-character copy.
void StoreConstant(char* variable, const char* constant);

}  // namespace glimo
