/*
 * Runs the install as a fixed sequence of steps over the shared InstallState: the source and
 * target prompts, the drive and space checks, making the install folder, the readme copy, the
 * install-list walk and the completion box. Constants are expanded into temp1 and appended through
 * temp2, so the helpers here overwrite both temporaries. A failed check records a cause in
 * Outcome() and ends the program through the error screen. Escape at the source prompt exits as
 * cancelled, while Escape at the target prompt returns to the source prompt. Each step reads
 * variables that earlier steps set, so the order in InstallProcedure matters.
 */
#include "install/install_flow.h"

#include <string>

#include "core/expand.h"
#include "core/memory.h"
#include "core/startup.h"
#include "core/text_ops.h"
#include "dos/dos_files.h"
#include "files/copy.h"
#include "files/drives.h"
#include "install/drive_picker.h"
#include "install/failure_causes.h"
#include "install/install_list.h"
#include "install/install_state.h"
#include "install/message_screens.h"
#include "screen/input.h"
#include "screen/markup.h"
#include "screen/screen_state.h"
#include "screen/windows.h"

namespace glimo {
namespace {

// The free space DriveAndSpaceChecks demands, in bytes.
constexpr int32_t kRequiredBytes = 50000;

// Written to entries 1 to 11 in order. ProcessInstallList skips "CHANGEDISK 1" and stops at the
// empty string.
constexpr const char* kInstallListText[] = {
    "CHANGEDISK 1", "GLIMO.EXE",  "GLIMO.RSC",  "GMANUAL.DOC", "BRIDGE.GLM", "DESERT.GLM",
    "FOREST.GLM",   "GARDEN.GLM", "MEADOW.GLM", "TEMPLE.GLM",  "",
};

void StatusLine(const char* text) {
  SetColours(0, 7);
  FillArea(0, 7, " ", 1, 80, 1, 25);
  Locate(2, 25);
  SayText(text);
}

void FieldTitle(uint16_t column, const char* title) {
  Locate(column, 17);
  SayText(title);
  PrintPlain("\r\n");
  ResetColours();
}

// Appends a constant to the value being built in temp1.
void AppendConstant(InstallState& state, const char* constant) {
  // Overwrites temp2; AppendText here adds temp2 onto the end of temp1.
  ExpandText(kExpandKeepEscapes, state.temp2, constant);
  AppendText(state.temp2, state.temp1);
}

// Appends a variable's text to the value being built in temp1.
void AppendVariable(InstallState& state, const char* variable) {
  CopyNear(state.temp2, variable);
  AppendText(state.temp2, state.temp1);
}

// The field default: `fallback` when the parameter expands to nothing,
// else the expansion of `fromParameters`.
void ChooseDefault(InstallState& state, const char* parameter, const char* fallback,
                   const char* fromParameters) {
  ExpandText(kExpandKeepEscapes, state.temp1, parameter);
  // For the source, an empty "%1" gives "A:". For the target, "%2:\%3" with parameters D and GAMES
  // gives "D:\GAMES". The result lands in workText as the prompt's default.
  StoreConstant(state.workText, CompareText(state.temp1, "") == 0 ? fallback : fromParameters);
}

[[noreturn]] void FailWithReason(const char* reason, const char* drive) {
  InstallState& state = Install();
  // Builds "Not enough room on drive C:" in temp1: the reason, then the drive text. It never
  // returns, because InstallErrorScreen ends the program.
  StoreConstant(state.temp1, reason);
  if (drive != nullptr) AppendVariable(state, drive);
  InstallErrorScreen(state.temp1);
}

// Where the game landed on the host, for the line shown after the screen is
// given back.
void RecordInstalledFolder() {
  // The target drive's current directory is the install directory, however
  // the path was typed (C:GLIMO is relative to where C: stood before).
  TextVar drive = {};
  // Completion puts the target drive text ("C:") in workText just before calling this.
  ExpandText(kExpandResolveEscapes, drive, Install().workText);
  const dos::DosResult<dos::ResolvedPath> resolved = dos::ResolveDosPath(drive);
  if (resolved.ok) Outcome().hostFolder = resolved.value.host.string();
  // The game's program file, the second entry of the install list.
  const dos::DosResult<dos::ResolvedPath> program =
      dos::ResolveDosPath(std::string(drive) + "GLIMO.EXE");
  if (program.ok && program.value.exists) Outcome().gameProgram = program.value.host.string();
}

// The install goes on without the readme, as it did under DOS; only the
// line after the screen tells of it.
void NoteReadmeFailure() {
  InstallState& state = Install();
  TextVar source;
  TextVar target;
  // ReadmeCopy calls this straight after its copy, while readmeSource and workText still name the
  // source and target, e.g. "A:GREADME.1ST to C:\GLIMO\GREADME.GDX".
  ExpandText(kExpandResolveEscapes, source, state.readmeSource, kTextVarSize);
  ExpandText(kExpandResolveEscapes, target, state.workText, kTextVarSize);
  Outcome().readmeFailure = std::string(source) + " to " + target;
}

}  // namespace

void StoreConstant(char* variable, const char* constant) {
  InstallState& state = Install();
  // Goes through temp1, so whatever a caller held in temp1 is lost.
  ExpandText(kExpandKeepEscapes, state.temp1, constant);
  CopyNear(variable, state.temp1);
}

void WriteInstallList() {
  InstallState& state = Install();
  // Starts at 1 to match the 1-based InstallEntry.
  int index = 1;
  for (const char* text : kInstallListText) {
    ExpandText(kExpandKeepEscapes, state.temp1, text);
    CopyText(state.temp1, InstallEntry(index++));
  }
}

void SourceStep() {
  InstallState& state = Install();
  DrawWindow(2, 0, 7, 5, 40, 20, 16);
  StatusLine("Enter drive you're installing FROM (where Glimo disk is inserted)");
  FieldTitle(34, "Source Drive");
  ChooseDefault(state, "%1", "A:", "%1");
  SetColours(0, 2);
  UseBiosOutput();
  Locate(39, 18);
  // The hook is set only for this input and cleared right after it.
  fieldKeyHook = SourceFieldKey;  // F2: the drive picker
  InputLine(state.sourceTyped, 65, state.workText, kTextVarSize);
  fieldKeyHook = nullptr;
  if (escapeFlag) {
    ClearScreen();
    Outcome().ending = InstallEnding::kCancelled;
    ExitProgram(0);
  }
  // Text with a colon is kept as typed ("a:" stays "a:"). Without one, a colon is added and the
  // result uppercased: "a" becomes "A:".
  if (ContainsText(state.sourceTyped, ":")) {
    CopyNear(state.sourceDrive, state.sourceTyped);
  } else {
    CopyNear(state.temp1, state.sourceTyped);
    AppendConstant(state, ":");
    CopyUpper(state.sourceDrive, state.temp1);
  }
  CopyNear(state.temp1, state.sourceDrive);
  // readmeSource becomes e.g. "A:GREADME.1ST", relative to the source drive's current directory.
  AppendConstant(state, "GREADME.1ST");
  CopyNear(state.readmeSource, state.temp1);
  UseDirectOutput();
}

bool TargetStep() {
  InstallState& state = Install();
  DrawWindow(2, 0, 7, 5, 40, 20, 16);
  StatusLine("Enter the drive:\\directory path you wish to install TO");
  FieldTitle(31, "Target Path");
  SetColours(0, 2);
  ChooseDefault(state, "%2", "C:\\GLIMO", "%2:\\%3");
  FillArea(0, 2, " ", 1, 36, 22, 18);
  UseBiosOutput();
  Locate(22, 18);
  fieldKeyHook = TargetFieldKey;
  InputLine(state.targetPath, 65, state.workText, kTextVarSize);
  fieldKeyHook = nullptr;
  // targetShown is an uppercase copy for the instructions line; targetPath keeps the typed case.
  CopyUpper(state.targetShown, state.targetPath);
  // false makes InstallProcedure run the source prompt again.
  return !escapeFlag;
}

void DriveAndSpaceChecks() {
  InstallState& state = Install();
  UseDirectOutput();
  // Characters 1–2 of the target ("C:") pick the drive. SelectDrive returning 0 means failure.
  MidText(state.workText, state.targetPath, 1, 2);
  state.lastResult = SelectDrive(state.workText);
  if (state.lastResult == 0) {
    Outcome().causes.push_back(TargetDriveCause(state.workText));
    FailWithReason("Could not switch to destination drive ", state.workText);
  }
  // The free-space figure is cut to 32 bits before being compared with requiredBytes (50000).
  state.freeBytes = static_cast<int32_t>(FreeSpace(state.workText));
  if (state.freeBytes < state.requiredBytes) {
    Outcome().causes.push_back(
        FreeSpaceCause(state.workText, state.freeBytes, state.requiredBytes));
    FailWithReason("Not enough room on drive ", state.workText);
  }
}

void DirectoryStep() {
  InstallState& state = Install();
  // Moves to the root of the target drive before the folder part of the target, from character 3
  // ("\GLIMO" for "C:\GLIMO"), is made and entered.
  ChangeDir("\\");
  MidText(state.workText, state.targetPath, 3, 255);
  // CreateDir's result is ignored. Only ChangeDir decides success, so a folder that already exists
  // passes.
  CreateDir(state.workText);
  state.lastResult = ChangeDir(state.workText);
  // The source drive is selected again before the check, so it is current whether or not the step
  // failed.
  SelectDrive(state.sourceTyped);
  if (state.lastResult == 0) {
    Outcome().causes.push_back(DirectoryCause(state.targetPath));
    FailWithReason("Could not Create Directory", nullptr);
  }
  // Appends "\" so member names can follow directly: "C:\GLIMO" becomes "C:\GLIMO\".
  CopyNear(state.temp1, state.targetPath);
  AppendConstant(state, "\\");
  CopyNear(state.targetPath, state.temp1);
}

void InstructionsLine() {
  InstallState& state = Install();
  // Builds e.g. "Your instructions: install from drive A: to C:\GLIMO".
  StoreConstant(state.temp1, "Your instructions: install from drive ");
  AppendVariable(state, state.sourceDrive);
  AppendConstant(state, " to ");
  AppendVariable(state, state.targetShown);
  StatusLine(state.temp1);
}

void ReadmeCopy() {
  InstallState& state = Install();
  // The list walk starts at entry 1, the "CHANGEDISK 1" directive.
  state.entryIndex = 1;
  CopyNear(state.temp1, state.targetPath);
  // workText becomes the readme target, e.g. "C:\GLIMO\GREADME.GDX".
  AppendConstant(state, "GREADME.GDX");
  CopyNear(state.workText, state.temp1);
  // InsertDiskPrompt also sets archiveName, which the list walk needs.
  InsertDiskPrompt();
  // CopyFile returning 0 is only noted; the install goes on.
  if (CopyFile(state.readmeSource, state.workText) == 0) NoteReadmeFailure();
}

void Completion() {
  InstallState& state = Install();
  DrawWindow(2, 14, 4, 4, 16, 32, 10);
  SetColours(14, 4);
  Locate(34, 11);
  SayText("  Install ");
  PrintPlain("\r\n");
  ResetColours();
  Locate(34, 12);
  SayText(" Completed");
  PrintPlain("\r\n");
  ResetColours();
  PrintPlain("\n");
  WaitKey();
  ClearScreen();
  // Leaves the target drive current on exit, and gives RecordInstalledFolder its drive text in
  // workText.
  MidText(state.workText, state.targetPath, 1, 2);
  SelectDrive(state.workText);
  Outcome().ending = InstallEnding::kCompleted;
  RecordInstalledFolder();
  ExitProgram(0);
}

void InstallProcedure() {
  StartUp();
  InstallState& state = Install();
  // The block must exist before WriteInstallList writes entries into it.
  TheInstallList().block = AllocBlock(kInstallListBytes);
  state.requiredBytes = kRequiredBytes;
  WriteInstallList();
  SetWindowStyle(7, 0, 15, 0, 0, 7, 7, 0, 0, 0, 2, 1);
  UseDirectOutput();
  ShowBanner();
  // Both prompts repeat until the target prompt is left without Escape.
  do {
    SourceStep();
  } while (!TargetStep());
  DriveAndSpaceChecks();
  DirectoryStep();
  InstructionsLine();
  ReadmeCopy();
  ProcessInstallList();
  Completion();
}

}  // namespace glimo
