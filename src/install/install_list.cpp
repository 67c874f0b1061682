/*
 * Walks the install list from state.entryIndex. CHANGEDISK entries are skipped, a folder is made
 * for each MAKEDIR entry, and every other entry is extracted from archiveName into targetPath.
 * Each walk step first copies its entry into temp1. ReadmeCopy must already have set archiveName
 * and entryIndex. A failed extraction records the reason and causes, then ends the program through
 * the error screen.
 */
#include "install/install_list.h"

#include <string>

#include "archive/extract.h"
#include "core/expand.h"
#include "core/text_ops.h"
#include "dos/dos_files.h"
#include "files/drives.h"
#include "install/failure_causes.h"
#include "install/install_flow.h"
#include "install/install_state.h"
#include "install/message_screens.h"
#include "screen/markup.h"
#include "screen/screen_state.h"
#include "screen/windows.h"

namespace glimo {
namespace {

void MakeDirectory(InstallState& state) {
  MidText(state.workText, state.targetPath, 1, 2);
  state.lastResult = SelectDrive(state.workText);
  // The folder name starts at character 9, past "MAKEDIR ": "MAKEDIR MAPS" gives "MAPS".
  MidText(state.workText, state.temp1, 9, 255);
  CreateDir(state.workText);
  // Switches back to the source drive so later extractions open the archive there.
  SelectDrive(state.sourceTyped);
}

void ExtractEntry(InstallState& state) {
  char* entry = InstallEntry(state.entryIndex);
  DrawWindow(2, 0, 7, 5, 60, 10, 16);
  SetColours(0, 7);
  Locate(12, 18);
  StoreConstant(state.temp1, "Extracting ");
  CopyText(entry, state.temp2);
  AppendText(state.temp2, state.temp1);
  SayText(state.temp1);
  PrintPlain("\r\n");
  ResetColours();
  // The cursor waits in the corner while the member is written.
  SetCursor(1, 1);
  // Clearing the host errno first lets the cause text tell a write error from a damaged member.
  dos::ClearLastHostErrno();
  state.lastResult = ExtractMember(state.archiveName, entry, state.targetPath);
  if (state.lastResult == 0) {
    Outcome().reason = std::string("could not extract ") + entry + " from " + state.archiveName;
    Outcome().causes =
        ExtractionCauses(state.sourceTyped, state.archiveName, entry, state.targetPath);
    InstallErrorScreen();
  }
}

}  // namespace

void ProcessInstallList() {
  InstallState& state = Install();
  // The block has room for 475 entries; a list without its empty end entry
  // must not lead the walk past it.
  for (; state.entryIndex >= 1 && state.entryIndex <= kInstallListEntries; ++state.entryIndex) {
    CopyText(InstallEntry(state.entryIndex), state.temp1);
    // The first empty entry ends the walk.
    if (CompareText(state.temp1, "") == 0) return;
    if (ContainsText(state.temp1, "CHANGEDISK")) continue;
    if (ContainsText(state.temp1, "MAKEDIR")) {
      MakeDirectory(state);
      continue;
    }
    ExtractEntry(state);
  }
}

}  // namespace glimo
