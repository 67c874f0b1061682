#include "decode/crc16.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace glimo {
namespace {

// The CRC a bit at a time, as the format defines it.
uint16_t BitByBit(uint16_t crc, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
  }
  return crc;
}

TEST(Crc16, TheCheckValueOfTheFormat) {
  const std::string text = "123456789";
  EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0xBB3D);
}

// Long inputs take the 16-byte table steps or the folding steps of 64 or
// 256 bytes, with tails of every length; short ones a byte at a time. Each length is
// tried at an odd address and with a CRC carried in.
TEST(Crc16, EveryLengthAgreesWithTheBitwiseCrc) {
  std::mt19937 random(5);
  std::vector<uint8_t> data(70000);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
  std::vector<size_t> sizes;
  for (size_t size = 0; size <= 1100; ++size) sizes.push_back(size);
  sizes.insert(sizes.end(), {4095, 4096, 65536, 69990});
  for (const size_t size : sizes) {
    const auto crc = static_cast<uint16_t>(random());
    const uint8_t* at = data.data() + 1 + size % 7;
    ASSERT_EQ(UpdateCrc16(crc, at, size), BitByBit(crc, at, size)) << "size " << size;
  }
}

}  // namespace
}  // namespace glimo
