// Updating a KVF archive on the host: new members are packed and written at
// the front, kept members are copied as they are, and the result replaces the
// archive in one step.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace glimo {

// The temporary archive, built in the archive's own folder.
inline constexpr const char* kTemporaryArchiveName = "kvftemp.$$$";

// The longest stored name: a level-1 header holds at most 255 bytes after
// its first two, 25 of them besides the name.
constexpr size_t kLongestMemberName = 230;

// A member ready to be written: its header fields and its data, lh5-packed,
// or the bytes as they are when packing would not make them smaller.
struct NewMember {
  std::string name;
  bool stored = false;
  uint32_t unpackedSize = 0;
  uint16_t crc = 0;
  std::vector<uint8_t> data;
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
// and an error text when the name cannot be stored.
bool MemberNameForPath(const std::string& path, std::string& name, std::string& error);

// Packs content under the given stored name.
NewMember PackMember(std::string name, std::span<const uint8_t> content);

// A file to pack: its stored name and its bytes.
struct MemberSource {
  std::string name;
  std::vector<uint8_t> content;
};

// Packs several files at once, on all the machine's threads.
std::vector<NewMember> PackMembers(const std::vector<MemberSource>& sources);

// The level-1 header of a new member: no extended header, time stamp 0,
// attribute 20h, OS id 20h, with its checksum and the data's CRC-16.
std::vector<uint8_t> MemberHeaderBytes(const NewMember& member);

// Reads the member headers of an existing archive. Gives false with an error
// text when the archive cannot be read or is damaged (a header cut short, a
// wrong header checksum, a name that does not fit its header, a header
// level other than 0 or 1, member data cut short).
bool ScanArchive(const std::string& path, std::vector<OldMember>& members, std::string& error);

// Writes the fresh members, then the kept ones copied from the archive at
// `path`, then the end byte, into the temporary archive beside `path`;
// flushes it to disk and renames it over `path`. On failure the archive is
// untouched, no temporary file is left, and an error text is given.
bool WriteArchive(const std::string& path, const std::vector<NewMember>& fresh,
                  const std::vector<OldMember>& kept, std::string& error);

}  // namespace glimo
