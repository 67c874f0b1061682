#include "archive/member_header.h"

#include <cstring>
#include <initializer_list>

#include "decode/crc16.h"

namespace glimo {
namespace {

// Body offsets: the header offsets less the two bytes in front of the body.
constexpr size_t kMethodAt = 0;
constexpr size_t kPackedAt = 5;
constexpr size_t kUnpackedAt = 9;
constexpr size_t kStampAt = 13;
constexpr size_t kNameLengthAt = 19;
constexpr size_t kNameAt = 20;

// Header offsets of the fields every level has in the same place.
constexpr size_t kLevelOffset = 20;
constexpr size_t kLevelHeaderBytes = kLevelOffset + 1;  // what tells the level
// Levels 2 and 3: the header CRC, OS id and the first extended size
// follow the level.
constexpr size_t kLongCrcOffset = 21;
constexpr size_t kLongOsOffset = 23;
constexpr size_t kLevel2Fixed = 26;
constexpr size_t kLevel3Fixed = 32;
constexpr size_t kLevel3LengthOffset = 24;
constexpr uint16_t kLevel3WordSize = 4;

// Extended header types.
constexpr uint8_t kExtendedHeaderCrc = 0x00;
constexpr uint8_t kExtendedFileName = 0x01;
constexpr uint8_t kExtendedDirectory = 0x02;
constexpr uint8_t kExtendedWindowsTimes = 0x41;
constexpr uint8_t kExtendedLargeSizes = 0x42;
constexpr uint8_t kExtendedUnixMode = 0x50;
constexpr uint8_t kExtendedUnixTime = 0x54;
// LHA writes directory separators in extended headers as FFh.
constexpr uint8_t kLhaSeparator = 0xFF;
// The OS id of LHA for Unix, whose level-0 headers carry a Unix area.
constexpr uint8_t kOsUnix = 'U';

uint32_t Read32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint16_t Read16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint64_t Read64(const uint8_t* bytes) {
  return Read32(bytes) | static_cast<uint64_t>(Read32(bytes + 4)) << 32;
}

// The bytes of one header as they are read: counted, and run through the
// CRC that a header CRC extension is checked against.
struct HeaderInput {
  ReadBytesFn read;
  void* context;
  uint32_t count = 0;
  uint16_t crc = 0;

  bool Take(uint8_t* buffer, size_t size) {
    const size_t got = read(context, buffer, size);
    crc = UpdateCrc16(crc, buffer, got);
    count += static_cast<uint32_t>(got);
    return got == size;
  }
  // The header CRC's own bytes count as zeros in it.
  bool TakeAsZeros(uint8_t* buffer, size_t size) {
    const size_t got = read(context, buffer, size);
    static constexpr uint8_t kZeros[8] = {};
    crc = UpdateCrc16(crc, kZeros, got);
    count += static_cast<uint32_t>(got);
    return got == size;
  }
  bool Skip(uint64_t size) {
    uint8_t scratch[256];
    while (size > 0) {
      const size_t piece = size < sizeof scratch ? static_cast<size_t>(size) : sizeof scratch;
      if (!Take(scratch, piece)) return false;
      size -= piece;
    }
    return true;
  }
};

// The name parts gathered while a header is read, before they are joined.
struct NameParts {
  size_t limit = kMemberNameSize;  // the longest part or name, terminator included
  char directory[kLongMemberNameSize] = {};
  size_t directoryLength = 0;
  char file[kLongMemberNameSize] = {};
  size_t fileLength = 0;
};

// What the extended headers say beyond the name.
struct ExtendedFields {
  HeaderLevels levels = HeaderLevels::kKvf;
  bool hasHeaderCrc = false;
  uint16_t headerCrc = 0;
  bool hasLargeSizes = false;
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;
};

// A name part from an extended header, where LHA writes directory
// separators as FFh.
bool SetPart(char* part, size_t* length, size_t limit, const uint8_t* bytes, size_t count) {
  if (count >= limit) return false;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == 0) return false;
    part[i] = bytes[i] == kLhaSeparator ? '\\' : static_cast<char>(bytes[i]);
  }
  part[count] = 0;
  *length = count;
  return true;
}

// The name in the header itself: N bytes, taken as they are up to a 0
// byte, as the DOS installer's text routines took them (Amiga archivers
// put a comment after that 0). FFh is an ordinary character here.
void SetHeaderName(NameParts& parts, const uint8_t* bytes, size_t count) {
  size_t length = 0;
  while (length < count && bytes[length] != 0) {
    parts.file[length] = static_cast<char>(bytes[length]);
    ++length;
  }
  parts.file[length] = 0;
  parts.fileLength = length;
}

HeaderStatus Damaged(HeaderProblem* problem, HeaderProblem what) {
  if (problem != nullptr) *problem = what;
  return HeaderStatus::kDamaged;
}

// The level-0 Unix area after the CRC (body offset `at`): OS id 'U', a
// version byte, the Unix time and the mode (then owner ids, not needed).
void DecodeUnixArea(MemberHeader& header, size_t at) {
  constexpr size_t kTimeAt = 2;
  constexpr size_t kModeAt = 6;
  constexpr size_t kAreaSize = 12;  // and the owner's user and group ids
  if (header.osId != kOsUnix || at + kAreaSize > header.headerSize) return;
  header.hasUnixTime = true;
  header.unixTime = Read32(header.body + at + kTimeAt);
  header.hasUnixMode = true;
  header.unixMode = Read16(header.body + at + kModeAt);
}

// The fixed fields of a level 0 or 1 header. Gives the size of the first
// extended header, or kNameOutside when the name does not fit in H (20 + N
// > H). The fields after the name are read only where H holds them.
HeaderProblem DecodeBody(MemberHeader& header, NameParts& parts, uint16_t* nextExtended) {
  const uint8_t* body = header.body;
  const size_t nameLength = body[kNameLengthAt];
  if (kNameAt + nameLength > header.headerSize) return HeaderProblem::kNameOutside;
  uint8_t sum = 0;
  for (size_t i = 0; i < header.headerSize; ++i) sum = static_cast<uint8_t>(sum + body[i]);
  header.checksumMatches = sum == header.headerChecksum;
  const size_t crcAt = kNameAt + nameLength;
  header.hasCrc = crcAt + 2 <= header.headerSize;
  header.crc = header.hasCrc ? Read16(body + crcAt) : 0;
  // After the CRC: the OS id; level 1 adds the size of the first extended
  // header, level 0 may add a Unix area.
  const size_t osAt = crcAt + 2;
  if (osAt < header.headerSize) header.osId = body[osAt];
  if (header.level == 0) DecodeUnixArea(header, osAt);
  const size_t nextAt = osAt + 1;
  *nextExtended = header.level == 1 && nextAt + 2 <= header.headerSize ? Read16(body + nextAt) : 0;
  SetHeaderName(parts, body + kNameAt, nameLength);
  return HeaderProblem::kNone;
}

// The fields of an extended header of a fixed layout, from the first bytes
// of its data.
void DecodeExtended(uint8_t type, const uint8_t* data, size_t length, MemberHeader& header,
                    ExtendedFields& fields) {
  if (type == kExtendedWindowsTimes && length >= 16) {
    header.hasWindowsTime = true;
    header.windowsTime = Read64(data + 8);  // creation, modification, access
  } else if (type == kExtendedLargeSizes && length >= 16) {
    fields.hasLargeSizes = true;
    fields.packedSize = Read64(data);
    fields.unpackedSize = Read64(data + 8);
  } else if (type == kExtendedUnixMode && length >= 2) {
    header.hasUnixMode = true;
    header.unixMode = Read16(data);
  } else if (type == kExtendedUnixTime && length >= 4) {
    header.hasUnixTime = true;
    header.unixTime = Read32(data);
  }
}

// Reads one extended header of `size` bytes: its type, its data and the size
// of the next one, a field of `sizeWidth` bytes. The name parts and the
// fields above are kept; other types are skipped.
HeaderProblem ReadExtended(HeaderInput& input, uint32_t size, size_t sizeWidth, NameParts& parts,
                           MemberHeader& header, ExtendedFields& fields, uint32_t* nextExtended) {
  if (size < 1 + sizeWidth) return HeaderProblem::kExtendedHeader;
  uint8_t type = 0;
  if (!input.Take(&type, 1)) return HeaderProblem::kTruncated;
  size_t dataLength = size - 1 - sizeWidth;
  if (type == kExtendedFileName || type == kExtendedDirectory) {
    uint8_t data[kLongMemberNameSize];
    if (dataLength >= parts.limit) return HeaderProblem::kNameInvalid;
    if (!input.Take(data, dataLength)) return HeaderProblem::kTruncated;
    const bool ok =
        type == kExtendedFileName
            ? SetPart(parts.file, &parts.fileLength, parts.limit, data, dataLength)
            : SetPart(parts.directory, &parts.directoryLength, parts.limit, data, dataLength);
    if (!ok) return HeaderProblem::kNameInvalid;
  } else if (type == kExtendedHeaderCrc && dataLength >= 2) {
    uint8_t crc[2];
    if (!input.TakeAsZeros(crc, 2) || !input.Skip(dataLength - 2)) {
      return HeaderProblem::kTruncated;
    }
    fields.hasHeaderCrc = true;
    fields.headerCrc = Read16(crc);
  } else {
    uint8_t data[24];
    const size_t head = dataLength < sizeof data ? dataLength : sizeof data;
    if (!input.Take(data, head) || !input.Skip(dataLength - head)) {
      return HeaderProblem::kTruncated;
    }
    DecodeExtended(type, data, head, header, fields);
  }
  uint8_t next[4];
  if (!input.Take(next, sizeWidth)) return HeaderProblem::kTruncated;
  *nextExtended = sizeWidth == 2 ? Read16(next) : Read32(next);
  return HeaderProblem::kNone;
}

// The full name is the directory part, a separator, and the file name.
HeaderProblem JoinName(MemberHeader& header, const NameParts& parts) {
  size_t length = parts.directoryLength;
  const bool separator = length > 0 && parts.directory[length - 1] != '\\';
  if (length + (separator ? 1 : 0) + parts.fileLength >= parts.limit) {
    return HeaderProblem::kNameInvalid;
  }
  std::memcpy(header.name, parts.directory, length);
  if (separator) header.name[length++] = '\\';
  std::memcpy(header.name + length, parts.file, parts.fileLength);
  header.name[length + parts.fileLength] = 0;
  return HeaderProblem::kNone;
}

// The fields every level keeps at the same offsets of the body.
void DecodeCommon(MemberHeader& header) {
  std::memcpy(header.method, header.body + kMethodAt, 5);
  header.method[5] = 0;
  header.packedSize = Read32(header.body + kPackedAt);
  header.unpackedSize = Read32(header.body + kUnpackedAt);
  header.stamp = Read32(header.body + kStampAt);
}

// Level 0 and 1: H and the checksum, the name in the body, extended
// headers of 16-bit sizes counted in the packed size.
HeaderProblem ReadShortHeader(HeaderInput& input, const uint8_t* start, MemberHeader& header,
                              NameParts& parts, ExtendedFields& fields) {
  header.headerSize = start[0];
  header.headerChecksum = start[1];
  // The body must hold the fields up to the name length before any is read.
  if (header.headerSize < kNameAt) return HeaderProblem::kNameOutside;
  constexpr size_t kHave = kLevelHeaderBytes - 2;
  std::memcpy(header.body, start + 2, kHave);
  if (!input.Take(header.body + kHave, header.headerSize - kHave)) return HeaderProblem::kTruncated;
  DecodeCommon(header);
  uint16_t first = 0;
  HeaderProblem found = DecodeBody(header, parts, &first);
  uint32_t next = first;
  while (found == HeaderProblem::kNone && next != 0) {
    header.extendedBytes += next;
    if (header.extendedBytes > header.packedSize) return HeaderProblem::kExtendedHeader;
    found = ReadExtended(input, next, 2, parts, header, fields, &next);
  }
  if (found != HeaderProblem::kNone) return found;
  if (fields.hasLargeSizes && fields.levels == HeaderLevels::kAll) {
    if (fields.packedSize < header.extendedBytes) return HeaderProblem::kExtendedHeader;
    header.packedSize = fields.packedSize;
    header.unpackedSize = fields.unpackedSize;
  }
  header.packedSize -= header.extendedBytes;
  return HeaderProblem::kNone;
}

// Levels 2 and 3: the header's length in its first bytes (level 3: at
// offset 24), the CRC and OS id after the level, and everything else in
// extended headers, of 16-bit sizes at level 2 and 32-bit ones at level 3.
HeaderProblem ReadLongHeader(HeaderInput& input, uint8_t* start, MemberHeader& header,
                             NameParts& parts, ExtendedFields& fields) {
  const bool level3 = header.level == 3;
  const size_t fixed = level3 ? kLevel3Fixed : kLevel2Fixed;
  if (!input.Take(start + kLevelHeaderBytes, fixed - kLevelHeaderBytes)) {
    return HeaderProblem::kTruncated;
  }
  if (level3 && Read16(start) != kLevel3WordSize) return HeaderProblem::kHeaderLength;
  const uint32_t length = level3 ? Read32(start + kLevel3LengthOffset) : Read16(start);
  if (length > kLongestLongHeader) return HeaderProblem::kHeaderLength;
  header.headerSize = static_cast<uint8_t>(fixed - 2);
  std::memcpy(header.body, start + 2, fixed - 2);
  DecodeCommon(header);
  header.crc = Read16(start + kLongCrcOffset);
  header.osId = start[kLongOsOffset];
  uint32_t next = level3 ? Read32(start + fixed - 4) : Read16(start + fixed - 2);
  while (next != 0) {
    if (next > kLongestLongHeader - input.count) return HeaderProblem::kHeaderLength;
    header.extendedBytes += next;
    const HeaderProblem found =
        ReadExtended(input, next, level3 ? 4 : 2, parts, header, fields, &next);
    if (found != HeaderProblem::kNone) return found;
  }
  // Some archivers pad the header after the chain; one writes a length
  // two bytes short of it. The data starts at the later of the two ends.
  if (length > input.count && !input.Skip(length - input.count)) return HeaderProblem::kTruncated;
  if (fields.hasLargeSizes) {
    header.packedSize = fields.packedSize;
    header.unpackedSize = fields.unpackedSize;
  }
  return HeaderProblem::kNone;
}

}  // namespace

const char* HeaderProblemText(HeaderProblem problem) {
  switch (problem) {
    case HeaderProblem::kNone:
      return "no problem";
    case HeaderProblem::kTruncated:
      return "the archive ends inside a member header";
    case HeaderProblem::kLevel:
      return "unknown member header level";
    case HeaderProblem::kNameOutside:
      return "member name does not fit in its header";
    case HeaderProblem::kNameInvalid:
      return "member name in an extended header is invalid or too long";
    case HeaderProblem::kExtendedHeader:
      return "extended header is damaged";
    case HeaderProblem::kHeaderLength:
      return "member header length is impossible";
  }
  return "unknown problem";
}

MemberMethod MethodOf(const MemberHeader& header) {
  if (std::strcmp(header.method, "-lhd-") == 0) return MemberMethod::kDirectory;
  return header.method[3] == '0' ? MemberMethod::kStored : MemberMethod::kLh5;
}

bool IsKnownMethod(const MemberHeader& header) {
  for (const char* known : {"-lh0-", "-lh4-", "-lh5-", "-lhd-"}) {
    if (std::strcmp(header.method, known) == 0) return true;
  }
  return false;
}

HeaderStatus ReadHeaderFrom(ReadBytesFn read, void* context, MemberHeader& header,
                            HeaderProblem* problem, HeaderLevels levels) {
  if (problem != nullptr) *problem = HeaderProblem::kNone;
  HeaderInput input{read, context};
  uint8_t start[kLevel3Fixed];
  if (!input.Take(start, 1) || start[0] == 0) return HeaderStatus::kEnd;
  // Every level has its level at the same offset, and the first 21 bytes
  // are enough to tell it.
  if (!input.Take(start + 1, kLevelHeaderBytes - 1)) {
    return Damaged(problem, HeaderProblem::kTruncated);
  }
  header = MemberHeader{};
  header.level = start[kLevelOffset];
  NameParts parts;
  ExtendedFields fields;
  fields.levels = levels;
  if (levels == HeaderLevels::kAll) parts.limit = kLongMemberNameSize;
  HeaderProblem found = HeaderProblem::kLevel;
  if (header.level <= 1) {
    found = ReadShortHeader(input, start, header, parts, fields);
  } else if (levels == HeaderLevels::kAll && header.level <= 3) {
    found = ReadLongHeader(input, start, header, parts, fields);
  }
  if (found == HeaderProblem::kNone) found = JoinName(header, parts);
  if (found != HeaderProblem::kNone) return Damaged(problem, found);
  header.headerLength = input.count;
  header.hasHeaderCrc = fields.hasHeaderCrc;
  header.headerCrcMatches = !fields.hasHeaderCrc || fields.headerCrc == input.crc;
  return HeaderStatus::kRead;
}

namespace {

// DOS opens its devices under these names in any folder and with any
// extension, so a member of that name would go to a device, not a file.
bool IsDeviceName(const char* component, size_t length) {
  static constexpr const char* kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  size_t base = 0;
  while (base < length && component[base] != '.') ++base;
  char upper[8] = {};
  if (base >= sizeof upper) return false;
  for (size_t i = 0; i < base; ++i) {
    const char c = component[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  for (const char* device : kDevices) {
    if (std::strcmp(upper, device) == 0) return true;
  }
  return base == 4 && (std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0) &&
         upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

bool IsSafeMemberName(const char* name) {
  const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
  if (name[0] == 0) return false;
  const char* component = name;
  for (const char* p = name;; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == 0 || isSeparator(*p)) {
      const size_t length = static_cast<size_t>(p - component);
      if (length == 0) return false;  // leading, doubled or trailing separator
      if (component[0] == '.' && (length == 1 || (length == 2 && component[1] == '.'))) {
        return false;
      }
      if (IsDeviceName(component, length)) return false;
      if (c == 0) return true;
      component = p + 1;
    } else if (c < 0x20 || c == 0x7F || c == ':') {
      return false;  // control characters, and drive letters or devices
    }
  }
}

}  // namespace glimo
