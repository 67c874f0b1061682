// Looking for member headers in bytes that the archive's members do not
// account for: what follows the end byte. An end byte written over the
// first byte of a header, or an archive joined to another, hides members
// that the installer would never see.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The offset of the first well-formed header that starts before `scanEnd`
// (at most `size`) in `bytes`, or `size` when there is none.
size_t FindMemberHeader(const uint8_t* bytes, size_t size, size_t scanEnd);

}  // namespace glimo
