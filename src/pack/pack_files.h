// Packing files into the temporary archive as members, one after another in
// the order given, reading each in bounded pieces and packing its sections on
// all the machine's threads. Memory stays the same whatever the size and the
// number of the files.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "encode/lh5_encode.h"
#include "pack/archive_update.h"
#include "pack/temporary_archive.h"

namespace glimo {

// A file to add: where it is, and its stored name. A file found in a
// folder named on the command line is opened from that folder, the first
// `walkedFrom` characters of its path, without following any link below it:
// the walk saw a regular file there, and a link put in its place meanwhile
// must not lead elsewhere.
struct FileToAdd {
  std::string path;
  std::string name;
  size_t walkedFrom = 0;  // 0: named on the command line, opened as named
};

// Why packing stopped: a file that could not be read (`file` names it), or
// the temporary archive that could not be written (`file` is empty).
struct PackFailure {
  std::string file;
  std::string text;
};

// The most threads that pack, whatever the caller asks for: threads beyond
// a few add little and cost memory. The optimal parse keeps about 12 MB of
// matches per thread: more than kMostBestPackThreads would take kvf add
// past 64 MiB.
inline constexpr unsigned kMostPackThreads = 8;
inline constexpr unsigned kMostBestPackThreads = 3;

// Called before the member of files[member] is written, to write what goes
// before it; false with an error text stops the packing.
using BeforeMemberFn = std::function<bool(size_t member, std::string& error)>;

// Writes each file as a member (lh5, or stored when packing would not make it
// smaller) into `out`, in order, with the file's time stamp, and gives their
// header fields in `added`. Only regular files are read. On failure what was
// written is left to the caller to throw away. The archive is the same for
// any number of `threads` (0: one for each processor).
bool PackFiles(const std::vector<FileToAdd>& files, TemporaryArchive& out,
               std::vector<NewMember>& added, PackFailure& failure, unsigned threads = 0,
               Lh5Effort effort = Lh5Effort::kNormal, const BeforeMemberFn& before = {});

}  // namespace glimo
