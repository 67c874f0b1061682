// Opening files and folders below a folder that others may write to. A
// path is checked and then used in two steps, so the folders on the way
// are walked from a held descriptor of the top folder and no symbolic link
// is followed anywhere: whatever is swapped in meanwhile, nothing outside
// the top folder can be reached.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace glimo::host {

// A descriptor that is closed with its owner.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Opens the entry `components` names below the folder `top` (host names,
// none empty, . or .., none holding '/'), never following a symbolic link on
// the way or at the end: a link anywhere fails with ELOOP, ENOTDIR or EXDEV.
// `flags` and `mode` are those of openat (O_NOFOLLOW and O_CLOEXEC are
// added). No components opens `top` itself again. Gives -1 with errno set
// on failure.
int OpenBeneath(int top, const std::vector<std::string>& components, int flags, mode_t mode = 0);

// The folder holding the last of `components` (which must not be empty),
// opened below `top` as OpenBeneath does, for the *at calls on that name.
int OpenParentBeneath(int top, const std::vector<std::string>& components);

// The names in the folder `folder` (any descriptor of it, O_PATH too),
// without . and ..; false with errno set when it cannot be read.
bool ListFolder(int folder, std::vector<std::string>& names);

// The kernel's openat2 does the whole walk in one call; without it (older
// kernels, or a sandbox that forbids it) the folders are opened one at a
// time. Tests force the walk to cover both.
enum class BeneathMode { kAuto, kComponentWalk };
void SetBeneathMode(BeneathMode mode);

}  // namespace glimo::host
