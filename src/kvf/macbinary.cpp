/*
 * Checks whether a member's data is MacBinary and strips it down to the data fork.
 * MacBinaryDataFork judges the 128-byte header and MacBinaryFilter calls it once the first 128
 * bytes have arrived, holding them back until then. Finish must follow the last Put so that a
 * member shorter than a header still reaches the sink.
 */
#include "kvf/macbinary.h"

#include <algorithm>
#include <utility>

namespace glimo::kvf {
namespace {

constexpr size_t kNameLengthAt = 1;
constexpr size_t kLongestName = 63;
constexpr size_t kZeroAt = 74;
constexpr size_t kDataForkAt = 83;

uint32_t ReadBigEndian32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

}  // namespace

int64_t MacBinaryDataFork(const uint8_t* header, uint64_t size) {
  if (header[0] != 0 || header[kNameLengthAt] == 0 || header[kNameLengthAt] > kLongestName ||
      header[kZeroAt] != 0) {
    return -1;
  }
  const uint32_t dataFork = ReadBigEndian32(header + kDataForkAt);
  // Widening to 64 bits keeps the sum from overflowing; a 300-byte member claiming a 200-byte fork
  // gives 328 > 300 and is refused.
  if (kMacBinaryHeaderSize + uint64_t{dataFork} > size) return -1;
  return dataFork;
}

bool MacBinaryFilter::Put(const uint8_t* data, size_t size) {
  if (!decided_) {
    // Only enough to complete the header is held; the rest of this chunk flows on below.
    const size_t take = std::min(size, kMacBinaryHeaderSize - held_.size());
    held_.insert(held_.end(), data, data + take);
    data += take;
    size -= take;
    if (held_.size() < kMacBinaryHeaderSize) return true;
    decided_ = true;
    const int64_t dataFork = MacBinaryDataFork(held_.data(), size_);
    if (dataFork < 0) {
      keep_ = size_;
      if (!out_(held_.data(), held_.size())) return false;
      // The held header was already passed on, so it no longer counts against the member's size.
      keep_ -= held_.size();
    } else {
      keep_ = static_cast<uint64_t>(dataFork);
    }
    held_.clear();
  }
  // Limiting by keep_ drops whatever lies past the data fork, such as the resource fork.
  const size_t passed = static_cast<size_t>(std::min<uint64_t>(keep_, size));
  keep_ -= passed;
  return passed == 0 || out_(data, passed);
}

bool MacBinaryFilter::Finish() {
  if (decided_ || held_.empty()) return true;
  decided_ = true;
  return out_(held_.data(), held_.size());
}

}  // namespace glimo::kvf
