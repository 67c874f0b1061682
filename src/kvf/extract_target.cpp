#include "kvf/extract_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/dos_files.h"
#include "host/termination.h"

namespace glimo::kvf {
namespace {

std::string Joined(const std::vector<std::string>& names, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) path += (i == 0 ? "" : "/") + names[i];
  return path;
}

// A name for the temporary file that no other run of kvf picks.
std::string TemporaryName() {
  static std::atomic<unsigned> serial{0};
  char name[48];
  std::snprintf(name, sizeof name, ".kvf-%ld-%u", static_cast<long>(getpid()), serial++);
  return name;
}

// Windows times count 100 ns from 1601; Unix seconds from 1970.
constexpr uint64_t kWindowsTicksPerSecond = 10000000;
constexpr uint64_t kWindowsEpochSeconds = 11644473600;

}  // namespace

bool ExtractTarget::Open(const std::string& directory, std::string* why) {
  root_.Reset(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root_.valid()) {
    *why = "the target folder " + directory + " does not exist";
    return false;
  }
  return true;
}

int ExtractTarget::Folder(const std::vector<std::string>& names, std::string* why) {
  if (last_ != nullptr && names == lastNames_) return last_->get();
  last_.reset();
  shortens_ = -1;
  host::UniqueFd folder(::openat(root_.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (size_t i = 0; i < names.size() && folder.valid(); ++i) {
    const char* name = names[i].c_str();
    // Made when missing, then entered by name from the held folder: a link
    // that is there, or is put there between the two calls, is not entered.
    if (::mkdirat(folder.get(), name, 0777) != 0 && errno != EEXIST) {
      *why = "cannot create folder " + Joined(names, i + 1) + ": " + std::strerror(errno);
      return -1;
    }
    host::UniqueFd next(
        ::openat(folder.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      struct stat info;
      const bool link =
          ::fstatat(folder.get(), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
      *why = link ? "refused: " + Joined(names, i + 1) + " is a symbolic link"
                  : "cannot write: " + Joined(names, i + 1) + " is not a folder";
      return -1;
    }
    folder = std::move(next);
  }
  if (!folder.valid()) {
    *why = std::string("cannot open the target folder: ") + std::strerror(errno);
    return -1;
  }
  lastNames_ = names;
  last_ = std::make_shared<host::UniqueFd>(std::move(folder));
  return last_->get();
}

bool ExtractTarget::LastFolderShortensNames() {
  if (shortens_ < 0) {
    struct statfs info {};
    // A file system that keeps names of 255 bytes keeps them whole.
    shortens_ = last_ == nullptr || ::fstatfs(last_->get(), &info) != 0 || info.f_namelen < 255;
  }
  return shortens_ == 1;
}

bool MemberFile::Fail(const std::string& what, std::string* why) {
  error_ = errno;
  *why = what + ": " + std::strerror(error_);
  Abandon();
  return false;
}

bool MemberFile::Create(int folder, const std::string& name, std::string* why) {
  // A signal that came between making the file and marking it would leave
  // an empty file (or a temporary name) behind: it waits until the mark.
  const host::TerminatingSignalsHeld held;
  // Nor may another thread make a file once the handler has looked: the
  // program is then ending on that thread, which exits in a moment.
  while (!host::BeginCreating()) ::pause();
  const bool created = CreateMarked(folder, name, why);
  host::EndCreating();
  return created;
}

bool MemberFile::CreateMarked(int folder, const std::string& name, std::string* why) {
  folder_ = folder;
  name_ = name;
  // The new file gets what the umask leaves of rw-rw-rw-, as any file the
  // user makes.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  fd_.Reset(::openat(folder, name.c_str(), kFlags, 0666));
  if (fd_.valid()) {
    temporary_ = name;
    partial_.MarkCreated(folder_, temporary_.c_str(), fd_.get());
    return true;
  }
  if (errno != EEXIST) return Fail("cannot create " + name, why);
  struct stat info;
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return Fail("cannot write " + name, why);
  }
  for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
    temporary_ = TemporaryName();
    fd_.Reset(::openat(folder, temporary_.c_str(), kFlags, 0666));
    if (!fd_.valid() && errno != EEXIST) break;
  }
  if (!fd_.valid()) {
    temporary_.clear();
    return Fail("cannot create a file beside " + name, why);
  }
  partial_.MarkCreated(folder_, temporary_.c_str(), fd_.get());
  return true;
}

bool MemberFile::Write(const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd_.get(), data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool MemberFile::Finish(std::optional<std::time_t> stamp, std::optional<mode_t> mode,
                        std::string* why) {
  if (mode && ::fchmod(fd_.get(), *mode) != 0) {
    return Fail("cannot set the permissions of " + name_, why);
  }
  if (stamp) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {*stamp, 0}};
    if (::futimens(fd_.get(), times) != 0) return Fail("cannot set the time of " + name_, why);
  }
  if (::close(fd_.release()) != 0) return Fail("cannot write " + name_, why);
  if (temporary_ == name_) {
    temporary_.clear();
    partial_.Keep();
    return true;
  }
  // One rename puts the sound member in the old file's place: whoever looks
  // finds the old file or the new one, never neither. (Exchanging the two
  // and then unlinking the old one would spare ext4's flush of the new data
  // on a replacing rename, but on an ext4 mounted with online discard the
  // unlink costs several times more: 13 s against 2 s for 3000 files.)
  if (::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) {
    return Fail("cannot write " + name_, why);
  }
  temporary_.clear();
  partial_.Keep();
  return true;
}

void MemberFile::Abandon() {
  fd_.Reset();
  if (!temporary_.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
  temporary_.clear();
  partial_.Keep();
}

bool MakeLink(int folder, const std::string& name, const std::string& target, std::string* why) {
  // Made under a free name and renamed over the old one: rename replaces a
  // link or file as a name and follows nothing.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = TemporaryName();
    if (::symlinkat(target.c_str(), folder, temporary.c_str()) != 0) {
      if (errno == EEXIST) continue;
      *why = "cannot create the link " + name + ": " + std::strerror(errno);
      return false;
    }
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
      *why = "cannot create the link " + name + ": " + std::strerror(errno);
      ::unlinkat(folder, temporary.c_str(), 0);
      return false;
    }
    return true;
  }
  *why = "cannot create the link " + name + ": no free temporary name";
  return false;
}

std::optional<std::time_t> MemberTime(const MemberHeader& header) {
  if (header.hasUnixTime && header.unixTime != 0) return static_cast<std::time_t>(header.unixTime);
  if (header.hasWindowsTime && header.windowsTime / kWindowsTicksPerSecond > kWindowsEpochSeconds) {
    return static_cast<std::time_t>(header.windowsTime / kWindowsTicksPerSecond -
                                    kWindowsEpochSeconds);
  }
  const uint32_t stamp = header.stamp;
  if (stamp == 0) return std::nullopt;
  if (header.level >= 2) return static_cast<std::time_t>(stamp);
  return dos::TimeFromStamp({static_cast<uint16_t>(stamp), static_cast<uint16_t>(stamp >> 16)});
}

std::optional<mode_t> MemberMode(const MemberHeader& header, mode_t umask) {
  if (!header.hasUnixMode) return std::nullopt;
  return static_cast<mode_t>(header.unixMode & 0777 & ~umask);
}

}  // namespace glimo::kvf
