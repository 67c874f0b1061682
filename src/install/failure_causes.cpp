/*
 * Builds the plain lines that say why a step of the install failed, looking at drive mappings,
 * host folders and the archive only after the failure. Each public function first expands its text
 * operand as the procedure would, then narrows down the cause. Drive-level checks (mapped, ready,
 * free space) come from the dos layer. Path checks use ResolveDosPath plus stat and access on the
 * host path. ExtractionCauses reopens the archive through its own handle and walks the member
 * headers to tell a missing member from a damaged archive or a failed write.
 */
#include "install/failure_causes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>

#include "archive/match_name.h"
#include "archive/member_header.h"
#include "core/expand.h"
#include "core/memory.h"
#include "dos/dos_files.h"

namespace glimo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoTargetPath = "no target path was given: type one such as C:\\GLIMO";

// Resolves escapes, capped at kTextVarSize, and hands back a std::string so callers can index and
// concatenate it.
std::string Expanded(const char* text) {
  TextVar expanded = {};
  ExpandText(kExpandResolveEscapes, expanded, text, kTextVarSize);
  return expanded;
}

// ASCII-only uppercasing: any byte outside a–z, including code-page glyphs, passes through
// unchanged.
char UpperLetter(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsLetter(char c) {
  const char upper = UpperLetter(c);
  return upper >= 'A' && upper <= 'Z';
}

// 'c' gives "C:".
std::string DriveName(char letter) {
  return std::string(1, UpperLetter(letter)) + ":";
}

// A letter counts as mapped when it has either a host folder or a disk image.
bool IsMapped(char letter) {
  return dos::DriveFolder(letter).has_value() || dos::DriveImage(letter).has_value();
}

std::string NotMapped(char letter) {
  const std::string drive = DriveName(letter);
  return "drive " + drive + " is not mapped to a folder or a disk image (map it with --drive " +
         std::string(1, UpperLetter(letter)) + "=FOLDER)";
}

// Why a mapped drive is not ready: its folder or image cannot be reached.
std::string NotReady(char letter) {
  const std::string drive = DriveName(letter);
  // An image mapping is checked first. The image is reported as unreadable without the host file
  // being looked at.
  if (const std::optional<fs::path> image = dos::DriveImage(letter)) {
    return "drive " + drive + " is the disk image " + image->string() +
           ", which cannot be read as a FAT disk";
  }
  // DriveCause only comes here for mapped drives, so without an image there is a folder. value_or
  // still yields an empty path if not.
  const fs::path folder = dos::DriveFolder(letter).value_or(fs::path());
  struct stat info;
  int error = 0;
  // Three checks, in order: the path exists, it is a directory, and it can be listed and entered
  // (R_OK|X_OK). The first one that fails supplies the errno. If all pass, error stays 0 and the
  // message carries no system reason.
  if (stat(folder.c_str(), &info) != 0) {
    error = errno;
  } else if (!S_ISDIR(info.st_mode)) {
    error = ENOTDIR;
  } else if (access(folder.c_str(), R_OK | X_OK) != 0) {
    error = errno;
  }
  return "drive " + drive + " is the folder " + folder.string() + ", which cannot be read" +
         (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
}

std::string DriveCause(char letter) {
  return IsMapped(letter) ? NotReady(letter) : NotMapped(letter);
}

// GetDiskFreeSpace takes a 1-based drive number: 'A' gives 1, 'c' gives 3. A sectorsPerCluster of
// 0xFFFF is taken as the drive not answering.
bool DriveReady(char letter) {
  const dos::DiskFreeSpace space =
      dos::GetDiskFreeSpace(static_cast<uint8_t>(UpperLetter(letter) - 'A' + 1));
  return space.sectorsPerCluster != 0xFFFF;
}

uint64_t FreeBytes(char letter) {
  const dos::DiskFreeSpace space =
      dos::GetDiskFreeSpace(static_cast<uint8_t>(UpperLetter(letter) - 'A' + 1));
  if (space.sectorsPerCluster == 0xFFFF) return 0;
  // Computed in 64 bits so the product cannot overflow: 8 sectors × 512 bytes × 1000 clusters =
  // 4,096,000 free bytes.
  return uint64_t{space.sectorsPerCluster} * space.bytesPerSector * space.freeClusters;
}

bool IsDiskFull(int error) {
  // The errors that count as "the disk is full": no space, file too large, quota exceeded.
  return error == ENOSPC || error == EFBIG || error == EDQUOT;
}

// The first folder of a DOS path ("C:\A\B\C") that does not exist, or is
// a file, in DOS and host form.
std::string FirstMissingFolder(const std::string& dosPath) {
  // The scan starts at index 3, past "C:\", so each separator ends one more folder prefix. For
  // "C:\A\B\C" it checks "C:\A", then "C:\A\B"; the full path itself is never checked.
  for (size_t at = dosPath.find_first_of("\\/", 3); at != std::string::npos;
       at = dosPath.find_first_of("\\/", at + 1)) {
    const dos::DosResult<dos::ResolvedPath> folder = dos::ResolveDosPath(dosPath.substr(0, at));
    std::error_code ec;
    // A prefix that exists but is not a directory is reported as soon as it is reached.
    if (folder.ok && folder.value.exists && !fs::is_directory(folder.value.host, ec)) {
      return folder.value.dos + " is a file, not a folder (" + folder.value.host.string() + ")";
    }
    // The first prefix that is missing is the cause, since DirectoryStep makes only the last
    // folder of the path.
    if (folder.ok && !folder.value.exists) {
      return "the folder " + folder.value.dos + " does not exist (" + folder.value.host.string() +
             "): only the last folder of the target path is made";
    }
  }
  // Reached when every prefix is an existing folder or failed to resolve.
  return "a folder above " + dosPath + " does not exist";
}

// ---- the archive ----

size_t ReadFromHandle(void* context, uint8_t* buffer, size_t count) {
  // context points at the archive handle. A failed read is passed back as 0 bytes.
  const auto handle = *static_cast<uint16_t*>(context);
  const dos::DosResult<uint16_t> got = dos::ReadFile(handle, buffer, static_cast<uint16_t>(count));
  return got.ok ? got.value : 0;
}

struct MemberSearch {
  bool found = false;
  // After the search this holds the last header read, whether it matched or not.
  MemberHeader header;
  HeaderProblem problem = HeaderProblem::kNone;  // a damaged header ended the search
};

// The first member whose name matches the pattern, as the extraction finds
// it, read through a handle of its own.
MemberSearch FindMember(uint16_t handle, const std::string& pattern) {
  MemberSearch search;
  for (;;) {
    const HeaderStatus status =
        ReadHeaderFrom(&ReadFromHandle, &handle, search.header, &search.problem);
    // End of archive or a damaged header both stop the search with found false. ExtractionCauses
    // tells the two apart by problem.
    if (status != HeaderStatus::kRead) return search;
    // MatchMemberName returns nonzero on a match.
    if (MatchMemberName(search.header.name, pattern.c_str()) != 0) {
      search.found = true;
      return search;
    }
    // A packed size above INT32_MAX cannot go to the signed seek, so the search stops as not
    // found.
    if (search.header.packedSize > INT32_MAX) return search;
    // Seeks relative to the current position (origin 1) past the packed data, so the next read
    // lands on the next header.
    if (!dos::MoveFilePointer(handle, static_cast<int32_t>(search.header.packedSize), 1).ok) {
      return search;
    }
  }
}

// Where the archive was looked for: its host folder, or the disk image.
std::string LookedIn(const std::string& archive, char drive) {
  // An image-mapped drive has no host folder to name, so the image itself is named.
  if (const std::optional<fs::path> image = dos::DriveImage(drive)) {
    return "the disk image " + image->string();
  }
  const dos::DosResult<dos::ResolvedPath> path = dos::ResolveDosPath(archive);
  // Otherwise the host folder holding the archive, or just the drive name when the path does not
  // resolve.
  return path.ok ? path.value.host.parent_path().string() : "drive " + DriveName(drive);
}

std::string MemberCause(const MemberHeader& header, const std::string& entry,
                        const std::string& archive, const std::string& targetDirectory) {
  const std::string member = std::string(header.name) + " in " + archive;
  // Checks run in order: folder entry, host write error (disk full with byte counts, or any other
  // errno), unknown method, then damage by elimination.
  if (MethodOf(header) == MemberMethod::kDirectory) {
    return member + " is a folder entry (-lhd-), not a file";
  }
  // ExtractEntry clears the host errno before ExtractMember, so a nonzero value here comes from
  // this extraction.
  const int error = dos::LastHostErrno();
  // targetDirectory ends in "\", so the name joins directly: "C:\GLIMO\" + "GLIMO.EXE".
  const std::string written = targetDirectory + header.name;
  const dos::DosResult<dos::ResolvedPath> output = dos::ResolveDosPath(written);
  const std::string where = output.ok ? output.value.host.string() : written;
  // targetDirectory[0] is the drive letter; the empty check guards that index.
  if (IsDiskFull(error) && !targetDirectory.empty()) {
    return "drive " + DriveName(targetDirectory[0]) + " is full: " + entry + " needs " +
           std::to_string(header.unpackedSize) + " bytes and " +
           std::to_string(FreeBytes(targetDirectory[0])) + " are free (" +
           (output.ok ? output.value.host.parent_path().string() : targetDirectory) + ")";
  }
  if (error != 0) return entry + " could not be written to " + where + ": " + std::strerror(error);
  if (!IsKnownMethod(header)) {
    return member + " is packed with the method " + header.method +
           ", which the installer cannot unpack";
  }
  return member + " is damaged: its data does not unpack, or does not match its CRC";
}

}  // namespace

std::string TargetDriveCause(const char* driveText) {
  const std::string drive = Expanded(driveText);
  if (drive.empty()) return kNoTargetPath;
  // Text must look like "C:". "1:" or "C" fails here, before any drive lookup.
  if (drive.size() < 2 || drive[1] != ':' || !IsLetter(drive[0])) {
    return "the target path must begin with a drive letter and a colon, such as C:\\GLIMO";
  }
  return DriveCause(drive[0]);
}

std::string FreeSpaceCause(const char* driveText, int32_t freeBytes, int32_t requiredBytes) {
  const std::string drive = Expanded(driveText);
  if (drive.empty()) return kNoTargetPath;
  const char letter = drive[0];
  // An image-mapped drive is only read, so the message points to a folder mapping rather than
  // quoting byte counts.
  if (const std::optional<fs::path> image = dos::DriveImage(letter)) {
    return "drive " + DriveName(letter) + " is the disk image " + image->string() +
           ", which is only ever read: install to a drive mapped to a folder";
  }
  const std::optional<fs::path> folder = dos::DriveFolder(letter);
  return "drive " + DriveName(letter) + (folder ? " (" + folder->string() + ")" : "") + " has " +
         std::to_string(freeBytes) + " bytes free; the installer asks for at least " +
         std::to_string(requiredBytes);
}

std::string DirectoryCause(const char* targetPath) {
  const std::string path = Expanded(targetPath);
  if (path.empty()) return kNoTargetPath;
  const char letter = UpperLetter(path[0]);
  // path[0] is taken as the letter and everything from index 2 as the folder: "C:\GLIMO" gives
  // "\GLIMO", and "C:" gives an empty folder.
  const std::string folder = path.size() > 2 ? path.substr(2) : "";
  if (folder.empty()) {
    return "the target path " + path + " names no folder: type one such as " + DriveName(letter) +
           "\\GLIMO";
  }
  // Rebuilt with the uppercased letter: "c:\glimo" becomes "C:\glimo".
  const std::string dosPath = DriveName(letter) + folder;
  if (const std::optional<fs::path> image = dos::DriveImage(letter)) {
    return "drive " + DriveName(letter) + " is the disk image " + image->string() +
           ", which is only ever read";
  }
  const dos::DosResult<dos::ResolvedPath> resolved = dos::ResolveDosPath(dosPath);
  if (!resolved.ok) {
    // ResolveDosPath errors become causes. Path-not-found is read as a name DOS rejects, and
    // access-denied as a link leaving the drive. Any other error falls back to the state of the
    // drive itself.
    switch (resolved.error) {
      case dos::kErrorPathNotFound:
        return "the target path " + path +
               " holds a name DOS does not allow (control characters, \" * + , : ; < = > ? [ ] "
               "| or dots only)";
      case dos::kErrorAccessDenied:
        return "the target path " + path + " leads through a link out of drive " +
               DriveName(letter);
      default:
        return DriveCause(letter);
    }
  }
  const dos::ResolvedPath& target = resolved.value;
  if (target.device) return "the target path " + path + " names a DOS device, not a folder";
  // A missing parent means the single CreateDir could not make the target; FirstMissingFolder
  // names the missing folder nearest the root.
  if (!target.parentExists) return FirstMissingFolder(target.dos);
  // The target exists, yet entering it failed. It is reported as a file when stat says so;
  // otherwise the EACCES text is used.
  if (target.exists) {
    struct stat info;
    if (stat(target.host.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
      return target.dos + " is a file, not a folder (" + target.host.string() + ")";
    }
    return "the folder " + target.host.string() + " cannot be entered: " + std::strerror(EACCES);
  }
  // The target was neither there nor made. The last host errno, when set, gives the reason;
  // otherwise the EACCES text is used.
  const int error = dos::LastHostErrno();
  return "the folder " + target.dos + " could not be made in " +
         target.host.parent_path().string() + ": " + std::strerror(error != 0 ? error : EACCES);
}

std::vector<std::string> ExtractionCauses(const char* sourceTyped, const char* archiveName,
                                          const char* entry, const char* targetDirectory) {
  std::vector<std::string> causes;
  const std::string source = Expanded(sourceTyped);
  const std::string archive = Expanded(archiveName);
  const std::string target = Expanded(targetDirectory);
  std::string pattern = Expanded(entry);
  // The pattern is uppercased before matching: "glimo.exe" is searched as "GLIMO.EXE".
  for (char& c : pattern) c = UpperLetter(c);
  // CurrentDisk counts from 0 here ('A' + 0 is A), unlike the 1-based number GetDiskFreeSpace
  // takes.
  const char current = static_cast<char>('A' + dos::CurrentDisk());
  // A source that is not a letter, or whose drive is not ready, adds a first cause saying the
  // archive was looked for on the current drive instead.
  if (!source.empty() && (!IsLetter(source[0]) || !DriveReady(source[0]))) {
    std::string cause = IsLetter(source[0]) ? DriveCause(source[0])
                                            : "the source drive " + source + " is not a drive";
    causes.push_back(cause + ", so " + archive + " was looked for on drive " + DriveName(current) +
                     " instead");
  }
  // Opened by name with mode 0, relative to the current drive.
  const dos::DosResult<uint16_t> handle = dos::OpenFile(archive.c_str(), 0);
  if (!handle.ok) {
    const bool missing =
        handle.error == dos::kErrorFileNotFound || handle.error == dos::kErrorPathNotFound;
    causes.push_back(archive + (missing ? " is not on drive " : " cannot be read on drive ") +
                     DriveName(current) + " (looked in " + LookedIn(archive, current) + ")");
    // Without the archive nothing more can be examined, so this path yields at most two causes.
    return causes;
  }
  uint16_t archiveHandle = handle.value;
  const MemberSearch search = FindMember(archiveHandle, pattern);
  // Closed before the texts are built; the header copied into search is all MemberCause reads.
  dos::CloseFile(archiveHandle);
  const std::string archiveShown = archive + " on drive " + DriveName(current);
  // Exactly one member cause is added: why a matched member failed, damage found before any match,
  // or the member's absence.
  if (search.found) {
    causes.push_back(MemberCause(search.header, pattern, archive, target));
  } else if (search.problem != HeaderProblem::kNone) {
    causes.push_back(archiveShown + " is damaged before its member " + pattern + ": " +
                     HeaderProblemText(search.problem));
  } else {
    causes.push_back(archiveShown + " holds no member " + pattern + " (looked in " +
                     LookedIn(archive, current) + ")");
  }
  return causes;
}

}  // namespace glimo
