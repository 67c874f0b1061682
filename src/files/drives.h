// Drives and directories: readiness and selection of a drive, the current
// directory, new directories, free space and the search for a file. Every
// text operand is expanded first; results are 1 for success and 0 for
// failure, except FreeSpace.
#pragma once

#include <cstdint>

namespace glimo {

// 1 when the drive named by the first character of the text is ready, 0
// when it is not or does not exist. Never lets DOS prompt the user.
int16_t DriveReady(const char* driveText);
// 1 when the drive was ready and is now current; 0 leaves the current
// drive as it was. Only the first character counts: C:\ANYTHING selects C.
int16_t SelectDrive(const char* driveText);
// The handler DriveReady puts in the critical-error vector for the length
// of its test: it answers every critical error with ignore (0).
uint8_t CriticalErrorHandler();

// 1 when the current directory (of the drive the path names) was changed.
int16_t ChangeDir(const char* path);
// 1 when the directory was created; 0 also when it exists already.
int16_t CreateDir(const char* path);
// Free bytes of the drive: (sectors per cluster × bytes per sector) kept in
// 16 bits, times the free clusters. A drive that does not exist gives the
// current drive's figure.
uint32_t FreeSpace(const char* driveText);
// 1 when an entry matches the name (wildcards allowed). Names ending in
// "nul" search without hidden files (mask 4), others with them (mask 7);
// directories are never found.
int16_t FileExists(const char* fileName);

}  // namespace glimo
