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
// extended headers, whose sizes the packed size includes. The installer
// needs only H, the method's fourth character, the two sizes and the name
// (20 + N <= H); a header too short for the fields after the name is still
// read, without them.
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
  // What a checker reports but a reader lets pass, as the DOS installer
  // did: it never looked at the checksum or the CRC.
  bool checksumMatches = true;  // the H body bytes add up to the checksum
  bool hasCrc = true;           // H holds the CRC field; without it the data goes unchecked
};

enum class HeaderStatus : uint8_t {
  kRead,     // a member header is in the record
  kEnd,      // the 0 end byte, or the end of the file where a header would start
  kDamaged,  // a header that cannot be trusted; the archive ends here
};

enum class HeaderProblem : uint8_t {
  kNone,
  kTruncated,       // the file ends inside a header
  kLevel,           // a header level other than 0 and 1
  kNameOutside,     // the name, CRC or extended size field would pass the header's end
  kNameInvalid,     // a name part of an extended header holding a 0 byte, or too long
  kExtendedHeader,  // an extended header too small, or larger than the packed size
};
const char* HeaderProblemText(HeaderProblem problem);

// The installer looks only at the method id's fourth character: '0' is
// stored data and anything else lh5 data, so that "-lh4-" members (the same
// stream with a smaller dictionary) install; data of another method fails
// the decoder's checks or the CRC. "-lhd-" marks a directory entry, which
// LHA archivers write for folders.
enum class MemberMethod : uint8_t { kStored, kLh5, kDirectory };
MemberMethod MethodOf(const MemberHeader& header);
// True for the ids whose data is an lh5 stream ("-lh4-", "-lh5-") or
// stored; a member of any other id that fails to decode is reported as
// being of an unsupported method rather than as damaged.
bool IsKnownMethod(const MemberHeader& header);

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
