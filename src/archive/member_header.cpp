#include "archive/member_header.h"

#include <cstring>
#include <initializer_list>

namespace glimo {
namespace {

// Body offsets: the header offsets less the two bytes in front of the body.
constexpr size_t kMethodAt = 0;
constexpr size_t kPackedAt = 5;
constexpr size_t kUnpackedAt = 9;
constexpr size_t kLevelAt = 18;
constexpr size_t kNameLengthAt = 19;
constexpr size_t kNameAt = 20;

// Extended header types that carry parts of the name.
constexpr uint8_t kExtendedFileName = 0x01;
constexpr uint8_t kExtendedDirectory = 0x02;
// An extended header holds at least its type byte and the next size.
constexpr uint16_t kExtendedMinimum = 3;
// LHA writes directory separators in extended headers as FFh.
constexpr uint8_t kLhaSeparator = 0xFF;

uint32_t Read32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint16_t Read16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

bool ReadExactly(ReadBytesFn read, void* context, uint8_t* buffer, size_t count) {
  return read(context, buffer, count) == count;
}

// The name parts gathered while a header is read, before they are joined.
struct NameParts {
  char directory[kMemberNameSize] = {};
  size_t directoryLength = 0;
  char file[kMemberNameSize] = {};
  size_t fileLength = 0;
};

// A name part from an extended header, where LHA writes directory
// separators as FFh.
bool SetPart(char* part, size_t* length, const uint8_t* bytes, size_t count) {
  if (count >= kMemberNameSize) return false;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == 0) return false;
    part[i] = bytes[i] == kLhaSeparator ? '\\' : static_cast<char>(bytes[i]);
  }
  part[count] = 0;
  *length = count;
  return true;
}

// The name in the header itself: N bytes, taken as they are up to a 0
// byte, as the DOS installer's text routines took them. FFh is an ordinary
// character here.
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

// The fixed fields. Gives the size of the first extended header, or
// kNameOutside when the name does not fit in H (20 + N > H). The fields
// after the name are read only where H holds them.
HeaderProblem DecodeBody(MemberHeader& header, NameParts& parts, uint16_t* nextExtended) {
  const uint8_t* body = header.body;
  // The body must hold the fields up to the name length before any is read.
  if (header.headerSize < kNameAt) return HeaderProblem::kNameOutside;
  // Level 2 and 3 headers begin with a 16-bit size: nothing else in them
  // can be read as level 1 fields.
  header.level = body[kLevelAt];
  if (header.level > 1) return HeaderProblem::kLevel;
  const size_t nameLength = body[kNameLengthAt];
  if (kNameAt + nameLength > header.headerSize) return HeaderProblem::kNameOutside;
  uint8_t sum = 0;
  for (size_t i = 0; i < header.headerSize; ++i) sum = static_cast<uint8_t>(sum + body[i]);
  header.checksumMatches = sum == header.headerChecksum;
  std::memcpy(header.method, body + kMethodAt, 5);
  header.method[5] = 0;
  header.packedSize = Read32(body + kPackedAt);
  header.unpackedSize = Read32(body + kUnpackedAt);
  const size_t crcAt = kNameAt + nameLength;
  header.hasCrc = crcAt + 2 <= header.headerSize;
  header.crc = header.hasCrc ? Read16(body + crcAt) : 0;
  // Level 1 adds the OS id and the size of the first extended header.
  const size_t nextAt = crcAt + 3;
  *nextExtended = header.level == 1 && nextAt + 2 <= header.headerSize ? Read16(body + nextAt) : 0;
  SetHeaderName(parts, body + kNameAt, nameLength);
  return HeaderProblem::kNone;
}

// Reads one extended header of `size` bytes: its type, its data and the size
// of the next one. Only the name parts are kept; other types are skipped.
HeaderProblem ReadExtended(ReadBytesFn read, void* context, uint16_t size, NameParts& parts,
                           uint16_t* nextExtended) {
  if (size < kExtendedMinimum) return HeaderProblem::kExtendedHeader;
  uint8_t type = 0;
  if (!ReadExactly(read, context, &type, 1)) return HeaderProblem::kTruncated;
  size_t dataLength = size - kExtendedMinimum;
  uint8_t data[kMemberNameSize];
  const bool namePart = type == kExtendedFileName || type == kExtendedDirectory;
  if (namePart) {
    if (dataLength >= kMemberNameSize) return HeaderProblem::kNameInvalid;
    if (!ReadExactly(read, context, data, dataLength)) return HeaderProblem::kTruncated;
    const bool ok = type == kExtendedFileName
                        ? SetPart(parts.file, &parts.fileLength, data, dataLength)
                        : SetPart(parts.directory, &parts.directoryLength, data, dataLength);
    if (!ok) return HeaderProblem::kNameInvalid;
  } else {
    while (dataLength > 0) {
      const size_t piece = dataLength < sizeof data ? dataLength : sizeof data;
      if (!ReadExactly(read, context, data, piece)) return HeaderProblem::kTruncated;
      dataLength -= piece;
    }
  }
  uint8_t next[2];
  if (!ReadExactly(read, context, next, 2)) return HeaderProblem::kTruncated;
  *nextExtended = Read16(next);
  return HeaderProblem::kNone;
}

// The full name is the directory part, a separator, and the file name.
HeaderProblem JoinName(MemberHeader& header, const NameParts& parts) {
  size_t length = parts.directoryLength;
  const bool separator = length > 0 && parts.directory[length - 1] != '\\';
  if (length + (separator ? 1 : 0) + parts.fileLength >= kMemberNameSize) {
    return HeaderProblem::kNameInvalid;
  }
  std::memcpy(header.name, parts.directory, length);
  if (separator) header.name[length++] = '\\';
  std::memcpy(header.name + length, parts.file, parts.fileLength);
  header.name[length + parts.fileLength] = 0;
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
      return "member header level is not 0 or 1";
    case HeaderProblem::kNameOutside:
      return "member name does not fit in its header";
    case HeaderProblem::kNameInvalid:
      return "member name in an extended header is invalid or too long";
    case HeaderProblem::kExtendedHeader:
      return "extended header is damaged";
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
                            HeaderProblem* problem) {
  if (problem != nullptr) *problem = HeaderProblem::kNone;
  uint8_t first[2];
  if (read(context, first, 1) != 1 || first[0] == 0) return HeaderStatus::kEnd;
  header.headerSize = first[0];
  if (!ReadExactly(read, context, first + 1, 1) ||
      !ReadExactly(read, context, header.body, header.headerSize)) {
    return Damaged(problem, HeaderProblem::kTruncated);
  }
  header.headerChecksum = first[1];
  header.extendedBytes = 0;
  NameParts parts;
  uint16_t next = 0;
  HeaderProblem found = DecodeBody(header, parts, &next);
  while (found == HeaderProblem::kNone && next != 0) {
    header.extendedBytes += next;
    if (header.extendedBytes > header.packedSize) {
      found = HeaderProblem::kExtendedHeader;
      break;
    }
    found = ReadExtended(read, context, next, parts, &next);
  }
  if (found == HeaderProblem::kNone) found = JoinName(header, parts);
  if (found != HeaderProblem::kNone) return Damaged(problem, found);
  header.packedSize -= header.extendedBytes;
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
