// Mac OS members: archivers on the Mac store a file as MacBinary, a
// 128-byte header followed by the data fork and the resource fork. On any
// other system only the data fork is the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lha_reader/member_reader.h"

namespace glimo::kvf {

// The OS id of members made on the Mac.
inline constexpr uint8_t kOsMac = 'm';
inline constexpr size_t kMacBinaryHeaderSize = 128;

// The data fork's length when `header` (the first 128 bytes of a member of
// `size` bytes) is a MacBinary header whose data fork fits in the member;
// -1 when it is not.
int64_t MacBinaryDataFork(const uint8_t* header, uint64_t size);

// Passes a member's data on to `out`, keeping only the data fork when the
// data turns out to be MacBinary. The first 128 bytes are held back until
// that is known.
class MacBinaryFilter {
 public:
  MacBinaryFilter(uint64_t size, DataSink out) : size_(size), out_(std::move(out)) {}
  bool Put(const uint8_t* data, size_t size);
  // Passes on what is still held back (a member shorter than a header).
  bool Finish();

 private:
  uint64_t size_;
  DataSink out_;
  std::vector<uint8_t> held_;
  bool decided_ = false;
  uint64_t keep_ = 0;  // bytes still to pass on
};

}  // namespace glimo::kvf
