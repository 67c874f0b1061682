// Plain accounts of why an install failed, for the lines the host prints
// once the screen is given back. The install-error box says only that
// something went wrong; these say what, in the host's terms (drive
// mappings, host folders, bytes). Each looks at the drives as they are at
// the moment of the failure and writes nothing. Every text operand is taken
// as the procedure holds it, and expanded as the services would expand it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glimo {

// The target drive (the first two characters of the target path) could not
// be selected.
std::string TargetDriveCause(const char* driveText);

// The target drive showed fewer free bytes than the install asks for.
std::string FreeSpaceCause(const char* driveText, int32_t freeBytes, int32_t requiredBytes);

// The install directory could neither be made nor entered; `targetPath` is
// the path as typed.
std::string DirectoryCause(const char* targetPath);

// A member could not be extracted: the source drive as typed, the archive
// name, the install-list entry and the install directory (ending in "\").
std::vector<std::string> ExtractionCauses(const char* sourceTyped, const char* archiveName,
                                          const char* entry, const char* targetDirectory);

}  // namespace glimo
