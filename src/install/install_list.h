// The walk over the install list: directives and members to extract.
#pragma once

namespace glimo {

// Processes the list from `entryIndex` until the first empty entry. A
// failed extraction ends the program through the install-error screen.
void ProcessInstallList();

}  // namespace glimo
