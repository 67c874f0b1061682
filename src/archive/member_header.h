// The member header of an LHA archive, read field by field, with the
// checks that keep a damaged or hostile header from reaching outside its
// buffers.
//
// Level 0 and 1 layout (offsets from the header's first byte,
// little-endian), the form KVF archives use:
//   0 H (header bytes after the first two)   1 checksum of those H bytes
//   2 method id "-lh5-" / "-lh0-"            7 packed size   11 unpacked size
//  15 DOS time and date   19 attribute   20 header level   21 name length N
//  22 name (N bytes)   22+N CRC-16   24+N OS id   25+N next extended header size
// Level 0 headers end after the CRC, or carry a Unix area after it; level 1
// headers may be followed by extended headers, whose sizes the packed size
// includes. The installer needs only H, the method's fourth character, the
// two sizes and the name (20 + N <= H); a header too short for the fields
// after the name is still read, without them.
//
// Levels 2 and 3, which other LHA archivers write, hold the whole header
// length in their first bytes, a Unix time in place of the DOS one, and
// the name only in extended headers. The installer reads levels 0 and 1
// only; kvf reads all four.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glimo {

inline constexpr size_t kHeaderBodySize = 255;  // the largest H
// The longest full name the installer takes, plus its terminator.
inline constexpr size_t kMemberNameSize = 256;
// The longest kvf takes from the extended headers of other archivers.
inline constexpr size_t kLongMemberNameSize = 1024;
// Levels 2 and 3 announce their own length: more than this is no header.
inline constexpr uint32_t kLongestLongHeader = uint32_t{1} << 20;

struct MemberHeader {
  uint8_t headerSize = 0;               // H; 0 ends the archive (levels 2, 3: the fixed part)
  uint8_t headerChecksum = 0;           // sum of the H body bytes modulo 256
  uint8_t body[kHeaderBodySize] = {};   // the H bytes from offset 2 onward
  uint64_t packedSize = 0;              // member data bytes, extended headers taken off
  uint64_t unpackedSize = 0;            // bytes of the member after decoding
  char name[kLongMemberNameSize] = {};  // full stored name, NUL-terminated
  // Read for checking and listing; extraction itself needs none of them.
  char method[6] = {};         // the method id, such as "-lh5-"
  uint8_t level = 0;           // header level, 0 to 3
  uint16_t crc = 0;            // CRC-16 of the unpacked data
  uint32_t extendedBytes = 0;  // extended header bytes after the body
  uint32_t headerLength = 0;   // bytes from the header's first byte to its data
  // What other archivers record about the file, for kvf; each field only
  // where the header holds it.
  uint8_t osId = 0;          // the system the archive was made on ('U', 'M', 'm'...)
  uint32_t stamp = 0;        // DOS time and date (levels 0, 1) or Unix time (2, 3)
  bool hasUnixTime = false;  // a Unix modification time from an extension
  uint32_t unixTime = 0;
  bool hasWindowsTime = false;  // a Windows modification time (100 ns since 1601)
  uint64_t windowsTime = 0;
  bool hasUnixMode = false;  // Unix file type and permission bits
  uint16_t unixMode = 0;
  // What a checker reports but a reader lets pass, as the DOS installer
  // did: it never looked at the checksum or the CRC.
  bool checksumMatches = true;   // the H body bytes add up to the checksum
  bool hasCrc = true;            // H holds the CRC field; without it the data goes unchecked
  bool hasHeaderCrc = false;     // an extended header holds a CRC of the header
  bool headerCrcMatches = true;  // and it holds
};

enum class HeaderStatus : uint8_t {
  kRead,     // a member header is in the record
  kEnd,      // the 0 end byte, or the end of the file where a header would start
  kDamaged,  // a header that cannot be trusted; the archive ends here
};

enum class HeaderProblem : uint8_t {
  kNone,
  kTruncated,       // the file ends inside a header
  kLevel,           // a header level the reader does not take
  kNameOutside,     // the name, CRC or extended size field would pass the header's end
  kNameInvalid,     // a name part of an extended header holding a 0 byte, or too long
  kExtendedHeader,  // an extended header too small, or larger than the packed size
  kHeaderLength,    // a level 2 or 3 header length that cannot be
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

// Which headers a reader takes. The installer reads KVF archives, of level
// 0 and 1 headers, exactly as the DOS installer did: names of up to 255
// bytes, the 32-bit sizes. kvf reads every level, long names and 64-bit
// sizes.
enum class HeaderLevels : uint8_t { kKvf, kAll };

// Reads one member header, with its extended headers, from the archive's
// current position; afterwards the position is the member's first data
// byte. `problem` (optional) tells why a header was damaged.
HeaderStatus ReadHeaderFrom(ReadBytesFn read, void* context, MemberHeader& header,
                            HeaderProblem* problem = nullptr,
                            HeaderLevels levels = HeaderLevels::kKvf);

// True when a stored name may be written below a target folder: a relative
// name of non-empty components separated by \ or /, none of them . or ..
// or a DOS device name (CON, NUL.TXT...), with no drive letter and no
// control characters.
bool IsSafeMemberName(const char* name);

}  // namespace glimo
