// Bit output for the lh5 encoder. The lh5 stream is read most significant bit
// first, 16 bits at a time from a byte sequence, so codes are appended to the
// low end of an accumulator whose oldest bits leave it first, 32 at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace glimo {

class BitOutput {
 public:
  // Appends the low `count` bits of value (count 0 to 24), first bit first.
  void Put(uint32_t value, int count) {
    pending_ = (pending_ << count) | (value & ((uint32_t{1} << count) - 1));
    pendingCount_ += count;
    if (pendingCount_ >= 32) {
      pendingCount_ -= 32;
      const uint32_t word = static_cast<uint32_t>(pending_ >> pendingCount_);
      if (length_ + 4 > bytes_.size()) bytes_.resize(std::max<size_t>(256, bytes_.size() * 2));
      bytes_[length_] = static_cast<uint8_t>(word >> 24);
      bytes_[length_ + 1] = static_cast<uint8_t>(word >> 16);
      bytes_[length_ + 2] = static_cast<uint8_t>(word >> 8);
      bytes_[length_ + 3] = static_cast<uint8_t>(word);
      length_ += 4;
    }
  }

  // Appends all bits of another output.
  void Append(const BitOutput& other) {
    size_t i = 0;
    for (; i + 3 <= other.length_; i += 3) {
      Put(other.bytes_[i] << 16 | other.bytes_[i + 1] << 8 | other.bytes_[i + 2], 24);
    }
    for (; i < other.length_; ++i) Put(other.bytes_[i], 8);
    const int rest = other.pendingCount_;
    const uint32_t restBits = static_cast<uint32_t>(other.pending_);
    if (rest > 16) {
      Put(restBits >> 16, rest - 16);
      Put(restBits & 0xFFFF, 16);
    } else {
      Put(restBits, rest);
    }
  }

  // The bytes written, the last one padded with 0 bits: a decoder that reads
  // past the final code sees zeros there, as it does past the member's end.
  std::vector<uint8_t> Finish() {
    while (pendingCount_ >= 8) {
      pendingCount_ -= 8;
      PutByte(static_cast<uint8_t>(pending_ >> pendingCount_));
    }
    if (pendingCount_ > 0) PutByte(static_cast<uint8_t>(pending_ << (8 - pendingCount_)));
    pending_ = 0;
    pendingCount_ = 0;
    bytes_.resize(length_);
    length_ = 0;
    return std::move(bytes_);
  }

  // The whole bytes written so far, and leaving them out of the output, so
  // that a long stream can be written out as it grows. The bits that do not
  // yet fill a word stay.
  std::span<const uint8_t> WholeBytes() const { return {bytes_.data(), length_}; }
  void DropWholeBytes() { length_ = 0; }

  uint64_t BitCount() const { return length_ * 8 + pendingCount_; }

 private:
  void PutByte(uint8_t b) {
    if (length_ == bytes_.size()) bytes_.resize(std::max<size_t>(256, bytes_.size() * 2));
    bytes_[length_++] = b;
  }

  std::vector<uint8_t> bytes_;
  size_t length_ = 0;
  uint64_t pending_ = 0;  // the low `pendingCount_` bits wait to be written
  int pendingCount_ = 0;
};

}  // namespace glimo
