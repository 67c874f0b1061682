// Looking for member headers in bytes that the archive's members do not
// account for: what follows the end byte (an end byte written over the
// first byte of a header, or an archive joined to another, hides members
// that the installer would never see), and what comes before the first
// member of a self-extracting archive (a program that unpacks the archive
// joined to it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/member_header.h"

namespace glimo {

// The bytes a header can span: its two leading bytes and a body of up to
// 255. A search that stops short of the end must leave this much behind.
inline constexpr size_t kLongestHeader = 257;

// True when a well-formed level 0 or 1 member header starts at bytes[0]:
// a method id of the form "-xxx-", a name and CRC inside H, and a checksum
// that matches. Stricter than the reader, so that stray data rarely passes.
bool IsMemberHeaderAt(const uint8_t* bytes, size_t size);

// The same for a header whose size byte was overwritten with 0 (an end
// byte where a header should start): H is taken from the name length.
bool IsMemberHeaderUnderEndByte(const uint8_t* bytes, size_t size);

// True when a header the reader took (at any level) holds together well
// enough to start reading an archive from it where other bytes come first:
// a method id of the LHA family, a checksum or header CRC that holds, a
// name, and data inside the file (`dataEnd`, its end, at most `fileSize`).
bool IsSoundHeader(const MemberHeader& header, uint64_t dataEnd, uint64_t fileSize);

// True when the bytes at the start of a file begin as a member header
// does: a method id of the form "-xxx-" and a level the reader knows.
// Such a file is an archive, damaged perhaps, and not a program that
// carries one.
bool StartsLikeMemberHeader(const uint8_t* bytes, size_t size);

// The offset of the first well-formed header that starts before `scanEnd`
// (at most `size`) in `bytes`, or `size` when there is none.
size_t FindMemberHeader(const uint8_t* bytes, size_t size, size_t scanEnd);

}  // namespace glimo
