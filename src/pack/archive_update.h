// Updating a KVF archive on the host: kept members are copied as they are,
// new members are packed in the place of the members they replace or after
// the others, and the result replaces the archive in one step. One update of
// an archive runs at a time.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pack/archive_lock.h"
#include "pack/member_scan.h"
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
  uint32_t dosStamp = 0;  // the file's DOS time in the low word, its date in the high one
};

// The parts of the stored name that a path named on the command line gives:
// a relative path keeps its folders; an absolute path, or one that climbs
// out of the current folder, leaves only its last part, so that extraction
// never writes outside its target. "." and ".." give none.
std::vector<std::string> StoredPathParts(const std::string& path);

// The stored name of those parts: upper case, with "\" between folders.
// Gives false and an error text when the name cannot be stored (a control
// character, longer than a header holds), or is one that the installer and
// kvf extract refuse (a DOS device name such as NUL or CON.TXT, a . or ..
// folder, a drive letter).
bool JoinMemberName(const std::vector<std::string>& parts, std::string& name, std::string& error);

// The stored name for a file named on the command line, by the two above.
bool MemberNameForPath(const std::string& path, std::string& name, std::string& error);

// The level-1 header of a new member: no extended header, attribute 20h, OS
// id 20h, with its checksum, time stamp and the data's CRC-16.
std::vector<uint8_t> MemberHeaderBytes(const NewMember& member);

struct UpdateOptions {
  bool mayBeMissing = false;  // a missing archive is a new, empty one
  bool wait = true;           // wait for another update of the archive to end
  std::function<void()> onWait;
};

// One update of one archive: it finds the archive (through links), locks
// it, reads the members from the file it opened and locked, writes the new
// archive beside it and replaces it. Until Finish succeeds the archive
// stays as it was, and nothing is left behind. The members are read as they
// are needed, a header at a time: a pass over them to decide, and a second
// that copies the ones kept.
class ArchiveUpdate {
 public:
  using KeepFn = std::function<bool(const OldMember&)>;

  ArchiveUpdate() = default;
  ArchiveUpdate(const ArchiveUpdate&) = delete;
  ArchiveUpdate& operator=(const ArchiveUpdate&) = delete;
  ~ArchiveUpdate() = default;

  bool Open(const std::string& path, const UpdateOptions& options, std::string& error);
  // Open failed because another update held the lock and waiting was not wanted.
  bool busy() const { return lock_.busy(); }
  // The archive is the file described by `info` (which an update must not add to itself).
  bool IsArchive(const struct stat& info) const;

  // Gives each member of the archive as it was opened, in order, to
  // `visit`. False with an error text when the archive is damaged or
  // cannot be read. It may be called again, after Finish too.
  bool ForEachMember(const std::function<void(const OldMember&)>& visit, std::string& error) const;

  // Starts the temporary archive; the new members are written to output().
  bool Begin(std::string& error);
  TemporaryArchive& output() { return temp_; }

  // Copies the members numbered below `end` that `keep` accepts, after
  // those copied before.
  bool CopyMembers(uint64_t end, const KeepFn& keep, std::string& error);

  // Copies the rest of the members that `keep` accepts, ends the new
  // archive and puts it in the old one's place.
  bool Finish(const KeepFn& keep, std::string& error);

 private:
  ArchiveLock lock_;
  std::string name_;  // the archive's name in its folder
  std::string folder_;
  TemporaryArchive temp_;
  std::optional<MemberScan> copying_;
  uint64_t copied_ = 0;  // members passed by the copy
  bool copyEnded_ = false;
};

}  // namespace glimo
