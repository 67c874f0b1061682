#include "lha_reader/header_search.h"

#include <algorithm>
#include <cstring>

#include "lha_reader/method_id.h"

namespace glimo {
namespace {

// Offsets from a header's first byte.
constexpr size_t kBodyAt = 2;
constexpr size_t kLevelAt = 20;
constexpr size_t kNameLengthAt = 21;
constexpr size_t kNameAt = 22;

bool IsPrintable(uint8_t c) {
  return c >= 0x20 && c < 0x7F;
}

bool LooksLikeMethod(const uint8_t* method) {
  return method[0] == '-' && method[4] == '-' && IsPrintable(method[1]) && IsPrintable(method[2]) &&
         IsPrintable(method[3]);
}

// The checks once H is known: the whole header inside `size`, and the
// fields the reader relies on inside H.
bool IsHeader(const uint8_t* bytes, size_t size, size_t headerSize) {
  if (headerSize < kLevelAt || kBodyAt + headerSize > size) return false;
  if (!LooksLikeMethod(bytes + kBodyAt) || bytes[kLevelAt] > 1) return false;
  // The name and the CRC after it lie inside H, and the name starts with
  // a character, not its end.
  const size_t nameLength = bytes[kNameLengthAt];
  if (nameLength == 0 || bytes[kNameAt] == 0) return false;
  if (kNameAt + nameLength + 2 > kBodyAt + headerSize) return false;
  uint8_t sum = 0;
  for (size_t i = 0; i < headerSize; ++i) sum = static_cast<uint8_t>(sum + bytes[kBodyAt + i]);
  return sum == bytes[1];
}

// The method ids of LHA and LArc: "-lh?-" and "-lz?-".
bool IsLhaMethodId(const char* method) {
  const auto third = static_cast<unsigned char>(method[3]);
  return method[0] == '-' && method[1] == 'l' && (method[2] == 'h' || method[2] == 'z') &&
         ((third >= '0' && third <= '9') || (third >= 'a' && third <= 'z')) && method[4] == '-';
}

}  // namespace

bool IsSoundHeader(const MemberHeader& header, uint64_t dataEnd, uint64_t fileSize) {
  if (!IsLhaMethodId(header.method) || header.name[0] == 0 || dataEnd > fileSize) return false;
  if (!header.headerCrcMatches) return false;
  if (header.level <= 1) return header.checksumMatches && header.hasCrc;
  // Levels 2 and 3 have no checksum; without a header CRC the method must
  // be one the reader knows by name.
  return header.hasHeaderCrc || MethodFromId(header.method) != ArchiveMethod::kUnsupported;
}

bool StartsLikeMemberHeader(const uint8_t* bytes, size_t size) {
  return size > kLevelAt && LooksLikeMethod(bytes + kBodyAt) && bytes[kLevelAt] <= 3;
}

bool IsMemberHeaderAt(const uint8_t* bytes, size_t size) {
  return size > 0 && IsHeader(bytes, size, bytes[0]);
}

bool IsMemberHeaderUnderEndByte(const uint8_t* bytes, size_t size) {
  if (size <= kNameLengthAt || bytes[0] != 0 || bytes[kLevelAt] > 1) return false;
  // The standard sizes: the name and 22 bytes more at level 0, 25 at level 1.
  const size_t headerSize = bytes[kNameLengthAt] + (bytes[kLevelAt] == 0 ? 22 : 25);
  return headerSize <= 255 && IsHeader(bytes, size, headerSize);
}

size_t FindMemberHeader(const uint8_t* bytes, size_t size, size_t scanEnd) {
  scanEnd = std::min(scanEnd, size);
  for (size_t at = 0; at < scanEnd; ++at) {
    // The method id's dashes first: most offsets end there.
    if (at + kBodyAt + 4 >= size || bytes[at + kBodyAt] != '-') continue;
    if (IsMemberHeaderAt(bytes + at, size - at)) return at;
  }
  return size;
}

}  // namespace glimo
