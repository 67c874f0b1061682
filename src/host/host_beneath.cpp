/*
 * Opens entries below a held folder without following any link: through one openat2 call with
 * RESOLVE_BENEATH when the mode allows it and the kernel accepts it, else by opening each folder
 * in turn with O_NOFOLLOW. OpenBeneath checks every name first and picks the route;
 * OpenParentBeneath reuses it on all names but the last.
 */
#include "host/host_beneath.h"

#include <dirent.h>
#include <linux/openat2.h>
#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <string_view>

namespace glimo::host {
namespace {

std::atomic<BeneathMode> g_mode{BeneathMode::kAuto};

long CallOpenat2(int top, const char* path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  // openat2 refuses a mode without a file to create (O_TMPFILE includes
  // O_DIRECTORY, so it is tested whole).
  const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  how.mode = creates ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return syscall(SYS_openat2, top, path, &how, sizeof how);
}

// Asked once: a kernel before 5.6 says ENOSYS, a sandbox may say EPERM, and
// one that does not know a flag says EINVAL.
bool KernelHasOpenat2() {
  static const bool has = [] {
    const long fd = CallOpenat2(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    ::close(static_cast<int>(fd));
    return true;
  }();
  return has;
}

int WalkBeneath(int top, const std::vector<std::string>& components, int flags, mode_t mode) {
  if (components.empty()) return ::openat(top, ".", flags, mode);
  UniqueFd folder;
  int at = top;
  // Each folder is opened from the previous one before Reset closes that one, so `at` stays valid
  // for the call.
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    // O_DIRECTORY with O_NOFOLLOW fails on a link instead of opening it.
    folder.Reset(
        ::openat(at, components[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return -1;
    at = folder.get();
  }
  return ::openat(at, components.back().c_str(), flags | O_NOFOLLOW, mode);
}

bool ValidComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

void SetBeneathMode(BeneathMode mode) {
  g_mode = mode;
}

int OpenBeneath(int top, const std::vector<std::string>& components, int flags, mode_t mode) {
  for (const std::string& name : components) {
    if (!ValidComponent(name)) {
      errno = EINVAL;
      return -1;
    }
  }
  flags |= O_NOFOLLOW | O_CLOEXEC;
  if (g_mode == BeneathMode::kAuto && KernelHasOpenat2()) {
    // Components {"a", "b"} give "./a/b", resolved relative to `top`.
    std::string path = ".";
    for (const std::string& name : components) path += "/" + name;
    long fd;
    // openat2 with these resolve flags may give EAGAIN when the lookup raced with a change to the
    // tree; the call is simply repeated.
    do {
      fd = CallOpenat2(top, path.c_str(), flags, mode);
    } while (fd < 0 && errno == EAGAIN);
    return static_cast<int>(fd);
  }
  return WalkBeneath(top, components, flags, mode);
}

int OpenParentBeneath(int top, const std::vector<std::string>& components) {
  if (components.empty()) {
    errno = EINVAL;
    return -1;
  }
  const std::vector<std::string> folders(components.begin(), components.end() - 1);
  return OpenBeneath(top, folders, O_PATH | O_DIRECTORY);
}

bool ListFolder(int folder, std::vector<std::string>& names) {
  // Reopening "." gives a readable descriptor even when `folder` is O_PATH. Once fdopendir
  // succeeds it owns `fd`, so `fd` is closed by hand only when fdopendir fails.
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  // readdir gives nullptr both at the end and on an error; only errno tells them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // closedir may change errno, so the readdir result is kept and put back.
  const int error = errno;
  ::closedir(dir);
  errno = error;
  return error == 0;
}

}  // namespace glimo::host
