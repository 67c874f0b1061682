#include "host/partial_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace glimo::host {
namespace {

// The installer writes one member at a time; kvf's extraction writes one
// file on each of its threads (at most 8, see job_count.h), and a few
// places more leave room for a caller that nests two.
constexpr int kPlaces = 24;

// A file is told by its folder (held open, so that a folder renamed or
// swapped for a link meanwhile does not redirect the removal), its name
// there and its identity: the handler removes the name only while it still
// leads to the file that was marked, never a file put in its place.
struct Place {
  volatile sig_atomic_t armed = 0;  // read by the handler
  // Owned by a PartialFile: taken on one thread, given back on any.
  std::atomic<bool> taken{false};
  int folder = -1;
  bool ownsFolder = false;  // a copy of the caller's, closed with the mark
  dev_t device = 0;
  ino_t inode = 0;
  char name[NAME_MAX + 1] = {};
};
Place places[kPlaces];

bool StillTheFile(const Place& place) {
  struct stat now;
  return fstatat(place.folder, place.name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == place.device && now.st_ino == place.inode;
}

void RemoveIfStillTheFile(const Place& place) {
  if (StillTheFile(place)) unlinkat(place.folder, place.name, 0);
}

void Disarm(Place& place) {
  place.armed = 0;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (place.folder >= 0 && place.ownsFolder) close(place.folder);
  place.folder = -1;
  place.taken.store(false, std::memory_order_release);
}

// Threads between BeginCreating and EndCreating, and whether the files are
// being removed: lock-free, so that the handler may use them.
std::atomic<int> creating{0};
std::atomic<bool> removing{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

}  // namespace

bool BeginCreating() {
  creating.fetch_add(1);
  if (!removing.load()) return true;
  creating.fetch_sub(1);
  return false;
}

void EndCreating() {
  creating.fetch_sub(1);
}

bool PartialFile::Mark(int folderFd, const char* name, int fd) {
  return Arm(folderFd, false, name, fd);
}

bool PartialFile::MarkCreated(int folderFd, const char* name, int fd) {
  return folderFd >= 0 && Arm(folderFd, true, name, fd);
}

bool PartialFile::Arm(int folderFd, bool borrowed, const char* name, int fd) {
  Discard();
  const size_t length = std::strlen(name);
  if (fd < 0 || (folderFd < 0 && folderFd != AT_FDCWD) || length == 0 || length > NAME_MAX ||
      std::strchr(name, '/')) {
    return false;
  }
  struct stat file;
  if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return false;
  int free = -1;
  for (int i = 0; i < kPlaces && free < 0; ++i) {
    if (!places[i].taken.exchange(true, std::memory_order_acquire)) free = i;
  }
  if (free < 0) return false;
  Place& place = places[free];
  place.ownsFolder = !borrowed;
  place.folder = borrowed               ? folderFd
                 : folderFd == AT_FDCWD ? open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                        : fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (place.folder < 0) {
    Disarm(place);
    return false;
  }
  place.device = file.st_dev;
  place.inode = file.st_ino;
  std::memcpy(place.name, name, length + 1);
  // A file just created under its name is that name's file; the handler
  // still looks before it removes anything.
  if (!borrowed && !StillTheFile(place)) {
    Disarm(place);
    return false;
  }
  // Everything the handler reads is in place before it may look, on this
  // thread or on another (a fault on a thread that reads a mapped file).
  std::atomic_thread_fence(std::memory_order_seq_cst);
  place.armed = 1;
  slot_ = free;
  return true;
}

bool PartialFile::Mark(const char* path, int fd) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return Mark(AT_FDCWD, path, fd);
  const std::string folderPath(path, slash == path ? 1 : static_cast<size_t>(slash - path));
  const int folder = open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  const bool marked = Mark(folder, slash + 1, fd);
  close(folder);
  return marked;
}

bool PartialFile::Mark(int fd) {
  // The kernel's own name of the open file: where it is now, whatever path
  // (with links or DOS names) it was opened by.
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof path - 1)) return false;
  path[length] = '\0';
  return path[0] == '/' && Mark(path, fd);
}

void PartialFile::Keep() {
  if (slot_ < 0) return;
  Disarm(places[slot_]);
  slot_ = -1;
}

void PartialFile::Discard() {
  if (slot_ < 0) return;
  Place& place = places[slot_];
  place.armed = 0;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  RemoveIfStillTheFile(place);
  Keep();
}

void RemovePartialFiles() {
  // A creation under way on another thread is marked in a moment (a few
  // calls to the kernel); none starts after this. A file system that hangs
  // in the middle of one must not keep the program from ending: after two
  // seconds the files marked by then are removed all the same.
  removing.store(true);
  const timespec pause = {0, 1000000};
  for (int waited = 0; creating.load() > 0 && waited < 2000; ++waited) nanosleep(&pause, nullptr);
  for (Place& place : places) {
    if (place.armed == 0) continue;
    place.armed = 0;
    RemoveIfStillTheFile(place);
  }
}

}  // namespace glimo::host
