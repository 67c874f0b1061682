// Writes LHA members of every header level, as other archivers do, for the
// tests of kvf's reader: levels 0 to 3, extended headers, a header CRC,
// Unix and Windows metadata. Stored data only; other methods come from
// real archivers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "decode/crc16.h"

namespace glimo::testing {

using LhaBytes = std::vector<uint8_t>;

struct LhaMember {
  int level = 2;
  std::string method = "-lh0-";
  std::string name;       // the file name; levels 0 and 1 keep it in the header
  std::string directory;  // levels 1 to 3: a directory extended header, as given
  LhaBytes data;          // the file's bytes, stored
  uint32_t stamp = 0;     // DOS stamp (levels 0, 1) or Unix time (2, 3)
  uint8_t osId = 'U';
  bool headerCrc = true;  // levels 1 to 3: a header CRC extended header
  LhaBytes afterCrc;      // level 0: bytes after the data CRC (OS id, Unix area)
  std::vector<std::pair<uint8_t, LhaBytes>> extended;  // more extended headers
};

inline void LhaPut(LhaBytes& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline LhaBytes LhaText(const std::string& text) {
  return {text.begin(), text.end()};
}

// The extended headers of `member` in order: header CRC, name, directory,
// the rest; each with the size of the next one after it.
inline LhaBytes LhaExtendedChain(const LhaMember& member, int sizeWidth, size_t* crcAt,
                                 uint32_t* firstSize) {
  std::vector<std::pair<uint8_t, LhaBytes>> all;
  if (member.headerCrc) all.push_back({0x00, {0, 0}});
  if (member.level >= 2) all.push_back({0x01, LhaText(member.name)});
  if (!member.directory.empty()) all.push_back({0x02, LhaText(member.directory)});
  all.insert(all.end(), member.extended.begin(), member.extended.end());
  LhaBytes chain;
  *firstSize = 0;
  *crcAt = SIZE_MAX;
  for (size_t i = 0; i < all.size(); ++i) {
    const uint32_t size = static_cast<uint32_t>(1 + all[i].second.size() + sizeWidth);
    if (i == 0) *firstSize = size;
    if (all[i].first == 0x00) *crcAt = chain.size() + 1;
    chain.push_back(all[i].first);
    chain.insert(chain.end(), all[i].second.begin(), all[i].second.end());
    const uint32_t next =
        i + 1 < all.size() ? static_cast<uint32_t>(1 + all[i + 1].second.size() + sizeWidth) : 0;
    LhaPut(chain, next, sizeWidth);
  }
  return chain;
}

inline LhaBytes LhaMemberBytes(const LhaMember& member) {
  const uint16_t dataCrc = Crc16(member.data.data(), member.data.size());
  const int sizeWidth = member.level == 3 ? 4 : 2;
  size_t crcAt = SIZE_MAX;
  uint32_t firstSize = 0;
  const LhaBytes chain =
      member.level == 0 ? LhaBytes{} : LhaExtendedChain(member, sizeWidth, &crcAt, &firstSize);
  LhaBytes out;
  size_t chainAt = 0;
  const uint64_t packed = member.data.size() + (member.level == 1 ? chain.size() : 0);
  if (member.level <= 1) {
    LhaBytes body = LhaText(member.method);
    LhaPut(body, packed, 4);
    LhaPut(body, member.data.size(), 4);
    LhaPut(body, member.stamp, 4);
    body.push_back(0x20);
    body.push_back(static_cast<uint8_t>(member.level));
    body.push_back(static_cast<uint8_t>(member.name.size()));
    body.insert(body.end(), member.name.begin(), member.name.end());
    LhaPut(body, dataCrc, 2);
    if (member.level == 0) {
      body.insert(body.end(), member.afterCrc.begin(), member.afterCrc.end());
    } else {
      body.push_back(member.osId);
      LhaPut(body, firstSize, 2);
    }
    uint8_t sum = 0;
    for (const uint8_t byte : body) sum = static_cast<uint8_t>(sum + byte);
    out.push_back(static_cast<uint8_t>(body.size()));
    out.push_back(sum);
    out.insert(out.end(), body.begin(), body.end());
  } else {
    const size_t fixed = member.level == 3 ? 32 : 26;
    size_t total = fixed + chain.size();
    // Level 2 lengths with a low byte of 0 would read as the end byte:
    // archivers add a byte of padding.
    const bool pad = member.level == 2 && (total & 0xFF) == 0;
    if (pad) ++total;
    LhaPut(out, member.level == 3 ? 4 : total, 2);
    out.insert(out.end(), member.method.begin(), member.method.end());
    LhaPut(out, packed, 4);
    LhaPut(out, member.data.size(), 4);
    LhaPut(out, member.stamp, 4);
    out.push_back(0x20);
    out.push_back(static_cast<uint8_t>(member.level));
    LhaPut(out, dataCrc, 2);
    out.push_back(member.osId);
    if (member.level == 3) LhaPut(out, total, 4);
    LhaPut(out, firstSize, sizeWidth);
    chainAt = out.size();
    out.insert(out.end(), chain.begin(), chain.end());
    if (pad) out.push_back(0);
  }
  if (member.level >= 1) {
    if (member.level == 1) {
      chainAt = out.size();
      out.insert(out.end(), chain.begin(), chain.end());
    }
    if (crcAt != SIZE_MAX) {
      const uint16_t crc = Crc16(out.data(), out.size());
      out[chainAt + crcAt] = static_cast<uint8_t>(crc);
      out[chainAt + crcAt + 1] = static_cast<uint8_t>(crc >> 8);
    }
  }
  out.insert(out.end(), member.data.begin(), member.data.end());
  return out;
}

inline LhaBytes LhaArchiveBytes(const std::vector<LhaMember>& members) {
  LhaBytes out;
  for (const LhaMember& member : members) {
    const LhaBytes bytes = LhaMemberBytes(member);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  out.push_back(0);
  return out;
}

}  // namespace glimo::testing
