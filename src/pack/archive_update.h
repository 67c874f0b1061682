// Updating a KVF archive on the host: new members are packed and written at
// the front, kept members are copied as they are, and the result replaces the
// archive in one step. One update of an archive's folder runs at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pack/archive_lock.h"
#include "pack/temporary_archive.h"

namespace glimo {

// The longest stored name: a level-1 header holds at most 255 bytes after
// its first two, 25 of them besides the name.
constexpr size_t kLongestMemberName = 230;

// The header fields of a member to be written: its data follows, lh5-packed,
// or the bytes as they are when packing would not make them smaller.
struct NewMember {
  std::string name;
  bool stored = false;
  uint32_t packedSize = 0;
  uint32_t unpackedSize = 0;
  uint16_t crc = 0;
};

// A member of an existing archive: the place of its header and data, which
// are copied byte for byte.
struct OldMember {
  std::string name;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// The stored name for a file named on the command line: upper case, with
// "\" between directories. A relative path keeps its folders; an absolute
// path, or one that climbs out of the current folder, leaves only the file's
// own name, so that extraction never writes outside its target. Gives false
// and an error text when the name cannot be stored, or is one that the
// installer and kvf extract refuse (a DOS device name such as NUL or
// CON.TXT, a . or .. folder, a drive letter).
bool MemberNameForPath(const std::string& path, std::string& name, std::string& error);

// The level-1 header of a new member: no extended header, time stamp 0,
// attribute 20h, OS id 20h, with its checksum and the data's CRC-16.
std::vector<uint8_t> MemberHeaderBytes(const NewMember& member);

// Reads the member headers of the archive open as `fd`. Gives false with an
// error text when the archive cannot be read or is damaged (a header cut
// short, a wrong header checksum, a name that does not fit its header, a
// header level other than 0 or 1, member data cut short).
bool ScanArchive(int fd, std::vector<OldMember>& members, std::string& error);

struct UpdateOptions {
  bool mayBeMissing = false;  // a missing archive is a new, empty one
  bool wait = true;           // wait for another update of the folder to end
  std::function<void()> onWait;
};

// One update of one archive: it finds the archive (through links), locks
// its folder, reads the members from the file it opened, writes the new
// archive beside it and replaces it. Until Finish succeeds the archive stays
// as it was, and nothing is left behind.
class ArchiveUpdate {
 public:
  ArchiveUpdate() = default;
  ArchiveUpdate(const ArchiveUpdate&) = delete;
  ArchiveUpdate& operator=(const ArchiveUpdate&) = delete;
  ~ArchiveUpdate();

  bool Open(const std::string& path, const UpdateOptions& options, std::string& error);
  // Open failed because another update held the lock and waiting was not wanted.
  bool busy() const { return lock_.busy(); }
  // The folder's file system has no locks: the update runs without one.
  bool unlocked() const { return lock_.unlocked(); }
  const std::vector<OldMember>& members() const { return members_; }

  // Starts the temporary archive; the new members are written to output().
  bool Begin(std::string& error);
  TemporaryArchive& output() { return temp_; }

  // Copies the kept members from the archive that was read, ends the new
  // archive and puts it in the old one's place.
  bool Finish(const std::vector<OldMember>& kept, std::string& error);

 private:
  FolderLock lock_;
  int archive_ = -1;  // the archive as it was opened and read; -1 for a new one
  int mode_ = -1;     // its permissions, for the new archive
  std::string name_;  // its name in its folder
  std::string folder_;
  std::vector<OldMember> members_;
  TemporaryArchive temp_;
};

}  // namespace glimo
