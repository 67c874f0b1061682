#include "archive/crc16.h"

#include <array>

namespace glimo {
namespace {

// Sixteen tables, so that the loop below takes sixteen bytes a step: table
// t gives a byte's effect on the CRC after t further bytes of zeros, and
// the lookups of one step do not wait for each other.
using CrcTables = std::array<std::array<uint16_t, 256>, 16>;

constexpr CrcTables MakeTables() {
  CrcTables tables{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint16_t crc = static_cast<uint16_t>(byte);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    tables[0][byte] = crc;
  }
  for (size_t t = 1; t < tables.size(); ++t) {
    for (uint32_t byte = 0; byte < 256; ++byte) {
      const uint16_t previous = tables[t - 1][byte];
      tables[t][byte] = static_cast<uint16_t>((previous >> 8) ^ tables[0][previous & 0xFF]);
    }
  }
  return tables;
}

constexpr CrcTables kTables = MakeTables();

}  // namespace

uint16_t UpdateCrc16(uint16_t crc, const uint8_t* data, size_t size) {
  while (size >= 16) {
    const uint16_t low = static_cast<uint16_t>(crc ^ (data[0] | (data[1] << 8)));
    uint16_t next = static_cast<uint16_t>(kTables[15][low & 0xFF] ^ kTables[14][low >> 8]);
    for (size_t i = 2; i < 16; ++i) next ^= kTables[15 - i][data[i]];
    crc = next;
    data += 16;
    size -= 16;
  }
  while (size-- > 0) crc = static_cast<uint16_t>((crc >> 8) ^ kTables[0][(crc ^ *data++) & 0xFF]);
  return crc;
}

}  // namespace glimo
