// Files being written whose half would be harmful: an installed member that
// looks complete but is not, a temporary file nobody would ever clean up.
// While a file is marked, a signal that ends the program removes it (the
// handler in termination.h calls RemovePartialFiles), and so does the
// unwinding of the scope that marked it.
#pragma once

namespace glimo::host {

class PartialFile {
 public:
  PartialFile() = default;
  ~PartialFile() { Discard(); }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  // Marks the file open as `fd` as being written, found by its name in the
  // folder it lies in now. False when it cannot be marked (a file without a
  // name, no /proc, every place taken): it is then left as it would have
  // been without the mark.
  bool Mark(int fd);
  // The same for the file at `path`, which the caller has just created.
  bool Mark(const char* path, int fd);
  // The same for a caller that holds the folder open: `name` in `folderFd`
  // (which stays the caller's; the mark keeps a copy of it).
  bool Mark(int folderFd, const char* name, int fd);
  // The same for a file the caller has just created as `name` in
  // `folderFd` (O_CREAT | O_EXCL), and whose folder it keeps open until
  // the file is kept or discarded: the mark borrows the folder and takes
  // the name for the file without looking it up (three calls to the
  // kernel fewer, which counts when thousands of small files are made).
  bool MarkCreated(int folderFd, const char* name, int fd);

  // The file is complete, or someone else's now: nothing removes it.
  void Keep();
  // Removes the file now, if the name still leads to the very file marked,
  // and forgets it.
  void Discard();

  bool marked() const { return slot_ >= 0; }

 private:
  bool Arm(int folderFd, bool borrowed, const char* name, int fd);

  int slot_ = -1;
};

// Removes every marked file whose name still leads to the file marked.
// Only async-signal-safe calls: this is what the signal handler runs. It
// first waits for every thread between BeginCreating and EndCreating.
void RemovePartialFiles();

// A thread that creates and marks files while another thread may end the
// program (and run RemovePartialFiles) brackets each creation and its mark
// with these, so that no file is created after the handler looked and left
// behind. BeginCreating is false when the program is ending: nothing is to
// be created any more. Only for threads that the terminating signals do
// not interrupt between the two (they have them blocked, or hold them
// across): the handler would wait for itself.
bool BeginCreating();
void EndCreating();

}  // namespace glimo::host
