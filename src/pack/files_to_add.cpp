#include "pack/files_to_add.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/host_beneath.h"
#include "pack/archive_update.h"

namespace glimo {
namespace {

std::string ReadError() {
  return std::string("cannot read: ") + std::strerror(errno);
}

class FolderWalk {
 public:
  FolderWalk(const IsArchiveFn& isArchive, const AddNoteFn& note, std::vector<FileToAdd>& files,
             PackFailure& failure)
      : isArchive_(isArchive), note_(note), files_(files), failure_(failure) {}

  // Walks the folder named `top` on the command line, open as `folder`.
  bool Walk(int folder, const std::string& top) {
    top_ = top;
    parts_ = StoredPathParts(top);
    return WalkBelow(folder, top);
  }

 private:
  // `folder` is open; `shown` is its path. Each entry is looked at without
  // following a link, and a folder below is opened from this one, so that
  // what the walk finds is what lies below the top folder.
  bool WalkBelow(int folder, const std::string& shown) {
    std::vector<std::string> names;
    if (!host::ListFolder(folder, names)) return Fail(shown, ReadError());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string path = shown + "/" + name;
      struct stat info;
      if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return Fail(path, ReadError());
      }
      parts_.push_back(name);
      bool ok = true;
      if (S_ISDIR(info.st_mode)) {
        const host::UniqueFd below(
            openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        ok = below.valid() ? WalkBelow(below.get(), path) : Fail(path, ReadError());
      } else if (S_ISLNK(info.st_mode)) {
        note_(path, "is a symbolic link: not followed, not added");
      } else if (!S_ISREG(info.st_mode)) {
        note_(path, "is not a regular file (a device, a pipe or a socket): not added");
      } else if (isArchive_(info)) {
        note_(path, "is the archive itself: not added");
      } else {
        ok = Add(path);
      }
      parts_.pop_back();
      if (!ok) return false;
    }
    return true;
  }

  bool Add(const std::string& path) {
    FileToAdd file{path, "", top_.size()};
    std::string error;
    if (!JoinMemberName(parts_, file.name, error)) return Fail(path, error);
    files_.push_back(std::move(file));
    return true;
  }

  bool Fail(const std::string& path, const std::string& text) {
    failure_ = {path, text};
    return false;
  }

  const IsArchiveFn& isArchive_;
  const AddNoteFn& note_;
  std::vector<FileToAdd>& files_;
  PackFailure& failure_;
  std::string top_;
  std::vector<std::string> parts_;  // of the stored name of the entry being looked at
};

}  // namespace

bool ListFilesToAdd(const std::vector<std::string>& paths, const IsArchiveFn& isArchive,
                    const AddNoteFn& note, std::vector<FileToAdd>& files, PackFailure& failure) {
  FolderWalk walk(isArchive, note, files, failure);
  for (const std::string& path : paths) {
    // Opened without blocking (a pipe would wait for a writer) to tell a
    // folder from a file; a link named here is followed.
    const host::UniqueFd opened(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info;
    if (!opened.valid() || fstat(opened.get(), &info) != 0) {
      failure = {path, ReadError()};
      return false;
    }
    if (S_ISDIR(info.st_mode)) {
      if (!walk.Walk(opened.get(), path)) return false;
      continue;
    }
    if (!S_ISREG(info.st_mode)) {
      failure = {path, "is not a regular file (a device, a pipe or a socket), so it is not added"};
      return false;
    }
    if (isArchive(info)) {
      failure = {path, "is the archive itself"};
      return false;
    }
    FileToAdd file{path, "", 0};
    std::string error;
    if (!MemberNameForPath(path, file.name, error)) {
      failure = {path, error};
      return false;
    }
    files.push_back(std::move(file));
  }
  return true;
}

}  // namespace glimo
