// The names of the files that kvf extract writes on other threads while
// its own thread goes on with the next members. A member may go ahead only
// when nothing it makes can meet one of those files: not the same name, no
// file where the member wants a folder, no folder where a file is being
// made. Names are compared as a file system that ignores case (FAT, NTFS,
// a case-folding ext4) would compare them, with DOS's trailing dots and
// spaces taken off; a name these rules cannot vouch for (bytes past ASCII,
// which such a file system may fold in ways of its own, or the temporary
// names the extraction itself uses) lets nothing run beside it.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace glimo::kvf {

class PathsInFlight {
 public:
  // A file's place: its folders' paths and its own, as compared.
  struct Keys {
    std::vector<std::string> folders;
    std::string file;
    bool alone = false;  // nothing may run beside it
  };

  // Whether a member at `folders` (with `file` in the last, or empty for a
  // folder member) may be made while the files in flight are written.
  bool Clear(const std::vector<std::string>& folders, const std::string& file) const;
  // The file `file` in `folders` is now in flight; `alone` when nothing
  // may run beside it whatever its name (a folder that shortens names).
  // The keys to take it off again.
  Keys Add(const std::vector<std::string>& folders, const std::string& file, bool alone);
  void Remove(const Keys& keys);
  bool empty() const { return files_.empty(); }

 private:
  std::unordered_map<std::string, unsigned> files_;    // files in flight
  std::unordered_map<std::string, unsigned> folders_;  // the folders they are in
  unsigned alone_ = 0;                                 // those that run alone
};

}  // namespace glimo::kvf
