// Builds KVF archives byte by byte for the tests: level-1 member headers
// with a correct checksum (unless told otherwise), stored members, and lh5
// members packed as literals only or from a hand-written stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decode/crc16.h"
#include "support/lh5_writer.h"

namespace glimo::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

struct ExtendedHeader {
  uint8_t type = 0;
  Bytes data;
};

struct MemberSpec {
  std::string name;
  std::string method = "-lh0-";
  Bytes packed;  // the member data as it stands in the archive
  uint32_t unpackedSize = 0;
  uint16_t crc = 0;
  uint8_t level = 1;
  uint32_t stamp = 0;  // DOS date (high word) and time; 0: none, as KVF writes
  std::vector<ExtendedHeader> extended;
  // For damaged headers: values written instead of the computed ones.
  int checksumDelta = 0;
  int headerSizeDelta = 0;
  size_t dropFromHeader = 0;  // bytes taken off the header's end: a short but honest H
  bool packedSizeOverride = false;
  uint32_t packedSize = 0;
};

inline MemberSpec StoredMember(const std::string& name, const Bytes& data) {
  MemberSpec member;
  member.name = name;
  member.packed = data;
  member.unpackedSize = static_cast<uint32_t>(data.size());
  member.crc = Crc16(data.data(), data.size());
  return member;
}

// A valid lh5 stream that sends every byte as a literal, in blocks of at
// most 65535 codes: literals 0-253 in 8 bits, 254 and 255 and two match
// lengths (never sent) in 9 bits, a complete code.
inline Bytes PackLiterals(const Bytes& data) {
  Lh5Writer writer;
  std::vector<uint8_t> lengths(510, 0);
  for (size_t s = 0; s < 254; ++s) lengths[s] = 8;
  for (size_t s = 254; s < 258; ++s) lengths[s] = 9;
  for (size_t at = 0; at < data.size(); at += 65535) {
    const size_t count = std::min<size_t>(65535, data.size() - at);
    writer.Block(static_cast<uint32_t>(count), CodeSpec{lengths, 0}, CodeSpec{{}, 0});
    for (size_t i = 0; i < count; ++i) writer.Literal(data[at + i]);
  }
  return writer.Bytes();
}

inline MemberSpec Lh5Member(const std::string& name, const Bytes& data) {
  MemberSpec member = StoredMember(name, data);
  member.method = "-lh5-";
  member.packed = PackLiterals(data);
  return member;
}

inline void Put16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void Put32(Bytes& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

inline Bytes MemberBytes(const MemberSpec& member) {
  Bytes body;
  body.insert(body.end(), member.method.begin(), member.method.end());
  uint32_t extendedTotal = 0;
  for (const ExtendedHeader& header : member.extended) {
    extendedTotal += static_cast<uint32_t>(header.data.size() + 3);
  }
  Put32(body, member.packedSizeOverride
                  ? member.packedSize
                  : static_cast<uint32_t>(member.packed.size()) + extendedTotal);
  Put32(body, member.unpackedSize);
  Put32(body, member.stamp);
  body.push_back(0x20);  // attribute
  body.push_back(member.level);
  body.push_back(static_cast<uint8_t>(member.name.size()));
  body.insert(body.end(), member.name.begin(), member.name.end());
  Put16(body, member.crc);
  if (member.level == 1) {
    body.push_back(0x20);  // OS id
    Put16(body,
          member.extended.empty() ? 0 : static_cast<uint32_t>(member.extended[0].data.size() + 3));
  }
  body.resize(body.size() - member.dropFromHeader);
  uint8_t sum = 0;
  for (const uint8_t byte : body) sum = static_cast<uint8_t>(sum + byte);
  Bytes out;
  // Room for the header at once: growing from two bytes makes GCC 12 warn
  // of a copy out of bounds that cannot happen.
  out.reserve(2 + body.size());
  out.push_back(static_cast<uint8_t>(static_cast<int>(body.size()) + member.headerSizeDelta));
  out.push_back(static_cast<uint8_t>(sum + member.checksumDelta));
  out.insert(out.end(), body.begin(), body.end());
  for (size_t i = 0; i < member.extended.size(); ++i) {
    const ExtendedHeader& header = member.extended[i];
    out.push_back(header.type);
    out.insert(out.end(), header.data.begin(), header.data.end());
    Put16(out, i + 1 < member.extended.size()
                   ? static_cast<uint32_t>(member.extended[i + 1].data.size() + 3)
                   : 0);
  }
  out.insert(out.end(), member.packed.begin(), member.packed.end());
  return out;
}

inline Bytes ArchiveBytes(const std::vector<MemberSpec>& members, bool endByte = true) {
  Bytes out;
  for (const MemberSpec& member : members) {
    const Bytes bytes = MemberBytes(member);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  if (endByte) out.push_back(0);
  return out;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace glimo::testing
