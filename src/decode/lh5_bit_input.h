// The lh5 decoder's bit input: a 64-bit window over the member's packed
// bytes, most significant bit first, refilled a whole word at a time where
// eight member bytes are at hand and a byte at a time near the ends.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "decode/lh5_decode.h"

namespace glimo::lh5 {

// After Refill at least this many bits are valid: enough for a character
// code, a position code and its extra bits (16 + 16 + 12). A refill brings
// the count to at most 63, never 64, while member bytes remain: the word
// refill may then run whatever the count, without a shift by 64.
inline constexpr unsigned kRefillBits = 56;

inline uint64_t LoadBigEndian64(const uint8_t* bytes) {
  uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

// Takes the next input block from the refill function, cut to the member.
// False when the archive gives nothing although member bytes remain.
inline bool TakeInputBlock(BitInput& in) {
  const uint8_t* data = nullptr;
  const size_t got = in.refill != nullptr ? in.refill(in.refillContext, &data) : 0;
  if (got == 0) return false;
  const size_t take = got < in.packedRemaining ? got : static_cast<size_t>(in.packedRemaining);
  in.next = data;
  in.end = data + take;
  in.packedRemaining -= take;
  return true;
}

// True once a code has taken a bit that lies past the member's packed
// data: the padding bits are the lowest valid ones, so fewer valid bits
// than padding bits means some of the padding was taken.
inline bool PastEnd(const BitInput& in) {
  return in.bitCount < in.padBits;
}

// Near the ends of input blocks: one byte at a time. After the member's
// last byte the window fills with 0 bits, which the all-zero bits below
// the valid ones already are; they count as valid, so that a lookup may
// look past the end, and as padding, so that taking one is noticed.
inline void RefillSlow(BitInput& in) {
  while (in.bitCount < kRefillBits) {
    if (in.next == in.end) {
      if (in.packedRemaining == 0) {
        if (PastEnd(in)) in.pastEnd = true;
        in.padBits += 64 - in.bitCount;
        in.bitCount = 64;
        return;
      }
      if (!TakeInputBlock(in)) {
        in.failed = true;
        in.packedRemaining = 0;
        in.bitCount = 64;
        return;
      }
      continue;
    }
    in.window |= static_cast<uint64_t>(*in.next++) << (56 - in.bitCount);
    in.bitCount += 8;
  }
}

// The whole-word refill: makes at least kRefillBits bits valid when eight
// member bytes are at hand, else does nothing and gives false. It also ORs
// in the leading bits of the bytes after the ones it counts; they are the
// stream's true next bits, so loading them again later changes nothing.
inline bool RefillWord(BitInput& in) {
  if (in.end - in.next < 8) return false;
  in.window |= LoadBigEndian64(in.next) >> in.bitCount;
  in.next += (63 - in.bitCount) >> 3;
  in.bitCount |= 56;
  return true;
}

// Makes at least kRefillBits bits valid.
inline void Refill(BitInput& in) {
  if (in.bitCount >= kRefillBits) return;
  if (!RefillWord(in)) RefillSlow(in);
}

// The top n bits of the window (n from 1 to 32).
inline uint32_t PeekBits(const BitInput& in, unsigned n) {
  return static_cast<uint32_t>(in.window >> (64 - n));
}

// Drops n valid bits (n at most bitCount).
inline void DropBits(BitInput& in, unsigned n) {
  in.window <<= n;
  in.bitCount -= n;
}

// The next n bits as a number (n from 0 to 16), refilling first if needed.
inline uint32_t GetBits(BitInput& in, unsigned n) {
  if (n == 0) return 0;
  if (in.bitCount < n) Refill(in);
  const uint32_t value = PeekBits(in, n);
  DropBits(in, n);
  return value;
}

}  // namespace glimo::lh5
