// DOS drive, directory and file services (interrupt 21h) on the host. DOS
// drive letters map to host folders; every DOS path is resolved through
// one function, which keeps it inside its drive's folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace glimo::dos {

// DOS error codes the services report.
enum DosError : uint16_t {
  kErrorNone = 0,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorInvalidDrive = 15,
  kErrorNoMoreFiles = 18,
  kErrorWriteFault = 29,
  kErrorReadFault = 30,
  kErrorDiskFull = 39,  // reported by the host for ENOSPC and EFBIG
};

// A service's result: ok with a value, or the DOS error code.
template <typename T>
struct DosResult {
  bool ok = false;
  T value{};
  uint16_t error = kErrorNone;
};

// ---- Drives (host side) ----

// Forgets every mapping; no drive exists, A: is current.
void ResetDrives();
// Maps drive `letter` (A to Z, either case) to a host folder; its current
// directory becomes its root.
void MapDrive(char letter, const std::filesystem::path& folder);
std::optional<std::filesystem::path> DriveFolder(char letter);

// Resolves a DOS path (optional drive prefix, \ or / separators, absolute
// or relative to that drive's current directory, . and ..) to a host path
// inside the drive's folder, matching existing components without regard
// to case. Names that do not exist yet are given as DOS would store them
// (upper case). Nothing outside the drive's folder is ever returned.
struct ResolvedPath {
  std::filesystem::path host;  // the host path
  std::string dos;             // canonical DOS form, such as C:\GLIMO\FILE.TXT
  char drive;                  // 'A' to 'Z'
};
DosResult<ResolvedPath> ResolveDosPath(std::string_view dosPath);

// ---- Interrupt 21h services ----

void SelectDisk(uint8_t driveIndex);  // 0Eh: 0 = A; an index with no drive is ignored
uint8_t CurrentDisk();                // 19h: 0 = A

struct DiskFreeSpace {
  uint16_t sectorsPerCluster;  // FFFFh: invalid or unreadable drive
  uint16_t freeClusters;
  uint16_t bytesPerSector;
  uint16_t totalClusters;
};
DiskFreeSpace GetDiskFreeSpace(uint8_t driveNumber);  // 36h: 0 = current, 1 = A

bool CreateDirectory(const char* path);      // 39h
bool SetCurrentDirectory(const char* path);  // 3Bh

// 1Ah and 4Eh: the search record goes to the area last set (43 bytes).
void SetDiskTransferAddress(uint8_t* area);
bool FindFirst(const char* pattern, uint8_t attributeMask);

DosResult<uint16_t> CreateFile(const char* path, uint8_t attribute);  // 3Ch
DosResult<uint16_t> OpenFile(const char* path, uint8_t accessCode);   // 3Dh
bool CloseFile(uint16_t handle);                                      // 3Eh
DosResult<uint16_t> ReadFile(uint16_t handle, void* buffer, uint16_t count);         // 3Fh
DosResult<uint16_t> WriteFile(uint16_t handle, const void* buffer, uint16_t count);  // 40h
bool DeleteFile(const char* path);                                                   // 41h
// 42h: method 0 from the start, 1 from the current position, 2 from the end.
DosResult<uint32_t> MoveFilePointer(uint16_t handle, int32_t offset, uint8_t method);

struct FileStamp {
  uint16_t time;  // DOS packed time
  uint16_t date;  // DOS packed date
};
DosResult<FileStamp> GetFileDateTime(uint16_t handle);        // 57h, AL = 0
bool SetFileDateTime(uint16_t handle, FileStamp stamp);       // 57h, AL = 1

// Interrupt 24h: while a handler is installed, a critical error (a drive
// that cannot be read) is answered by it instead of the default prompt.
using CriticalErrorHandler = uint8_t (*)();  // returns the action: 0 ignore
CriticalErrorHandler GetCriticalErrorVector();                 // 35h
void SetCriticalErrorVector(CriticalErrorHandler handler);     // 25h

}  // namespace glimo::dos
