#include "pack/archive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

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

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);  // closing gives the lock back
}

bool FolderLock::Take(const std::string& folder, bool wait, const std::function<void()>& onWait,
                      std::string& error) {
  fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that may be written and entered but not listed still takes the
  // update, without a lock (which needs the folder open for reading).
  if (fd_ < 0 && errno == EACCES) fd_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error = "cannot open its folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) {
    if (!wait) {
      busy_ = true;
      error = "another kvf is updating an archive in its folder";
      return false;
    }
    if (onWait) onWait();
    int result;
    while ((result = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (result == 0) return true;
  }
  // Some network file systems lock only files open for writing, and some
  // file systems not at all. The update then goes on as it always could.
  if (errno == EBADF || errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) {
    unlocked_ = true;
    return true;
  }
  error = std::string("cannot lock its folder: ") + std::strerror(errno);
  return false;
}

}  // namespace glimo
