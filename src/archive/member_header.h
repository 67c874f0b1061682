// The member header of a KVF archive: the level-1 member header of the LHA
// format, read field by field, with the checks that keep a damaged or
// hostile header from reaching outside its buffers.
//
// Layout (offsets from the header's first byte, little-endian):
//   0 H (header bytes after the first two)   1 checksum of those H bytes
//   2 method id "-lh5-" / "-lh0-"            7 packed size   11 unpacked size
//  15 DOS time and date   19 attribute   20 header level   21 name length N
//  22 name (N bytes)   22+N CRC-16   24+N OS id   25+N next extended header size
// Level 0 headers end after the CRC; level 1 headers may be followed by
// extended headers, whose sizes the packed size includes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glimo {

inline constexpr size_t kHeaderBodySize = 255;  // the largest H
inline constexpr size_t kMemberNameSize = 256;  // longest full name plus its terminator

struct MemberHeader {
  uint8_t headerSize = 0;              // H; 0 ends the archive
  uint8_t headerChecksum = 0;          // sum of the H body bytes modulo 256
  uint8_t body[kHeaderBodySize] = {};  // the H bytes from offset 2 onward
  uint32_t packedSize = 0;             // member data bytes, extended headers taken off
  uint32_t unpackedSize = 0;           // bytes of the member after decoding
  char name[kMemberNameSize] = {};     // full stored name, NUL-terminated
  // Read for checking and listing; extraction itself needs none of them.
  char method[6] = {};         // the method id, such as "-lh5-"
  uint8_t level = 0;           // header level, 0 or 1
  uint16_t crc = 0;            // CRC-16 of the unpacked data
  uint32_t extendedBytes = 0;  // extended header bytes after the body
};

enum class HeaderStatus : uint8_t {
  kRead,     // a member header is in the record
  kEnd,      // the 0 end byte, or the end of the file where a header would start
  kDamaged,  // a header that cannot be trusted; the archive ends here
};

enum class HeaderProblem : uint8_t {
  kNone,
  kTruncated,       // the file ends inside a header
  kChecksum,        // the header bytes do not add up to the checksum
  kLevel,           // a header level other than 0 and 1
  kNameOutside,     // the name, CRC or extended size field would pass the header's end
  kNameInvalid,     // a name holding a 0 byte, or a full name too long to hold
  kExtendedHeader,  // an extended header too small, or larger than the packed size
};
const char* HeaderProblemText(HeaderProblem problem);

// "-lhd-" marks a directory entry, which LHA archivers write for folders.
enum class MemberMethod : uint8_t { kStored, kLh5, kDirectory, kUnsupported };
MemberMethod MethodOf(const MemberHeader& header);

// Where a header's bytes come from: reads up to `count` bytes into
// `buffer` and gives the number read (less at the end of the file).
using ReadBytesFn = size_t (*)(void* context, uint8_t* buffer, size_t count);

// Reads one member header, with its extended headers, from the archive's
// current position; afterwards the position is the member's first data
// byte. `problem` (optional) tells why a header was damaged.
HeaderStatus ReadHeaderFrom(ReadBytesFn read, void* context, MemberHeader& header,
                            HeaderProblem* problem = nullptr);

// True when a stored name may be written below a target folder: a relative
// name of non-empty components separated by \ or /, none of them . or ..
// or a DOS device name (CON, NUL.TXT...), with no drive letter and no
// control characters.
bool IsSafeMemberName(const char* name);

}  // namespace glimo
