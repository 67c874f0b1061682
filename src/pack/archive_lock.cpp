#include "pack/archive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/termination.h"

namespace glimo {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMostLinks = 40;

}  // namespace

bool ResolveArchiveLinks(const std::string& path, std::string& resolved, std::string& error) {
  std::filesystem::path at(path);
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat info;
    if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      resolved = at.string();
      return true;
    }
    std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 2);
    const ssize_t length = readlink(at.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size()) {
      error =
          std::string("cannot read the link: ") + std::strerror(length < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    const std::filesystem::path next(std::string(target.data(), static_cast<size_t>(length)));
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  error = std::strerror(ELOOP);
  return false;
}

ArchiveLock::~ArchiveLock() {
  // Removed while still locked, so that a process waiting for the lock
  // finds the name gone and makes its own.
  created_.Discard();
  if (archive_ >= 0) close(archive_);  // closing gives the lock back
  if (folder_ >= 0) close(folder_);
}

bool ArchiveLock::Take(const std::string& folder, const std::string& name, bool mayBeMissing,
                       bool wait, const std::function<void()>& onWait, std::string& error) {
  name_ = name;
  // Opened for reading where it may be, so that the folder can be flushed
  // after the rename; a folder that may be written and entered but not
  // listed is opened for the *at calls only.
  folder_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0 && errno == EACCES) {
    folder_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (folder_ < 0) {
    error = "cannot open its folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  for (;;) {
    const Attempt attempt = TryOnce(mayBeMissing, wait, onWait, error);
    if (attempt != Attempt::kAgain) return attempt == Attempt::kLocked;
  }
}

bool ArchiveLock::StillNamed() const {
  struct stat named;
  return fstatat(folder_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == info_.st_dev && named.st_ino == info_.st_ino;
}

ArchiveLock::Attempt ArchiveLock::TryOnce(bool mayBeMissing, bool wait,
                                          const std::function<void()>& onWait, std::string& error) {
  const auto failed = [&](const std::string& what) {
    error = what + ": " + std::strerror(errno);
    return Attempt::kFailed;
  };
  // Not blocking: an archive name that leads to a pipe must not wait for a writer.
  archive_ =
      openat(folder_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (archive_ < 0 && errno == ENOENT && mayBeMissing) {
    // A signal waits while the empty archive is made and marked.
    const host::TerminatingSignalsHeld held;
    archive_ =
        openat(folder_, name_.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (archive_ < 0 && errno == EEXIST) return Attempt::kAgain;  // another update made it first
    if (archive_ >= 0) created_.Mark(folder_, name_.c_str(), archive_);
  }
  if (archive_ < 0) return failed("cannot open");
  if (fstat(archive_, &info_) != 0) return failed("cannot read");
  if (!S_ISREG(info_.st_mode)) {
    error = "is not a file";
    return Attempt::kFailed;
  }
  if (flock(archive_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return failed("cannot lock it, so it is not updated");
    if (!wait) {
      busy_ = true;
      error = "another kvf is updating it";
      return Attempt::kFailed;
    }
    if (onWait && !waited_) onWait();
    waited_ = true;
    int result;
    while ((result = flock(archive_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (result != 0) return failed("cannot lock it, so it is not updated");
  }
  if (StillNamed()) return Attempt::kLocked;
  // The update that held the lock put a new archive in this one's place (or
  // took away the one this lock made).
  created_.Keep();
  close(archive_);
  archive_ = -1;
  return Attempt::kAgain;
}

}  // namespace glimo
