// Finding the archive an update works on and keeping other updates away from
// it while the update runs.
#pragma once

#include <functional>
#include <string>

namespace glimo {

// Follows symbolic links at the end of path, so that an update replaces the
// file a link points to, in that file's own folder, and leaves the link as it
// is. A link to nothing gives the place where it points. Gives false and an
// error text for a loop of links or an unreadable link.
bool ResolveArchiveLinks(const std::string& path, std::string& resolved, std::string& error);

// An exclusive lock on a folder, held while the object lives. Updates lock
// the folder of their archive rather than the archive itself: an update
// replaces the archive by a new file, so a lock on the old file would not
// keep out a process that opens the new one, while the folder stays; and
// updates in one folder share the name of the temporary archive.
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Opens the folder and locks it. When another process holds the lock, waits
  // for it (after calling onWait, when given) or, when wait is false, gives
  // false with `busy` set. A file system that has no locks gives true
  // without a lock, and `unlocked` set.
  bool Take(const std::string& folder, bool wait, const std::function<void()>& onWait,
            std::string& error);

  // The folder's descriptor, for opening and renaming the files in it.
  int folder() const { return fd_; }
  bool busy() const { return busy_; }
  bool unlocked() const { return unlocked_; }

 private:
  int fd_ = -1;
  bool busy_ = false;
  bool unlocked_ = false;
};

}  // namespace glimo
