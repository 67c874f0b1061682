// DOS drive, directory and file services (interrupt 21h) on the host. DOS
// drive letters map to host folders, or read-only to disk images; every DOS
// path on a folder is resolved through one function, which keeps it inside
// its drive's folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimo::dos {

// DOS error codes the services report.
enum DosError : uint16_t {
  kErrorNone = 0,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorInvalidAccess = 12,
  kErrorInvalidDrive = 15,
  kErrorNoMoreFiles = 18,
  kErrorWriteProtect = 19,
  kErrorNotReady = 21,
  kErrorSeek = 25,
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

// Forgets every mapping; no drive exists, A: is current. Also closes every
// open handle and puts back the default critical-error handler, the host's
// free-space source and no disk transfer area: a fresh machine for tests.
void ResetDrives();
// Maps drive `letter` (A to Z, either case) to a host folder; its current
// directory becomes its root. With `createWhenNeeded` the folder is made
// (with its parents) the first time the drive is used.
void MapDrive(char letter, const std::filesystem::path& folder, bool createWhenNeeded = false);
std::optional<std::filesystem::path> DriveFolder(char letter);
// Maps drive `letter` to the FAT file system in a disk image or on a block
// device, read-only: the image is never written. Its current directory
// becomes its root. A drive maps to a folder or an image, never both.
void MapDriveImage(char letter, const std::filesystem::path& image);
std::optional<std::filesystem::path> DriveImage(char letter);

// Resolves a DOS path (optional drive prefix, \ or / separators, absolute
// or relative to that drive's current directory, . and ..) to a host path
// inside the drive's folder, matching existing components without regard
// to case. Names that do not exist yet are given as DOS would store them
// (upper case). Nothing outside the drive's folder is ever returned.
//
// DOS naming rules kept here: a component may not hold control characters
// or any of " * + , : ; < = > ? [ ] |; a trailing dot is dropped (FILE. is
// FILE); a component of dots only other than . and .. is refused; empty
// components (doubled separators) are skipped. A base name of a DOS device
// (NUL, CON, AUX, PRN, COM1-4, LPT1-3, CLOCK$, any extension) names the
// device, not a file. A symbolic link whose target leaves the drive's folder,
// or has no target, is refused; one that stays inside is followed, and
// `physical` says where it led. The services act on `physical` by walking
// from the drive's root without following any link, so a link swapped in
// after the check is refused, never followed.
struct ResolvedPath {
  std::filesystem::path host;  // the host path
  std::string dos;             // canonical DOS form, such as C:\GLIMO\FILE.TXT
  char drive;                  // 'A' to 'Z'
  // Host names of the components below the drive's root, as found on the
  // host (new ones upper-cased).
  std::vector<std::string> components;
  // The host names to walk from the drive's root to the entry, with every
  // link inside the drive replaced by the path it leads to; and the same
  // for the folder that holds the entry's own name (a link's own folder).
  std::vector<std::string> physical;
  std::vector<std::string> physicalFolder;
  bool exists = false;        // the whole path names an existing host entry
  bool parentExists = false;  // the folder that would hold it exists
  bool device = false;        // the last component names a DOS device
  bool nullDevice = false;    // ... and that device is NUL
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

// A host disk holds far more than 16-bit cluster counts express. The host's
// figures are shown as 512-byte sectors with the smallest power-of-two
// cluster (1 to 64 sectors) that lets the disk's total fit 65535 clusters;
// counts beyond 65535 are cut to 65535. Free bytes are rounded down to
// whole clusters, so the figure never promises room that is not there.
DiskFreeSpace PresentFreeSpace(uint64_t freeBytes, uint64_t totalBytes);
// Where function 36h takes a ready drive's figures from: the host's
// statvfs of the mapped folder, or a replacement (tests). nullptr restores
// the host's.
using FreeSpaceSource = std::function<DiskFreeSpace(char driveLetter)>;
void SetFreeSpaceSource(FreeSpaceSource source);

bool CreateDirectory(const char* path);      // 39h
bool SetCurrentDirectory(const char* path);  // 3Bh

// 1Ah and 4Eh: the search record goes to the area last set (43 bytes).
// Attribute bits: 1 read-only, 2 hidden, 4 system, 10h directory, 20h
// archive. Normal and read-only files are always found; hidden, system and
// directory entries only when the mask has their bit. On the host a dot file
// is hidden, a file its owner may not write is read-only, and nothing is a
// system file. The device NUL is found in every folder that exists.
inline constexpr size_t kSearchRecordSize = 43;
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;
void SetDiskTransferAddress(uint8_t* area);
bool FindFirst(const char* pattern, uint8_t attributeMask);
// The wildcard rules of the search: name and extension (split at the last
// dot) are matched apart; * matches the rest of its part and whatever
// follows it in the pattern's part is ignored; ? matches one character or
// the end of the part; letters match without regard to case. So * alone
// finds only names without an extension, and *.* finds every name.
bool MatchesDosPattern(std::string_view name, std::string_view pattern);

// Handles 0 to 4 belong to the standard devices, as under DOS, and a
// process has 20 handles, so at most 15 files are open at once.
inline constexpr uint16_t kFirstFileHandle = 5;
inline constexpr uint16_t kHandleCount = 20;
int OpenHandleCount();
// The host's descriptor behind an open DOS handle, or -1: for the host's
// own bookkeeping of files being written, never for reading or writing.
int HostDescriptor(uint16_t handle);

// A file its owner may not write stands for the DOS read-only attribute:
// opening it for writing, creating over it and deleting it are refused.
DosResult<uint16_t> CreateFile(const char* path, uint8_t attribute);          // 3Ch
DosResult<uint16_t> OpenFile(const char* path, uint8_t accessCode);           // 3Dh
bool CloseFile(uint16_t handle);                                              // 3Eh
DosResult<uint16_t> ReadFile(uint16_t handle, void* buffer, uint16_t count);  // 3Fh
// 40h. A full disk (host ENOSPC, EFBIG, EDQUOT) is not a failure, as under
// DOS: the result is ok with fewer bytes than asked and error kErrorDiskFull.
// A count of 0 writes nothing.
DosResult<uint16_t> WriteFile(uint16_t handle, const void* buffer, uint16_t count);
// The host's errno behind the last create, write or directory creation that
// failed or came back short, 0 when there was none since it was cleared.
// DOS keeps no more than its error code; the host keeps this for the plain
// account of a failure it gives once the screen is given back.
int LastHostErrno();
void ClearLastHostErrno();
bool DeleteFile(const char* path);  // 41h
// 42h: method 0 from the start, 1 from the current position, 2 from the end.
DosResult<uint32_t> MoveFilePointer(uint16_t handle, int32_t offset, uint8_t method);

struct FileStamp {
  uint16_t time;  // DOS packed time
  uint16_t date;  // DOS packed date
  // The host's own modification time behind the two words, when the stamp
  // was read from a host file: a stamp passed on unchanged gives the target
  // exactly that time, odd seconds, fractions and summer-time hour included,
  // which the words alone cannot tell.
  struct timespec host = {0, 0};
  bool hasHost = false;
};
DosResult<FileStamp> GetFileDateTime(uint16_t handle);   // 57h, AL = 0
bool SetFileDateTime(uint16_t handle, FileStamp stamp);  // 57h, AL = 1
// The stamp of a host time in local time, and back. DOS keeps even seconds
// from 1980 to 2107; times outside are clamped to that range.
FileStamp StampFromTime(std::time_t time);
std::time_t TimeFromStamp(FileStamp stamp);

// Interrupt 24h: a critical error (a mapped drive whose folder or image
// cannot be read, a write to an image drive, which is write-protected) is
// put to the handler in the vector. The host has no disk to insert and no
// tab to slide, so whatever the handler answers the call then fails; the
// default handler answers fail (3) and never prompts.
using CriticalErrorHandler = uint8_t (*)();                 // returns the action: 0 ignore
CriticalErrorHandler GetCriticalErrorVector();              // 35h
void SetCriticalErrorVector(CriticalErrorHandler handler);  // 25h; nullptr: the default
uint8_t DefaultCriticalErrorHandler();

}  // namespace glimo::dos
