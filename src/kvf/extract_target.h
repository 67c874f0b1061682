// Where `kvf extract` writes: a folder held open for the whole run, below
// which member folders and files are made one name at a time from held
// descriptors, never through a symbolic link, so that swapping a folder
// for a link while the extraction runs cannot send a member outside.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/member_header.h"
#include "host/host_beneath.h"
#include "host/partial_file.h"

namespace glimo::kvf {

class ExtractTarget {
 public:
  // Opens `directory` (its own path may pass through links: it is the
  // user's choice). False with `why` set when it is no folder.
  bool Open(const std::string& directory, std::string* why);

  // The folder `names` (host names below the target) after creating what
  // is missing; -1 with `why` set when a name on the way is a link or no
  // folder. The descriptor stays owned by the target; members mostly come
  // folder by folder, so the last folder is kept and reused.
  int Folder(const std::vector<std::string>& names, std::string* why);
  // The folder Folder gave last, held open for as long as the caller keeps
  // it (a file written there on another thread), whatever Folder gives
  // next.
  std::shared_ptr<const host::UniqueFd> LastFolder() const { return last_; }
  // Whether the file system of the folder Folder gave last may shorten
  // names (DOS's 8.3), so that two names can lead to one file.
  bool LastFolderShortensNames();

 private:
  host::UniqueFd root_;
  std::vector<std::string> lastNames_;
  std::shared_ptr<host::UniqueFd> last_;
  int shortens_ = -1;  // LastFolderShortensNames, once asked: 0 or 1
};

// One member being written into a held folder. A name that does not exist
// yet is written in place and removed again if the member fails; a file
// that exists is replaced only by a complete, sound member: the data goes
// to a temporary file beside it, which is then swapped in.
class MemberFile {
 public:
  MemberFile() = default;
  MemberFile(const MemberFile&) = delete;
  MemberFile& operator=(const MemberFile&) = delete;
  ~MemberFile() { Abandon(); }

  // `folder` stays open until the file is finished or abandoned.
  bool Create(int folder, const std::string& name, std::string* why);
  bool Write(const uint8_t* data, size_t size);
  // Puts the file in place with the modification time `stamp` (or the
  // time of writing when there is none) and the permission bits `mode`
  // (or what the umask leaves of rw-rw-rw-).
  bool Finish(std::optional<std::time_t> stamp, std::optional<mode_t> mode, std::string* why);
  // Removes what was written; the file that was there before stays.
  void Abandon();
  int error() const { return error_; }

 private:
  bool CreateMarked(int folder, const std::string& name, std::string* why);
  bool Fail(const std::string& what, std::string* why);

  int folder_ = -1;
  host::UniqueFd fd_;
  std::string name_;       // the member's name in the folder
  std::string temporary_;  // where the data goes; name_ when it was free
  int error_ = 0;
  host::PartialFile partial_;  // a signal takes the unfinished file away
};

// Makes the symbolic link `name` to `target` in the held folder, in place
// of whatever has that name (the old file or link is replaced, never
// followed). False with `why` set when it cannot.
bool MakeLink(int folder, const std::string& name, const std::string& target, std::string* why);

// The modification time a member's header records: a Unix or Windows time
// from its extended headers, or the header's own stamp (a DOS local time
// at levels 0 and 1, a Unix time at 2 and 3); nothing when that is 0 (the
// KVF writer's "no time").
std::optional<std::time_t> MemberTime(const MemberHeader& header);

// The permission bits of a member stored with a Unix mode, less the set-id
// and sticky bits and what `umask` takes away; nothing without a mode.
std::optional<mode_t> MemberMode(const MemberHeader& header, mode_t umask);

}  // namespace glimo::kvf
