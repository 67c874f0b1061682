#include "decode/crc16.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

uint16_t UpdateByTables(uint16_t crc, const uint8_t* data, size_t size) {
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

#if defined(__x86_64__)

// With carry-less multiplication the CRC takes 64 bytes a step. The CRC
// with initial value 0 is M(x) * x^16 mod P(x), where M's first bit (the
// low bit of the first byte) is its highest power; so any 16 bytes T with
// T(x) = M(x) mod P(x) give the CRC of M, and the table loop finishes it.
// Four 16-byte accumulators are folded forward over the data: a block X
// moved D bits on is X * x^D, and each 64-bit half of it is multiplied by
// x^D (or x^(D+64)) reduced mod P, a constant of 16 bits.
//
// In the bit order of the data (bit k of a 128-bit block is x^(127-k)),
// the carry-less product of a 64-bit half with a constant C stored the
// same way (bit j is x^(63-j)) reads as half * C * x, so the constants
// are x^(D-1) and x^(D+63) mod P.
constexpr uint32_t kPolynomial = 0x18005;  // x^16 + x^15 + x^2 + 1

constexpr uint64_t PowerModP(unsigned power) {
  uint32_t r = 1;
  for (unsigned i = 0; i < power; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= kPolynomial;
  }
  uint64_t reflected = 0;  // coefficient d at bit 63 - d
  for (unsigned d = 0; d < 16; ++d) {
    if (r & (1u << d)) reflected |= uint64_t{1} << (63 - d);
  }
  return reflected;
}

// The fold constants for a distance of D bits: low half for the block's
// first 64 bits (x^(D+63)), high half for its last 64 (x^(D-1)). They are
// worked out by the compiler: the loops above take hundreds of steps each,
// which on small members cost more than the folding saves.
struct FoldPair {
  uint64_t first;
  uint64_t last;
};

constexpr FoldPair FoldConstantsFor(unsigned distance) {
  return {PowerModP(distance + 63), PowerModP(distance - 1)};
}

constexpr FoldPair kFoldBy2048 = FoldConstantsFor(2048);
constexpr FoldPair kFoldBy1536 = FoldConstantsFor(1536);
constexpr FoldPair kFoldBy1024 = FoldConstantsFor(1024);
constexpr FoldPair kFoldBy512 = FoldConstantsFor(512);
constexpr FoldPair kFoldBy384 = FoldConstantsFor(384);
constexpr FoldPair kFoldBy256 = FoldConstantsFor(256);
constexpr FoldPair kFoldBy128 = FoldConstantsFor(128);

__attribute__((target("pclmul,sse4.1"))) inline __m128i FoldConstants(FoldPair pair) {
  return _mm_set_epi64x(static_cast<long long>(pair.last), static_cast<long long>(pair.first));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i block, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(block, constants, 0x00),
                       _mm_clmulepi64_si128(block, constants, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) uint16_t UpdateByFolding(uint16_t crc, const uint8_t* data,
                                                                  size_t size) {
  const auto load = [](const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  // An initial CRC is the same as its two bytes added to the first two.
  __m128i a0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(crc));
  __m128i a1 = load(data + 16);
  __m128i a2 = load(data + 32);
  __m128i a3 = load(data + 48);
  data += 64;
  size -= 64;
  const __m128i by512 = FoldConstants(kFoldBy512);
  while (size >= 64) {
    a0 = _mm_xor_si128(Fold(a0, by512), load(data));
    a1 = _mm_xor_si128(Fold(a1, by512), load(data + 16));
    a2 = _mm_xor_si128(Fold(a2, by512), load(data + 32));
    a3 = _mm_xor_si128(Fold(a3, by512), load(data + 48));
    data += 64;
    size -= 64;
  }
  const __m128i by128 = FoldConstants(kFoldBy128);
  __m128i x =
      _mm_xor_si128(Fold(a0, FoldConstants(kFoldBy384)), Fold(a1, FoldConstants(kFoldBy256)));
  x = _mm_xor_si128(x, _mm_xor_si128(Fold(a2, by128), a3));
  while (size >= 16) {
    x = _mm_xor_si128(Fold(x, by128), load(data));
    data += 16;
    size -= 16;
  }
  alignas(16) uint8_t folded[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(folded), x);
  return UpdateByTables(UpdateByTables(0, folded, 16), data, size);
}

// Where the processor multiplies four pairs of 64-bit halves in one
// instruction (512-bit registers), four such registers take 256 bytes a
// step, each 16-byte lane folded exactly as above, and the CRC costs a
// quarter of the instructions. The four are then folded into one, and its
// four lanes into the 16 bytes the loops above finish.
__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i FoldWide(__m512i block,
                                                                      __m512i constants) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(block, constants, 0x00),
                          _mm512_clmulepi64_epi128(block, constants, 0x11));
}

__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i WideConstants(FoldPair pair) {
  const auto first = static_cast<long long>(pair.first);
  const auto last = static_cast<long long>(pair.last);
  return _mm512_set_epi64(last, first, last, first, last, first, last, first);
}

__attribute__((target("avx512f"))) inline __m512i LoadWide(const uint8_t* at) {
  return _mm512_loadu_si512(at);
}

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) uint16_t UpdateByWideFolding(
    uint16_t crc, const uint8_t* data, size_t size) {
  const auto load = LoadWide;
  __m512i z0 = _mm512_xor_si512(load(data), _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, crc));
  __m512i z1 = load(data + 64);
  __m512i z2 = load(data + 128);
  __m512i z3 = load(data + 192);
  data += 256;
  size -= 256;
  const __m512i by2048 = WideConstants(kFoldBy2048);
  while (size >= 256) {
    z0 = _mm512_xor_si512(FoldWide(z0, by2048), load(data));
    z1 = _mm512_xor_si512(FoldWide(z1, by2048), load(data + 64));
    z2 = _mm512_xor_si512(FoldWide(z2, by2048), load(data + 128));
    z3 = _mm512_xor_si512(FoldWide(z3, by2048), load(data + 192));
    data += 256;
    size -= 256;
  }
  const __m512i by512 = WideConstants(kFoldBy512);
  __m512i z = _mm512_xor_si512(FoldWide(z0, WideConstants(kFoldBy1536)),
                               FoldWide(z1, WideConstants(kFoldBy1024)));
  z = _mm512_xor_si512(z, _mm512_xor_si512(FoldWide(z2, by512), z3));
  while (size >= 64) {
    z = _mm512_xor_si512(FoldWide(z, by512), load(data));
    data += 64;
    size -= 64;
  }
  const __m128i by128 = FoldConstants(kFoldBy128);
  // The lanes go through memory: GCC's lane extraction leaves it warning
  // of an undefined value in its own header.
  alignas(64) __m128i lanes[4];
  _mm512_store_si512(lanes, z);
  __m128i x = _mm_xor_si128(Fold(lanes[0], FoldConstants(kFoldBy384)),
                            Fold(lanes[1], FoldConstants(kFoldBy256)));
  x = _mm_xor_si128(x, _mm_xor_si128(Fold(lanes[2], by128), lanes[3]));
  while (size >= 16) {
    x = _mm_xor_si128(Fold(x, by128), _mm_loadu_si128(reinterpret_cast<const __m128i*>(data)));
    data += 16;
    size -= 16;
  }
  alignas(16) uint8_t folded[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(folded), x);
  return UpdateByTables(UpdateByTables(0, folded, 16), data, size);
}

const bool kHaveClmul = [] {
  __builtin_cpu_init();  // this may run before the library's own start-up
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}();

const bool kHaveWideClmul = [] {
  __builtin_cpu_init();
  return kHaveClmul && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
}();

#endif

}  // namespace

uint16_t UpdateCrc16(uint16_t crc, const uint8_t* data, size_t size) {
#if defined(__x86_64__)
  if (size >= 512 && kHaveWideClmul) return UpdateByWideFolding(crc, data, size);
  if (size >= 128 && kHaveClmul) return UpdateByFolding(crc, data, size);
#endif
  return UpdateByTables(crc, data, size);
}

}  // namespace glimo
