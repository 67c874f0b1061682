// Bit output for the lh5 encoder. The lh5 stream is read most significant bit
// first, 16 bits at a time from a byte sequence, so codes are appended to the
// high end of an accumulator and leave it a whole byte at a time.
#pragma once

#include <cstdint>
#include <vector>

namespace glimo {

struct BitOutput {
  std::vector<uint8_t> bytes;
  uint64_t pending = 0;  // the low `pendingCount` bits wait to be written
  int pendingCount = 0;

  // Appends the low `count` bits of value (count 0 to 24), first bit first.
  void Put(uint32_t value, int count) {
    pending = (pending << count) | (value & ((uint32_t{1} << count) - 1));
    pendingCount += count;
    while (pendingCount >= 8) {
      pendingCount -= 8;
      bytes.push_back(static_cast<uint8_t>(pending >> pendingCount));
    }
  }

  // Pads the last byte with 0 bits: a decoder that reads past the final code
  // sees zeros there, as it does past the member's end.
  void Finish() {
    if (pendingCount > 0) Put(0, 8 - pendingCount);
    pending = 0;
  }

  // Appends all bits of another output, its unfinished byte included.
  void Append(const BitOutput& other) {
    if (pendingCount == 0) {
      bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
    } else {
      for (const uint8_t b : other.bytes) Put(b, 8);
    }
    Put(static_cast<uint32_t>(other.pending), other.pendingCount);
  }

  uint64_t BitCount() const { return bytes.size() * 8 + pendingCount; }
};

}  // namespace glimo
