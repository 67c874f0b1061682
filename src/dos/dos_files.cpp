// DOS file handles on the host: create, open, close, read, write, move the
// pointer, delete, and the date and time stamp (functions 3Ch to 42h, 57h).
#include "dos/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <string>

#include "dos/dos_files_internal.h"
#include "dos/image_drive.h"
#include "pc/host_events.h"

namespace glimo::dos {

namespace {

constexpr uint8_t kAccessRead = 0;
constexpr uint8_t kAccessWrite = 1;
constexpr uint8_t kAccessReadWrite = 2;

struct HostHandle {
  int fd = -1;
  uint8_t access = kAccessRead;
  bool device = false;                       // the null device: it has no stamp to keep
  std::shared_ptr<detail::ImageFile> image;  // a file of an image drive (no fd)
};

bool InUse(const HostHandle& entry) {
  return entry.fd >= 0 || entry.image != nullptr;
}

// A write to a file of an image drive meets a write-protected disk.
template <typename T>
DosResult<T> WriteProtected() {
  (void)GetCriticalErrorVector()();
  DosResult<T> result;
  result.error = kErrorWriteProtect;
  return result;
}

std::array<HostHandle, kHandleCount>& Handles() {
  static std::array<HostHandle, kHandleCount> handles;
  return handles;
}

HostHandle* Lookup(uint16_t handle) {
  if (handle < kFirstFileHandle || handle >= kHandleCount) return nullptr;
  HostHandle& entry = Handles()[handle];
  return InUse(entry) ? &entry : nullptr;
}

std::optional<uint16_t> FreeHandle() {
  for (uint16_t handle = kFirstFileHandle; handle < kHandleCount; ++handle) {
    if (!InUse(Handles()[handle])) return handle;
  }
  return std::nullopt;
}

template <typename T>
DosResult<T> Failure(uint16_t error) {
  DosResult<T> result;
  result.error = error;
  return result;
}

template <typename T>
DosResult<T> Success(T value) {
  DosResult<T> result;
  result.ok = true;
  result.value = value;
  return result;
}

bool IsDiskFull(int error) {
  return error == ENOSPC || error == EFBIG || error == EDQUOT;
}

// A file over the process's size limit must come back as a short write
// (EFBIG), as a full disk does under DOS, not end the program.
void IgnoreFileSizeSignal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

// The DOS read-only attribute stands for a file its owner may not write;
// the test does not depend on who runs the program.
bool IsReadOnly(const struct stat& info) {
  return (info.st_mode & S_IWUSR) == 0;
}

uint16_t MissingError(const ResolvedPath& path) {
  return path.parentExists ? kErrorFileNotFound : kErrorPathNotFound;
}

int HostFlags(uint8_t access) {
  switch (access) {
    case kAccessWrite:
      return O_WRONLY;
    case kAccessReadWrite:
      return O_RDWR;
    default:
      return O_RDONLY;
  }
}

DosResult<uint16_t> Install(int fd, uint8_t access, bool device, uint16_t handle) {
  Handles()[handle] = {fd, access, device, nullptr};
  return Success<uint16_t>(handle);
}

// Opens `name` in the held folder `folder` as a regular file, never through
// a link; whatever else was swapped in after the check (a folder, a pipe, a
// device) is closed again unused, and a pipe is never waited on.
DosResult<uint16_t> OpenRegular(int folder, const std::string& name, int flags, mode_t mode,
                                uint8_t access, uint16_t handle) {
  const int fd = openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    if ((flags & O_CREAT) != 0) detail::NoteHostErrno(errno);
    return Failure<uint16_t>(detail::ErrorFromErrno(errno));
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return Failure<uint16_t>(kErrorAccessDenied);
  }
  return Install(fd, access, false, handle);
}

// A name beside `name` in the held folder that no other create picks.
std::string TemporaryName(const std::string& name) {
  static std::atomic<unsigned> serial{0};
  return ".glimo-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + "-" +
         name.substr(0, 32);
}

// DOS create empties a file that exists. Emptying it in place would also
// empty (and then fill) every other name of that file, a hard link to a
// file outside the drive among them; so a new empty file is made beside the
// name and renamed over it, and the handle writes to the new file. What the
// program sees is the same: the name holds an empty file that the handle
// writes. A create that fails on the way leaves the old file as it was.
DosResult<uint16_t> CreateAsNewFile(int folder, const std::string& name, mode_t mode,
                                    uint16_t handle) {
  constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  const int fd = openat(folder, name.c_str(), kFlags, mode);
  if (fd >= 0) return Install(fd, kAccessReadWrite, false, handle);
  if (errno != EEXIST) return Failure<uint16_t>(detail::ErrorFromErrno(errno));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = TemporaryName(name);
    const int fresh = openat(folder, temporary.c_str(), kFlags, mode);
    if (fresh < 0 && errno == EEXIST) continue;
    if (fresh < 0) return Failure<uint16_t>(detail::ErrorFromErrno(errno));
    // A folder put in the name's place meanwhile is not replaced.
    if (renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
      const int error = errno;
      unlinkat(folder, temporary.c_str(), 0);
      close(fresh);
      return Failure<uint16_t>(error == ENOSPC || error == EDQUOT ? detail::ErrorFromErrno(error)
                                                                  : uint16_t{kErrorAccessDenied});
    }
    return Install(fresh, kAccessReadWrite, false, handle);
  }
  return Failure<uint16_t>(kErrorAccessDenied);
}

DosResult<uint16_t> OpenDevice(const ResolvedPath& path, uint8_t access, uint16_t handle) {
  // Only NUL is offered: reads find nothing and writes vanish, as under DOS.
  if (!path.nullDevice || !path.parentExists) return Failure<uint16_t>(kErrorAccessDenied);
  const int fd = open("/dev/null", HostFlags(access) | O_CLOEXEC);
  if (fd < 0) return Failure<uint16_t>(detail::ErrorFromErrno(errno));
  return Install(fd, access, true, handle);
}

// Opening writes nothing, so DOS opens a file of a write-protected disk
// for writing too; the first write meets the protection.
DosResult<uint16_t> OpenOnImage(const char* path, uint8_t access) {
  DosResult<std::shared_ptr<detail::ImageFile>> file = detail::OpenImageFile(path);
  if (!file.ok) return Failure<uint16_t>(file.error);
  const std::optional<uint16_t> handle = FreeHandle();
  if (!handle) return Failure<uint16_t>(kErrorTooManyOpenFiles);
  Handles()[*handle] = {-1, access, false, std::move(file.value)};
  return Success<uint16_t>(*handle);
}

int& LastErrno() {
  static int error = 0;
  return error;
}

}  // namespace

int LastHostErrno() {
  return LastErrno();
}

void ClearLastHostErrno() {
  LastErrno() = 0;
}

namespace detail {

void NoteHostErrno(int error) {
  LastErrno() = error;
}

void CloseAllHandles() {
  for (HostHandle& entry : Handles()) {
    if (entry.fd >= 0) close(entry.fd);
    entry = HostHandle{};
  }
  ClearLastHostErrno();
}

uint16_t ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EBADF:
      return kErrorInvalidHandle;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kErrorDiskFull;
    case EIO:
      return kErrorReadFault;
    case ESPIPE:
    case EINVAL:
      return kErrorSeek;
    default:
      return kErrorAccessDenied;
  }
}

}  // namespace detail

int OpenHandleCount() {
  int count = 0;
  for (const HostHandle& entry : Handles()) count += InUse(entry) ? 1 : 0;
  return count;
}

int HostDescriptor(uint16_t handle) {
  const HostHandle* entry = Lookup(handle);
  return entry != nullptr ? entry->fd : -1;
}

DosResult<uint16_t> CreateFile(const char* path, uint8_t attribute) {
  if (const int image = detail::ImageDriveOfPath(path); image >= 0) {
    return Failure<uint16_t>(detail::RefuseImageWrite(image));
  }
  const DosResult<ResolvedPath> resolved = ResolveDosPath(path);
  if (!resolved.ok) return Failure<uint16_t>(resolved.error);
  const ResolvedPath& target = resolved.value;
  const std::optional<uint16_t> handle = FreeHandle();
  if (!handle) return Failure<uint16_t>(kErrorTooManyOpenFiles);
  if (target.device) return OpenDevice(target, kAccessReadWrite, *handle);
  if (!target.parentExists) return Failure<uint16_t>(kErrorPathNotFound);
  const host::UniqueFd root = detail::OpenDriveRoot(target.drive);
  const host::UniqueFd folder = detail::OpenEntryFolder(root.get(), target);
  if (!folder.valid()) return Failure<uint16_t>(kErrorAccessDenied);
  const std::string& name = target.physical.back();
  struct stat info;
  if (fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      (!S_ISREG(info.st_mode) || IsReadOnly(info))) {
    detail::NoteHostErrno(S_ISDIR(info.st_mode) ? EISDIR : EACCES);
    return Failure<uint16_t>(kErrorAccessDenied);
  }
  const mode_t mode = (attribute & kAttrReadOnly) != 0 ? 0444 : 0666;
  return CreateAsNewFile(folder.get(), name, mode, *handle);
}

DosResult<uint16_t> OpenFile(const char* path, uint8_t accessCode) {
  // The sharing and inheritance bits above the access code mean nothing on
  // a host with one program.
  const uint8_t access = accessCode & 0x07;
  if (access > kAccessReadWrite) return Failure<uint16_t>(kErrorInvalidAccess);
  if (detail::ImageDriveOfPath(path) >= 0) return OpenOnImage(path, access);
  const DosResult<ResolvedPath> resolved = ResolveDosPath(path);
  if (!resolved.ok) return Failure<uint16_t>(resolved.error);
  const ResolvedPath& target = resolved.value;
  const std::optional<uint16_t> handle = FreeHandle();
  if (!handle) return Failure<uint16_t>(kErrorTooManyOpenFiles);
  if (target.device) return OpenDevice(target, access, *handle);
  if (!target.exists) return Failure<uint16_t>(MissingError(target));
  const host::UniqueFd root = detail::OpenDriveRoot(target.drive);
  const host::UniqueFd folder = detail::OpenEntryFolder(root.get(), target);
  if (!folder.valid()) return Failure<uint16_t>(kErrorAccessDenied);
  const std::string& name = target.physical.back();
  struct stat info;
  if (fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode)) {
    return Failure<uint16_t>(kErrorAccessDenied);
  }
  if (access != kAccessRead && IsReadOnly(info)) return Failure<uint16_t>(kErrorAccessDenied);
  return OpenRegular(folder.get(), name, HostFlags(access), 0, access, *handle);
}

bool CloseFile(uint16_t handle) {
  HostHandle* entry = Lookup(handle);
  if (entry == nullptr) return false;
  const bool closed = entry->image != nullptr || close(entry->fd) == 0;
  *entry = HostHandle{};
  return closed;
}

DosResult<uint16_t> ReadFile(uint16_t handle, void* buffer, uint16_t count) {
  HostHandle* entry = Lookup(handle);
  if (entry == nullptr) return Failure<uint16_t>(kErrorInvalidHandle);
  if (entry->access == kAccessWrite) return Failure<uint16_t>(kErrorAccessDenied);
  host::NotifyBusy();
  if (entry->image != nullptr) return detail::ReadImageFile(*entry->image, buffer, count);
  auto* bytes = static_cast<uint8_t*>(buffer);
  uint16_t total = 0;
  while (total < count) {
    const ssize_t got = read(entry->fd, bytes + total, count - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Not even what arrived is reported: fewer bytes than asked for would
      // pass for the end of the file.
      return Failure<uint16_t>(errno == EIO ? uint16_t{kErrorReadFault}
                                            : detail::ErrorFromErrno(errno));
    }
    if (got == 0) break;  // the end of the file
    total = static_cast<uint16_t>(total + got);
  }
  return Success<uint16_t>(total);
}

DosResult<uint16_t> WriteFile(uint16_t handle, const void* buffer, uint16_t count) {
  HostHandle* entry = Lookup(handle);
  if (entry == nullptr) return Failure<uint16_t>(kErrorInvalidHandle);
  if (entry->access == kAccessRead) return Failure<uint16_t>(kErrorAccessDenied);
  if (entry->image != nullptr) return WriteProtected<uint16_t>();
  IgnoreFileSizeSignal();
  host::NotifyBusy();
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  DosResult<uint16_t> result = Success<uint16_t>(0);
  while (result.value < count) {
    const ssize_t put = write(entry->fd, bytes + result.value, count - result.value);
    if (put < 0) {
      if (errno == EINTR) continue;
      detail::NoteHostErrno(errno);
      if (IsDiskFull(errno)) {
        // Not an error under DOS: the caller sees fewer bytes than it gave.
        result.error = kErrorDiskFull;
        return result;
      }
      if (result.value > 0) return result;
      return Failure<uint16_t>(errno == EIO ? uint16_t{kErrorWriteFault}
                                            : detail::ErrorFromErrno(errno));
    }
    if (put == 0) break;
    result.value = static_cast<uint16_t>(result.value + put);
  }
  return result;
}

bool DeleteFile(const char* path) {
  if (const int image = detail::ImageDriveOfPath(path); image >= 0) {
    (void)detail::RefuseImageWrite(image);
    return false;
  }
  const DosResult<ResolvedPath> resolved = ResolveDosPath(path);
  if (!resolved.ok || !resolved.value.exists || resolved.value.device) return false;
  const ResolvedPath& target = resolved.value;
  const host::UniqueFd root = detail::OpenDriveRoot(target.drive);
  struct stat info;
  if (!detail::StatEntry(root.get(), target, info) || S_ISDIR(info.st_mode) || IsReadOnly(info)) {
    return false;
  }
  // The name goes, as DOS deletes names: a link inside the drive is removed,
  // not the file it leads to.
  const host::UniqueFd folder = detail::OpenNameFolder(root.get(), target);
  return folder.valid() && unlinkat(folder.get(), target.components.back().c_str(), 0) == 0;
}

DosResult<uint32_t> MoveFilePointer(uint16_t handle, int32_t offset, uint8_t method) {
  HostHandle* entry = Lookup(handle);
  if (entry == nullptr) return Failure<uint32_t>(kErrorInvalidHandle);
  if (entry->image != nullptr) return detail::MoveImageFilePointer(*entry->image, offset, method);
  off_t distance = offset;
  int whence = SEEK_SET;
  switch (method) {
    case 0:
      // From the start DOS takes the offset as an unsigned 32-bit number.
      distance = static_cast<off_t>(static_cast<uint32_t>(offset));
      break;
    case 1:
      whence = SEEK_CUR;
      break;
    case 2:
      whence = SEEK_END;
      break;
    default:
      return Failure<uint32_t>(kErrorSeek);
  }
  const off_t position = lseek(entry->fd, distance, whence);
  if (position < 0) return Failure<uint32_t>(detail::ErrorFromErrno(errno));
  return Success<uint32_t>(static_cast<uint32_t>(position));
}

FileStamp StampFromTime(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  const int year = local.tm_year + 1900;
  if (year < 1980) return {0, (1 << 5) | 1};  // 1 January 1980, midnight
  if (year > 2107) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  const int seconds = std::min(local.tm_sec, 59);  // a leap second counts as :59
  return {static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (seconds / 2)),
          static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday)};
}

std::time_t TimeFromStamp(FileStamp stamp) {
  std::tm local{};
  local.tm_year = (stamp.date >> 9) + 80;
  local.tm_mon = ((stamp.date >> 5) & 0x0F) - 1;
  local.tm_mday = stamp.date & 0x1F;
  local.tm_hour = stamp.time >> 11;
  local.tm_min = (stamp.time >> 5) & 0x3F;
  local.tm_sec = (stamp.time & 0x1F) * 2;
  local.tm_isdst = -1;  // let the host's zone rules say whether summer time applies
  return std::mktime(&local);
}

DosResult<FileStamp> GetFileDateTime(uint16_t handle) {
  HostHandle* entry = Lookup(handle);
  if (entry == nullptr) return Failure<FileStamp>(kErrorInvalidHandle);
  if (entry->image != nullptr) return Success(detail::ImageFileStamp(*entry->image));
  if (entry->device) return Success(StampFromTime(std::time(nullptr)));
  struct stat info;
  if (fstat(entry->fd, &info) != 0) return Failure<FileStamp>(detail::ErrorFromErrno(errno));
  FileStamp stamp = StampFromTime(info.st_mtim.tv_sec);
  stamp.host = info.st_mtim;
  stamp.hasHost = true;
  return Success(stamp);
}

bool SetFileDateTime(uint16_t handle, FileStamp stamp) {
  HostHandle* entry = Lookup(handle);
  if (entry == nullptr) return false;
  if (entry->image != nullptr) return WriteProtected<bool>().ok;
  if (entry->device) return true;  // the null device keeps no stamp
  // The host time stands for the words only while they are still its own.
  const FileStamp words = StampFromTime(stamp.host.tv_sec);
  const bool exact = stamp.hasHost && words.time == stamp.time && words.date == stamp.date;
  const struct timespec times[2] = {{0, UTIME_OMIT},
                                    exact ? stamp.host : timespec{TimeFromStamp(stamp), 0}};
  return futimens(entry->fd, times) == 0;
}

}  // namespace glimo::dos
