// The CRC-16 of the LHA format: polynomial x^16 + x^15 + x^2 + 1 taken
// least significant bit first (table constant A001h), initial value 0, no
// final inversion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glimo {

uint16_t UpdateCrc16(uint16_t crc, const uint8_t* data, size_t size);
inline uint16_t Crc16(const uint8_t* data, size_t size) {
  return UpdateCrc16(0, data, size);
}

}  // namespace glimo
