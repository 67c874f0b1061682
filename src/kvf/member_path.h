// Where a member goes below the target folder. Archivers on DOS, Windows,
// Unix and the Mac write names with \, / or FFh between folders, and some
// write them from the root (\GAMES\X.EXE) or with a drive (C:X.EXE); such
// a name is taken as relative, as tar does, with a note. Unix symbolic
// links are stored as "name|target".
#pragma once

#include <string>
#include <vector>

#include "archive/member_header.h"

namespace glimo::kvf {

struct MemberPath {
  std::vector<std::string> folders;  // the folders below the target, in order
  std::string file;                  // the file's own name; empty for a folder member
  std::string shown;                 // the whole relative name, / between the parts
  std::string removedPrefix;         // a leading separator or drive taken off ("/", "C:")
  bool isFolder = false;
  bool isLink = false;
  std::string linkTarget;  // as stored, for a link member
};

// The path of the member `header` names; false with `why` set when the
// name is empty or would leave the target folder (a .. component, a
// control character, a DOS device name).
bool SplitMemberPath(const MemberHeader& header, MemberPath* path, std::string* why);

// The name with \ and FFh turned into /, for matching patterns written
// with either separator.
std::string SlashedName(const std::string& name);

}  // namespace glimo::kvf
