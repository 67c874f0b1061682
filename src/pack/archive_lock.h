// Finding the archive an update works on and keeping other updates away from
// it while the update runs.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

#include "host/partial_file.h"

namespace glimo {

// Follows symbolic links at the end of path, so that an update replaces the
// file a link points to, in that file's own folder, and leaves the link as it
// is. A link to nothing gives the place where it points. Gives false and an
// error text for a loop of links or an unreadable link.
bool ResolveArchiveLinks(const std::string& path, std::string& resolved, std::string& error);

// An exclusive lock on one archive, held while the object lives, on the
// archive file itself. An update replaces the archive by a new file, so a
// process that waited for the lock may end up holding it on the file that
// was replaced: it then sees that the archive's name leads elsewhere and
// takes the lock again, on the new file. A lock on the file needs nothing
// of the folder but that it may be entered, so it works wherever the update
// can (a folder that may be written but not listed too). An archive that
// does not exist yet is created empty, so that there is a file to lock; it
// is removed again unless an update takes its place.
class ArchiveLock {
 public:
  ArchiveLock() = default;
  ArchiveLock(const ArchiveLock&) = delete;
  ArchiveLock& operator=(const ArchiveLock&) = delete;
  ~ArchiveLock();

  // Opens `folder` and the archive `name` in it and locks the archive. When
  // another process holds the lock, waits for it (after calling onWait,
  // when given) or, when wait is false, gives false with `busy` set. A
  // missing archive is created only when mayBeMissing is set. Gives false
  // with an error text when no lock can be had: an update never goes on
  // without one.
  bool Take(const std::string& folder, const std::string& name, bool mayBeMissing, bool wait,
            const std::function<void()>& onWait, std::string& error);

  // The folder's descriptor, for making and renaming the files in it.
  int folder() const { return folder_; }
  // The locked archive, open for reading.
  int archive() const { return archive_; }
  // Its identity and permissions as it was locked.
  const struct stat& info() const { return info_; }
  bool busy() const { return busy_; }

  // The archive has been replaced: the file made by this lock, if any, is
  // someone else's now.
  void Replaced() { created_.Keep(); }

 private:
  enum class Attempt { kLocked, kAgain, kFailed };
  Attempt TryOnce(bool mayBeMissing, bool wait, const std::function<void()>& onWait,
                  std::string& error);
  bool StillNamed() const;

  int folder_ = -1;
  int archive_ = -1;
  std::string name_;
  struct stat info_ = {};
  host::PartialFile created_;  // an empty archive made to be locked
  bool busy_ = false;
  bool waited_ = false;
};

}  // namespace glimo
