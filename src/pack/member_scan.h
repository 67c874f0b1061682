// Reading the member headers of an archive that an update copies from, one
// member at a time: an update of an archive of millions of members holds
// one header, never the list of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glimo {

// A member of an existing archive: its number (0 for the first), its stored
// name, and the place of its header and data, which are copied byte for byte.
struct OldMember {
  uint64_t number = 0;
  std::string name;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// Walks the headers of the archive open as `fd`, from its start, through
// one buffer, so that a walk over thousands of members takes a few reads
// instead of two per member.
class MemberScan {
 public:
  explicit MemberScan(int fd);

  enum class Step { kMember, kEnd, kFailed };
  // The next member, or the end (the end byte, or the end of the file where
  // a header would start). Fails with an error text when the archive cannot
  // be read or is damaged: a header cut short, a wrong header checksum, a
  // name that does not fit its header, a header level other than 0 or 1,
  // member data cut short.
  Step Next(OldMember& member, std::string& error);

 private:
  bool Read(uint64_t offset, uint8_t* out, size_t count);

  int fd_;
  uint64_t size_ = 0;
  bool sizeKnown_ = false;
  uint64_t at_ = 0;  // where the next header starts
  uint64_t number_ = 0;
  std::vector<uint8_t> buffer_;
  uint64_t start_ = 0;  // the file offset of buffer_[0]
  size_t length_ = 0;
};

}  // namespace glimo
