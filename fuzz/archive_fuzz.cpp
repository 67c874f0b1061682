// Fuzzes everything that reads an archive: the member header reader with
// its extended headers, the name checks, and the lh5 decoder. Each lh5
// member is decoded twice, through the installer's 8192-byte window and
// through kvf's wide one; the two must agree byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/header_search.h"
#include "archive/match_name.h"
#include "archive/member_header.h"
#include "decode/crc16.h"
#include "decode/lh5_decode.h"

namespace {

using namespace glimo;

// Members larger than this are decoded only this far, to keep runs quick.
constexpr uint32_t kMostOutput = 1u << 17;
constexpr uint32_t kWideWindow = 65536;

struct MemoryInput {
  const uint8_t* data;
  size_t size;
  size_t at;
  static size_t Read(void* context, uint8_t* buffer, size_t count) {
    auto* self = static_cast<MemoryInput*>(context);
    const size_t got = std::min(count, self->size - self->at);
    std::memcpy(buffer, self->data + self->at, got);
    self->at += got;
    return got;
  }
};

// The member's packed bytes, as far as the input has them, through a
// refill function that hands them out in uneven pieces.
struct PieceInput {
  const uint8_t* data;
  size_t size;
  size_t at;
  static size_t Next(void* context, const uint8_t** data) {
    auto* self = static_cast<PieceInput*>(context);
    const size_t piece = std::min<size_t>(self->size - self->at, 1 + (self->at * 7) % 300);
    *data = self->data + self->at;
    self->at += piece;
    return piece;
  }
};

struct Output {
  std::vector<uint8_t> bytes;
  bool sound = true;
};

Output Decode(Lh5Decoder& decoder, const uint8_t* packed, size_t available, uint32_t packedSize,
              uint32_t size, uint32_t windowSize, uint32_t chunk, std::vector<uint8_t>& window) {
  PieceInput input{packed, available, 0};
  DecodeStart(decoder, packedSize, &PieceInput::Next, &input);
  Output output;
  while (output.bytes.size() < size) {
    const auto start = static_cast<uint32_t>(decoder.produced & (windowSize - 1));
    const uint32_t n = std::min(static_cast<uint32_t>(size - output.bytes.size()),
                                std::min(chunk, windowSize - start));
    if (DecodeChunk(decoder, n, window.data(), windowSize) == 0) {
      output.sound = false;
      return output;
    }
    output.bytes.insert(output.bytes.end(), window.begin() + start, window.begin() + start + n);
  }
  return output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto decoder = std::make_unique<Lh5Decoder>();
  static std::vector<uint8_t> narrow(kDictionarySize);
  static std::vector<uint8_t> wide(kWideWindow + kWindowSlack);
  MemoryInput input{data, size, 0};
  MemberHeader header;
  while (ReadHeaderFrom(&MemoryInput::Read, &input, header) == HeaderStatus::kRead) {
    (void)IsSafeMemberName(header.name);
    if (MatchMemberName(header.name, header.name) != 1) __builtin_trap();
    const size_t available = std::min<size_t>(header.packedSize, size - input.at);
    const uint8_t* packed = data + input.at;
    const uint32_t outputSize = std::min(header.unpackedSize, kMostOutput);
    if (MethodOf(header) == MemberMethod::kStored) {
      (void)Crc16(packed, std::min<size_t>(available, outputSize));
    } else if (MethodOf(header) == MemberMethod::kLh5) {
      const Output first = Decode(*decoder, packed, available, header.packedSize, outputSize,
                                  kDictionarySize, kDictionarySize, narrow);
      const Output second = Decode(*decoder, packed, available, header.packedSize, outputSize,
                                   kWideWindow, 5000, wide);
      if (first.sound != second.sound) __builtin_trap();
      if (first.sound && first.bytes != second.bytes) __builtin_trap();
    }
    if (header.packedSize > size - input.at) break;
    input.at += header.packedSize;
  }
  // What follows the archive's end is searched for hidden headers.
  const size_t rest = size - std::min(input.at, size);
  (void)IsMemberHeaderUnderEndByte(data + size - rest, rest);
  if (FindMemberHeader(data + size - rest, rest, rest) > rest) __builtin_trap();
  return 0;
}
