// Drive letters on the host: the table of mapped folders, the current drive
// and each drive's current directory, the one function that turns a DOS
// path into a host path, and the drive services (select disk, free space,
// create and change directory, the critical-error vector).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "dos/dos_files.h"
#include "dos/dos_files_internal.h"
#include "dos/image_drive.h"
#include "pc/cp437.h"

namespace glimo::dos {
namespace fs = std::filesystem;
using detail::UpperAscii;
using detail::UpperName;

namespace {

constexpr int kDriveCount = 26;

struct Drive {
  fs::path folder;  // empty: no drive behind the letter
  bool createWhenNeeded = false;
  std::vector<std::string> currentDir;  // host names of the components below the root
};

struct DriveTable {
  std::array<Drive, kDriveCount> drives;
  uint8_t current = 0;  // A:, the drive the program was started from
  CriticalErrorHandler criticalError = DefaultCriticalErrorHandler;
  FreeSpaceSource freeSpaceSource;
};

DriveTable& Table() {
  static DriveTable table;
  return table;
}

int LetterIndex(char letter) {
  const char upper = UpperAscii(letter);
  return (upper >= 'A' && upper <= 'Z') ? upper - 'A' : -1;
}

enum class DriveState { kNone, kNotReady, kReady };

// A mapped folder that is missing or cannot be read is a drive without a
// readable disk: it exists, but it is not ready.
DriveState CheckDrive(Drive& drive) {
  if (drive.folder.empty()) return DriveState::kNone;
  if (drive.createWhenNeeded) {
    // Tried on every use until it works, so a folder removed meanwhile
    // comes back as the user's drive would.
    std::error_code ignored;
    fs::create_directories(drive.folder, ignored);
  }
  struct stat info;
  if (stat(drive.folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return DriveState::kNotReady;
  }
  if (access(drive.folder.c_str(), R_OK | X_OK) != 0) return DriveState::kNotReady;
  return DriveState::kReady;
}

// DOS would ask the user what to do; the handler in the vector answers
// instead. No disk can be inserted on the host, so the call fails whatever
// the answer.
void RaiseCriticalError() {
  (void)Table().criticalError();
}

// The drive's state, with the critical error raised for a drive that is
// not ready; kNone and kNotReady both leave `error` set.
DriveState UseDrive(Drive& drive, uint16_t& error) {
  const DriveState state = CheckDrive(drive);
  if (state == DriveState::kNone) error = kErrorInvalidDrive;
  if (state == DriveState::kNotReady) {
    RaiseCriticalError();
    error = kErrorNotReady;
  }
  return state;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsValidNameChar(unsigned char c) {
  if (c < 0x20) return false;
  return std::string_view("\"*+,:;<=>?[]|").find(static_cast<char>(c)) == std::string_view::npos;
}

// The component as DOS takes it, or nothing when DOS would refuse it.
std::optional<std::string> CleanComponent(std::string_view part) {
  if (std::all_of(part.begin(), part.end(), [](char c) { return c == '.'; })) return std::nullopt;
  if (!std::all_of(part.begin(), part.end(),
                   [](char c) { return IsValidNameChar(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  // FILE. is FILE: a dot with no extension after it is not kept.
  while (part.back() == '.') part.remove_suffix(1);
  // The host spells names in UTF-8: a name typed on the PC's code page (é
  // is 82h) becomes the host name of the same glyphs, never raw bytes.
  return host::Utf8FromCp437(part);
}

// DOS devices take their name from the base name alone, whatever the
// extension and the folder: C:\GAMES\NUL.TXT is the null device.
enum class Device { kNone, kNul, kOther };

Device DeviceOf(std::string_view component) {
  const std::string base = UpperName(component.substr(0, component.find('.')));
  if (base == "NUL") return Device::kNul;
  static constexpr std::array<std::string_view, 11> kOthers = {
      "CON", "AUX", "PRN", "CLOCK$", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
  return std::find(kOthers.begin(), kOthers.end(), base) != kOthers.end() ? Device::kOther
                                                                          : Device::kNone;
}

// Whether the canonical path `inner` lies in the canonical folder `root`.
bool Inside(const fs::path& inner, const fs::path& root) {
  const std::string& in = inner.native();
  std::string prefix = root.native();
  if (in == prefix) return true;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  return in.compare(0, prefix.size(), prefix) == 0;
}

// The host's spelling of `name` in the folder `folder`: the exact name when
// it exists, else the first in byte order of the names that differ from it
// only in case, so that the choice is the same every time.
std::optional<std::string> FindHostName(int folder, const std::string& name) {
  struct stat info;
  if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return name;
  std::vector<std::string> names;
  if (!host::ListFolder(folder, names)) return std::nullopt;
  std::optional<std::string> best;
  for (std::string& entry : names) {
    if (detail::SameNameNoCase(entry, name) && (!best || entry < *best)) best = std::move(entry);
  }
  return best;
}

// Where the link `name` in the folder `physical` leads, as names below the
// drive's root, or nothing when it leads out of the drive or to nothing (a
// link to nothing would let a create escape through it). Reading the link
// by its path may race with a swap, but the answer is only a list of names
// that the services then walk without following links: at worst the walk
// fails.
std::optional<std::vector<std::string>> LinkTargetInDrive(const fs::path& root,
                                                          const std::vector<std::string>& physical,
                                                          const std::string& name) {
  fs::path link = root;
  for (const std::string& part : physical) link /= part;
  std::error_code ec;
  const fs::path target = fs::canonical(link / name, ec);
  if (ec || !Inside(target, root)) return std::nullopt;
  std::vector<std::string> names;
  for (const fs::path& part : target.lexically_relative(root)) {
    if (part != ".") names.push_back(part.native());
  }
  return names;
}

host::UniqueFd OpenRoot(const fs::path& folder) {
  return host::UniqueFd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

namespace detail {

std::string UpperName(std::string_view name) {
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(), UpperAscii);
  return upper;
}

bool SameNameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperAscii(x) == UpperAscii(y);
         });
}

// The drive's own folder is the user's choice and may be reached through
// links; only what lies below it is walked without them.
host::UniqueFd OpenDriveRoot(char drive) {
  const std::optional<fs::path> folder = DriveFolder(drive);
  if (!folder) {
    errno = ENOENT;
    return host::UniqueFd();
  }
  return OpenRoot(*folder);
}

namespace {
host::UniqueFd OpenFolderOf(int root, const std::vector<std::string>& names) {
  if (names.empty()) {
    errno = EINVAL;  // the root is held in no folder of the drive
    return host::UniqueFd();
  }
  return host::UniqueFd(host::OpenParentBeneath(root, names));
}
}  // namespace

host::UniqueFd OpenEntryFolder(int root, const ResolvedPath& path) {
  return OpenFolderOf(root, path.physical);
}

host::UniqueFd OpenNameFolder(int root, const ResolvedPath& path) {
  if (path.components.empty()) return OpenFolderOf(root, {});
  return host::UniqueFd(host::OpenBeneath(root, path.physicalFolder, O_PATH | O_DIRECTORY));
}

host::UniqueFd OpenFolder(int root, const ResolvedPath& path, int flags) {
  return host::UniqueFd(host::OpenBeneath(root, path.physical, flags | O_DIRECTORY));
}

bool StatEntry(int root, const ResolvedPath& path, struct stat& info) {
  if (path.physical.empty()) return fstat(root, &info) == 0;
  const host::UniqueFd folder = OpenEntryFolder(root, path);
  return folder.valid() &&
         fstatat(folder.get(), path.physical.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace detail

void ResetDrives() {
  Table() = DriveTable{};
  detail::UnmapAllImageDrives();
  detail::CloseAllHandles();
  detail::ForgetDiskTransferArea();
}

void MapDrive(char letter, const fs::path& folder, bool createWhenNeeded) {
  const int index = LetterIndex(letter);
  if (index < 0) return;
  std::error_code ec;
  fs::path absolute = fs::absolute(folder, ec);
  Drive& drive = Table().drives[static_cast<size_t>(index)];
  drive.folder = ec ? folder : absolute.lexically_normal();
  drive.createWhenNeeded = createWhenNeeded;
  drive.currentDir.clear();
  detail::UnmapImageDrive(index);
}

void MapDriveImage(char letter, const fs::path& image) {
  const int index = LetterIndex(letter);
  if (index < 0) return;
  Table().drives[static_cast<size_t>(index)] = Drive{};
  std::error_code ec;
  const fs::path absolute = fs::absolute(image, ec);
  detail::MapImageDrive(index, ec ? image : absolute.lexically_normal());
}

std::optional<fs::path> DriveFolder(char letter) {
  const int index = LetterIndex(letter);
  if (index < 0) return std::nullopt;
  const Drive& drive = Table().drives[static_cast<size_t>(index)];
  if (drive.folder.empty()) return std::nullopt;
  return drive.folder;
}

DosResult<ResolvedPath> ResolveDosPath(std::string_view dosPath) {
  DosResult<ResolvedPath> result;
  DriveTable& table = Table();
  int index = table.current;
  std::string_view rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':') {
    index = LetterIndex(rest[0]);
    if (index < 0) {
      result.error = kErrorInvalidDrive;
      return result;
    }
    rest.remove_prefix(2);
  }
  Drive& drive = table.drives[static_cast<size_t>(index)];
  if (UseDrive(drive, result.error) != DriveState::kReady) return result;
  std::error_code ec;
  const fs::path root = fs::canonical(drive.folder, ec);
  if (ec) {
    result.error = kErrorNotReady;
    return result;
  }

  // . and .. are taken by name, as DOS takes them, and the host is never
  // asked for "..": .. at the root stays at the root, so no path climbs out.
  std::vector<std::string> parts;
  if (rest.empty() || !IsSeparator(rest.front())) parts = drive.currentDir;
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    std::optional<std::string> name = CleanComponent(part);
    if (!name) {
      result.error = kErrorPathNotFound;
      return result;
    }
    parts.push_back(std::move(*name));
  }

  ResolvedPath& resolved = result.value;
  resolved.drive = static_cast<char>('A' + index);
  const host::UniqueFd rootFd = OpenRoot(root);
  if (!rootFd.valid()) {
    result.error = kErrorNotReady;
    return result;
  }
  // The folder reached so far, held open: each name is looked up in it, not
  // by a path that could lead elsewhere by now.
  host::UniqueFd folder(openat(rootFd.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::vector<std::string> physical;
  fs::path host = root;
  bool present = true;  // every component so far exists on the host
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    present = present && folder.valid();
    if (last) {
      resolved.parentExists = present;
      resolved.physicalFolder = physical;
    }
    const Device device = DeviceOf(parts[i]);
    if (device != Device::kNone) {
      // A device is no folder: nothing can lie below it.
      if (!last) {
        result.error = kErrorPathNotFound;
        return result;
      }
      resolved.device = true;
      resolved.nullDevice = device == Device::kNul;
      present = false;
    }
    if (present) {
      if (std::optional<std::string> found = FindHostName(folder.get(), parts[i])) {
        struct stat info;
        if (fstatat(folder.get(), found->c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(info.st_mode)) {
          // A link may lead elsewhere in the drive, never out of it.
          std::optional<std::vector<std::string>> target =
              LinkTargetInDrive(root, physical, *found);
          if (!target) {
            result.error = kErrorAccessDenied;
            return result;
          }
          physical = std::move(*target);
        } else {
          physical.push_back(*found);
        }
        host /= *found;
        parts[i] = std::move(*found);
        if (!last) {
          folder.Reset(host::OpenBeneath(rootFd.get(), physical, O_PATH | O_DIRECTORY));
        }
        continue;
      }
      present = false;
    }
    // A name that does not exist is given as DOS would store it.
    parts[i] = UpperName(parts[i]);
    host /= parts[i];
    physical.push_back(parts[i]);
  }
  if (parts.empty()) resolved.parentExists = true;
  resolved.exists = present;
  resolved.host = host;
  resolved.dos = std::string(1, resolved.drive) + ":\\";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) resolved.dos += '\\';
    resolved.dos += host::Cp437FromUtf8(UpperName(parts[i]));
  }
  resolved.components = std::move(parts);
  resolved.physical = std::move(physical);
  result.ok = true;
  return result;
}

void SelectDisk(uint8_t driveIndex) {
  // Selecting needs no disk: a drive that exists becomes current even when
  // it is not ready, as under DOS.
  if (driveIndex < kDriveCount &&
      (!Table().drives[driveIndex].folder.empty() || detail::IsImageDrive(driveIndex))) {
    Table().current = driveIndex;
  }
}

uint8_t CurrentDisk() {
  return Table().current;
}

DiskFreeSpace PresentFreeSpace(uint64_t freeBytes, uint64_t totalBytes) {
  constexpr uint64_t kSectorBytes = 512;
  constexpr uint16_t kMaxSectorsPerCluster = 64;  // 32 KB clusters keep the product in 16 bits
  uint16_t sectorsPerCluster = 1;
  while (sectorsPerCluster < kMaxSectorsPerCluster &&
         totalBytes / (sectorsPerCluster * kSectorBytes) > 0xFFFF) {
    sectorsPerCluster = static_cast<uint16_t>(sectorsPerCluster * 2);
  }
  const uint64_t clusterBytes = sectorsPerCluster * kSectorBytes;
  auto clusters = [clusterBytes](uint64_t bytes) {
    return static_cast<uint16_t>(std::min<uint64_t>(bytes / clusterBytes, 0xFFFF));
  };
  return {sectorsPerCluster, clusters(freeBytes), static_cast<uint16_t>(kSectorBytes),
          clusters(totalBytes)};
}

void SetFreeSpaceSource(FreeSpaceSource source) {
  Table().freeSpaceSource = std::move(source);
}

DiskFreeSpace GetDiskFreeSpace(uint8_t driveNumber) {
  constexpr DiskFreeSpace kInvalid{0xFFFF, 0, 0, 0};
  DriveTable& table = Table();
  const int index = driveNumber == 0 ? table.current : driveNumber - 1;
  if (index >= kDriveCount) return kInvalid;
  if (detail::IsImageDrive(index)) return detail::ImageFreeSpace(index);
  Drive& drive = table.drives[static_cast<size_t>(index)];
  uint16_t error = kErrorNone;
  if (UseDrive(drive, error) != DriveState::kReady) return kInvalid;
  if (table.freeSpaceSource) return table.freeSpaceSource(static_cast<char>('A' + index));
  struct statvfs disk;
  if (statvfs(drive.folder.c_str(), &disk) != 0) {
    RaiseCriticalError();
    return kInvalid;
  }
  return PresentFreeSpace(static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize,
                          static_cast<uint64_t>(disk.f_blocks) * disk.f_frsize);
}

bool CreateDirectory(const char* path) {
  // DOS answers "path not found" to an empty path; the host would take it
  // for the current directory.
  if (path[0] == '\0') return false;
  if (const int image = detail::ImageDriveOfPath(path); image >= 0) {
    (void)detail::RefuseImageWrite(image);
    return false;
  }
  const DosResult<ResolvedPath> resolved = ResolveDosPath(path);
  if (!resolved.ok || resolved.value.exists || resolved.value.device) return false;
  const host::UniqueFd root = detail::OpenDriveRoot(resolved.value.drive);
  const host::UniqueFd folder = detail::OpenEntryFolder(root.get(), resolved.value);
  if (!folder.valid()) return false;
  if (mkdirat(folder.get(), resolved.value.physical.back().c_str(), 0777) != 0) {
    detail::NoteHostErrno(errno);
    return false;
  }
  return true;
}

bool SetCurrentDirectory(const char* path) {
  // Changing into an empty path is "path not found" under DOS, not a stay
  // where one is: an empty target must not install into the current folder.
  if (path[0] == '\0') return false;
  if (detail::ImageDriveOfPath(path) >= 0) return detail::ImageSetCurrentDirectory(path);
  DosResult<ResolvedPath> resolved = ResolveDosPath(path);
  if (!resolved.ok || !resolved.value.exists || resolved.value.device) return false;
  const host::UniqueFd root = detail::OpenDriveRoot(resolved.value.drive);
  if (!detail::OpenFolder(root.get(), resolved.value, O_PATH).valid()) return false;
  // Only the named drive's directory changes; the current drive stays.
  Table().drives[static_cast<size_t>(resolved.value.drive - 'A')].currentDir =
      std::move(resolved.value.components);
  return true;
}

uint8_t DefaultCriticalErrorHandler() {
  return 3;
}  // fail, without a prompt

CriticalErrorHandler GetCriticalErrorVector() {
  return Table().criticalError;
}

void SetCriticalErrorVector(CriticalErrorHandler handler) {
  Table().criticalError = handler != nullptr ? handler : DefaultCriticalErrorHandler;
}

}  // namespace glimo::dos
