#include "decode/lh5_decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decode/lh5_bit_input.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace glimo {
namespace {

using lh5::DropBits;
using lh5::GetBits;
using lh5::PeekBits;
using lh5::Refill;

constexpr unsigned kBlockSizeBits = 16;
constexpr unsigned kLengthCodeCountBits = 5;
constexpr unsigned kCharCountBits = 9;
constexpr unsigned kLengthCodeSpecialIndex = 3;  // after it, 2 bits of extra zero lengths
constexpr unsigned kNoSpecialIndex = ~0u;
constexpr unsigned kShortestMatch = 3;
constexpr unsigned kFirstLengthSymbol = 256;
constexpr DecodeEntry kFirstLengthEntry = LeafEntry(kFirstLengthSymbol, 0);
// Windows of twice the reach let a match copy whole 8-byte words: the
// bytes a word writes past the match's end were produced so long ago (at
// least a reach and then some) that no match can still refer to them.
constexpr unsigned kWordCopyDistance = 8;
// A position table entry: the low 6 bits are the code's length and its extra
// bits together, the bits to drop; bits 8 to 25 the extra bits' mask
// (2^extra - 1), from which the distance follows as (extra bits) + mask + 1.
// Position code 0 (distance 0) has no extra bits and does not fit that
// sum: its entry is marked, and the loop takes it apart from the others.
constexpr DecodeEntry kZeroDistance = 1u << 31;
// The position table's leaves less their code lengths, by symbol b: a
// distance of b bits, the leading 1 implied, so b - 1 extra bits.
constexpr auto kDistanceLeaves = [] {
  std::array<DecodeEntry, kMostPositionSymbols> leaves{};
  leaves[0] = kZeroDistance;
  for (unsigned b = 1; b < kMostPositionSymbols; ++b) {
    const unsigned extra = b - 1;
    leaves[b] = (((1u << extra) - 1) << 8) | extra;
  }
  return leaves;
}();
// Up to this many position codes a step (a character code, a position
// code and its extra bits) takes at most 44 bits: see DecodeRange.
constexpr unsigned kShortPositionSymbols = kPositionSymbols;

bool Fail(Lh5Decoder& decoder, Lh5Error error) {
  decoder.error = error;
  return false;
}

// Resolves a table entry for the bits at the top of the window: the direct
// entry, or the entry of the second-level table it links to. Most codes
// take the first branch only, so links and free entries share one test.
inline DecodeEntry Lookup(const DecodeEntry* table, unsigned directWidth, uint64_t window) {
  DecodeEntry entry = table[window >> (64 - directWidth)];
  if (entry & (kDecodeLink | kDecodeFree)) [[unlikely]] {
    if (entry & kDecodeLink) {
      entry = table[EntrySymbol(entry) + ((window << directWidth) >> (64 - EntryBits(entry)))];
    }
  }
  return entry;
}

// The code lengths of the code-length code (19 symbols, 5-bit count,
// special index 3) or of the position code (14 to 20 symbols, 4- or 5-bit
// count), into `AuxLengths` and `AuxTable`, whose leaves are `leaves`
// (see BuildDecodeTable).
bool ReadAuxLengths(Lh5Decoder& decoder, unsigned count, unsigned width, unsigned specialIndex,
                    const DecodeEntry* leaves) {
  BitInput& in = decoder.bitInput;
  const unsigned sent = GetBits(in, width);
  if (sent == 0) {
    // One symbol and no bits per code.
    const unsigned symbol = GetBits(in, width);
    if (symbol >= count) return Fail(decoder, Lh5Error::kSingleSymbol);
    std::memset(decoder.AuxLengths, 0, count);
    FillSingleSymbol(symbol, kAuxDirectWidth, decoder.AuxTable, leaves);
    return true;
  }
  if (sent > count) return Fail(decoder, Lh5Error::kCount);
  unsigned i = 0;
  while (i < sent) {
    Refill(in);
    // Three bits give 0 to 6; 7 goes on with one more for each further 1
    // bit, up to a 0 bit.
    unsigned length = PeekBits(in, 3);
    if (length == 7) {
      length += static_cast<unsigned>(std::countl_one(in.window << 3));
      if (length > kLongestCode) return Fail(decoder, Lh5Error::kCodeLength);
      DropBits(in, length - 3);
    } else {
      DropBits(in, 3);
    }
    decoder.AuxLengths[i++] = static_cast<uint8_t>(length);
    if (i == specialIndex) {
      for (unsigned zeros = GetBits(in, 2); zeros > 0 && i < count; --zeros) {
        decoder.AuxLengths[i++] = 0;
      }
    }
  }
  for (; i < count; ++i) decoder.AuxLengths[i] = 0;
  if (!BuildDecodeTable(count, decoder.AuxLengths, kAuxDirectWidth, decoder.AuxTable,
                        sizeof decoder.AuxTable / sizeof decoder.AuxTable[0], leaves)) {
    return Fail(decoder, Lh5Error::kOverfullCode);
  }
  return true;
}

// The `sent` character/length code lengths into `CharLengths` (the rest
// 0), counted into `counts`. The bit input is worked on in a local copy,
// given back at the end: the lengths are bytes, whose stores may alias
// anything, and would otherwise make every step load the window again.
bool ReadSentCharLengths(Lh5Decoder& decoder, unsigned sent, CodeCounts& counts) {
  BitInput in = decoder.bitInput;
  uint8_t* const lengths = decoder.CharLengths;
  Lh5Error error = Lh5Error::kNone;
  unsigned i = 0;
  while (i < sent) {
    // A code of the code-length code takes at most 16 bits, so a refill
    // serves several; the counts of zero runs refill for themselves.
    if (in.bitCount < kLongestCode) Refill(in);
    const DecodeEntry entry = Lookup(decoder.AuxTable, kAuxDirectWidth, in.window);
    if (entry & kDecodeFree) {
      error = Lh5Error::kFreeCode;
      break;
    }
    DropBits(in, EntryBits(entry));
    const unsigned symbol = EntrySymbol(entry);
    if (symbol > 2) {
      const unsigned length = symbol - 2;  // 1 to 16
      counts.Add(i, length);
      lengths[i++] = static_cast<uint8_t>(length);
      continue;
    }
    if (symbol == 0) {
      lengths[i++] = 0;
      continue;
    }
    const unsigned zeros = symbol == 1 ? GetBits(in, 4) + 3 : GetBits(in, kCharCountBits) + 20;
    if (i + zeros > kCharSymbols) {
      error = Lh5Error::kZeroRun;
      break;
    }
    std::memset(lengths + i, 0, zeros);
    i += zeros;
  }
  decoder.bitInput = in;
  if (error != Lh5Error::kNone) return Fail(decoder, error);
  std::memset(lengths + i, 0, kCharSymbols - i);
  return true;
}

// The character/length code lengths, sent through the code-length code:
// symbol 0 is one zero length, 1 is 3 to 18 zeros, 2 is 20 to 531 zeros,
// and 3 to 18 are the lengths 1 to 16.
bool ReadCharLengths(Lh5Decoder& decoder) {
  BitInput& in = decoder.bitInput;
  const unsigned sent = GetBits(in, kCharCountBits);
  if (sent == 0) {
    const unsigned symbol = GetBits(in, kCharCountBits);
    if (symbol >= kCharSymbols) return Fail(decoder, Lh5Error::kSingleSymbol);
    std::memset(decoder.CharLengths, 0, kCharSymbols);
    FillSingleSymbol(symbol, kCharDirectWidth, decoder.CharTable);
    return true;
  }
  if (sent > kCharSymbols) return Fail(decoder, Lh5Error::kCount);
  // The lengths are counted as they come, which spares the table build a
  // pass over all 510 of them.
  CodeCounts counts;
  if (!ReadSentCharLengths(decoder, sent, counts)) return false;
  if (!BuildCountedDecodeTable(kCharSymbols, decoder.CharLengths, counts, kCharDirectWidth,
                               decoder.CharTable,
                               sizeof decoder.CharTable / sizeof decoder.CharTable[0])) {
    return Fail(decoder, Lh5Error::kOverfullCode);
  }
  return true;
}

// A block head: the number of codes in the block (0 stands for 65536),
// then the code-length code, the character/length code and the position
// code.
bool ReadBlockHead(Lh5Decoder& decoder) {
  const uint32_t size = GetBits(decoder.bitInput, kBlockSizeBits);
  decoder.blockRemaining = size == 0 ? 65536 : size;
  return ReadAuxLengths(decoder, kLengthCodeSymbols, kLengthCodeCountBits, kLengthCodeSpecialIndex,
                        nullptr) &&
         ReadCharLengths(decoder) &&
         ReadAuxLengths(decoder, decoder.format.positionSymbols, decoder.format.positionCountBits,
                        kNoSpecialIndex, kDistanceLeaves.data());
}

// Copies what is left of the current match into [*position, stop), a byte
// at a time with the window wrapping; the rest stays for the next call.
void CopyPending(Lh5Decoder& decoder, uint8_t* window, uint32_t mask, uint32_t* position,
                 uint32_t stop) {
  uint32_t out = *position;
  while (decoder.copyRemaining > 0 && out < stop) {
    window[out] = window[(out - decoder.copyDistance - 1) & mask];
    ++out;
    --decoder.copyRemaining;
  }
  *position = out;
}

// Produces window positions [start, stop). `origin` + position is the
// member offset of a window position. Position: the integer type that
// holds positions in the loop (see RangeGeneric).
// kWindow is the window's size when the loop is built for one (then the
// mask and the bounds are constants, which frees registers), else 0.
// kLong: distances of more than 13 bits, whose steps may take up to 50 bits.
// kLow: the range lies below the reach, where a match may reach before the
// member's first byte or wrap around the window's end; from the reach on
// neither can happen (see DecodeSplit), and the loop leaves out both tests.
// kFirst (with kLow): the range lies in the window's first lap, where a
// position is the member offset: a match either reaches back no further
// than position 0, and then does not wrap, or it is damage.
template <typename Position, bool kWide, bool kLong, uint32_t kWindow, bool kLow,
          bool kFirst = false>
[[gnu::always_inline]] inline bool DecodeRange(Lh5Decoder& decoder, uint8_t* window,
                                               uint32_t givenSize, uint32_t start, uint32_t stop) {
  const uint32_t windowSize = kWindow != 0 ? kWindow : givenSize;
  const uint32_t mask = windowSize - 1;
  const uint64_t origin = kFirst ? 0 : decoder.produced - start;
  // Only positions below this may hold a match that reaches before the
  // member's first byte: from a reach on, every distance is in reach.
  const uint64_t reach = decoder.reach;
  const uint64_t checkBelow = origin < reach ? reach - origin : 0;
  Position out = start;
  {
    uint32_t at = start;
    CopyPending(decoder, window, mask, &at, stop);
    out = at;
  }
  // The bit window, its count, the input pointers and the block count live
  // in plain locals while the loop runs: a store into the window may alias
  // anything, and would otherwise keep them in memory. The decoder's
  // copies are brought up to date around the calls that use them.
  BitInput& state = decoder.bitInput;
  // Every step below starts with at least kCharDirectWidth valid bits
  // (see the lookup); a refill here gives 56.
  lh5::Refill(state);
  uint64_t bits = state.window;
  // The count of valid bits is the low byte of `count`: a code's length is
  // taken off by subtracting its whole table entry, whose low byte is the
  // length, which saves masking it out on every code.
  unsigned count = state.bitCount;
  const uint8_t* next = state.next;
  const uint8_t* end = state.end;
  // The word refill may run while `next` is below this: eight bytes are
  // then at hand. 0 when the input block has fewer than eight at all.
  const auto wordStopOf = [&] {
    return end - next >= 8 ? reinterpret_cast<uintptr_t>(end - 7) : uintptr_t{0};
  };
  uintptr_t wordStop = wordStopOf();
  // The block's codes are counted by the position where they would run
  // out if every one were a literal: a literal takes one code and gives
  // one byte, so only a match moves it. One comparison with `limit` then
  // ends the literal path at the end of the range or of the block.
  Position blockEnd = out + decoder.blockRemaining;
  const auto save = [&] {
    state.window = bits;
    state.bitCount = count & 0xFF;
    state.next = next;
    decoder.blockRemaining = static_cast<uint32_t>(blockEnd - out);
  };
  const auto load = [&] {
    bits = state.window;
    count = state.bitCount;
    next = state.next;
    end = state.end;
    wordStop = wordStopOf();
    blockEnd = out + decoder.blockRemaining;
  };
  bool ok = true;
  Position limit = std::min<Position>(stop, blockEnd);
  for (;;) {
    if (out >= limit) [[unlikely]] {
      if (out >= stop) break;
      // A match moves the block's end on but leaves `limit` behind, which
      // saves the match path a minimum; `limit` is only ever too low, and
      // is brought up to date here when the loop reaches it.
      if (out < blockEnd) {
        limit = std::min<Position>(stop, blockEnd);
        continue;
      }
      save();
      ok = ReadBlockHead(decoder);
      lh5::Refill(state);
      load();
      if (ok && (state.failed || state.pastEnd)) ok = false;
      if (!ok) break;
      limit = std::min<Position>(stop, blockEnd);
      continue;
    }
    // The word refill runs on every step while eight bytes are at hand,
    // even when the count is already high: a branch on the count would go
    // one way or the other by the length of the last code, which no
    // predictor foresees. With the count at 57 to 63 it takes no byte and
    // only ORs in bits that are already there.
    uint64_t fresh = 0;
    if (reinterpret_cast<uintptr_t>(next) < wordStop) [[likely]] {
      // The count is below 64 here: 64 only follows the member's end.
      fresh = lh5::LoadBigEndian64(next) >> (count & 63);
      next += (63 - (count & 63)) >> 3;
      count |= 56;
    } else if ((count & 0xFF) < lh5::kRefillBits) {
      save();
      lh5::RefillSlow(state);
      load();
      if (state.failed || state.pastEnd) {
        ok = false;
        break;
      }
    }
    // A step takes at most 44 bits (a character code, a position code and
    // its extra bits; 50 with long distances, see kLong below), so at
    // least 12 of the 56 a refill leaves are there before the new ones:
    // the table index is known without them, and the lookup does not wait
    // for the refill.
    DecodeEntry entry = decoder.CharTable[bits >> (64 - kCharDirectWidth)];
    bits |= fresh;
    // A literal's entry is below every other kind (the flags are high
    // bits), so one comparison finds it. Its low bits are its length, so
    // it is the shift count as it stands; the byte is above them.
    if (entry < kFirstLengthEntry) [[likely]] {
      bits <<= entry & 63;
      count -= entry;
      window[out++] = static_cast<uint8_t>(entry >> 8);
      // After a literal at least 44 valid bits are left, enough for two
      // more that the direct table resolves (12 bits at most each), and
      // then the 12 the next step's early lookup needs, without a refill.
      if (out + 2 <= limit) [[likely]] {
        entry = decoder.CharTable[bits >> (64 - kCharDirectWidth)];
        if (entry < kFirstLengthEntry) {
          bits <<= entry & 63;
          count -= entry;
          window[out++] = static_cast<uint8_t>(entry >> 8);
          entry = decoder.CharTable[bits >> (64 - kCharDirectWidth)];
          if (entry < kFirstLengthEntry) {
            bits <<= entry & 63;
            count -= entry;
            window[out++] = static_cast<uint8_t>(entry >> 8);
          }
        }
      }
      continue;
    }
    if (entry & (kDecodeLink | kDecodeFree)) [[unlikely]] {
      if (entry & kDecodeLink) {
        entry = decoder.CharTable[EntrySymbol(entry) +
                                  ((bits << kCharDirectWidth) >> (64 - EntryBits(entry)))];
      }
      if (entry & kDecodeFree) {
        ok = Fail(decoder, Lh5Error::kFreeCode);
        break;
      }
    }
    bits <<= entry & 63;
    count -= entry;
    if (entry < kFirstLengthEntry) {
      window[out++] = static_cast<uint8_t>(entry >> 8);
      continue;
    }
    // A leaf entry has nothing above its symbol.
    const uint32_t length = (entry >> 8) - kFirstLengthSymbol + kShortestMatch;
    blockEnd += length - 1;
    entry = decoder.AuxTable[bits >> (64 - kAuxDirectWidth)];
    // The match starts `back` bytes back: the distance the stream sends
    // plus 1.
    uint32_t back = 1;
    if (entry & (kDecodeLink | kDecodeFree | kZeroDistance)) [[unlikely]] {
      if (entry & kDecodeLink) {
        entry = decoder.AuxTable[EntrySymbol(entry) +
                                 ((bits << kAuxDirectWidth) >> (64 - EntryBits(entry)))];
      }
      if (entry & (kDecodeFree | kZeroDistance)) {
        if (entry & kDecodeFree) {
          ok = Fail(decoder, Lh5Error::kFreeCode);
          break;
        }
        bits <<= entry & 63;
        count -= entry;
        goto haveDistance;
      }
    }
    {
      // The code and its extra bits as one number; the mask keeps the
      // extra bits. At least 1 bit is taken here unless the code is a
      // single symbol of distance 1 (no bits at all), whose mask is 0.
      const uint32_t mask = entry >> 8;
      const auto codeAndExtra = static_cast<uint32_t>(bits >> ((0u - entry) & 63));
      back = (codeAndExtra & mask) + mask + 2;
      bits <<= entry & 63;
      count -= entry;
    }
  haveDistance:
    if constexpr (kLong) {
      // The next step's early lookup reads 12 bits before its refill.
      // After a word refill all 64 bits of the window are the stream's,
      // but after the byte refill at the end of an input block only the
      // 56 or more counted ones are, and a step of a long distance may
      // take 50 of them: then the word refill comes here, where it is
      // rare, instead of on every step.
      if ((count & 0xFF) < kCharDirectWidth && reinterpret_cast<uintptr_t>(next) < wordStop)
          [[unlikely]] {
        bits |= lh5::LoadBigEndian64(next) >> (count & 63);
        next += (63 - (count & 63)) >> 3;
        count |= 56;
      }
    }
    if (kFirst ? back > out : kLow && out < checkBelow && back > origin + out) [[unlikely]] {
      ok = Fail(decoder, Lh5Error::kMatchDistance);
      break;
    }
    constexpr bool kMayWrap = kLow && !kFirst;
    const auto from = static_cast<uint32_t>((out - back) & mask);
    if (out + length <= stop && (!kMayWrap || from + length <= windowSize)) {
      uint8_t* to = window + out;
      // Where the source cannot wrap it is `back` bytes before the
      // destination.
      const uint8_t* source = kMayWrap ? window + from : to - back;
      if constexpr (kWide) {
        if (back >= kWordCopyDistance) {
          // Two words unconditionally: most matches end within them, and
          // the loop's exit is then one branch that is rarely taken.
          std::memcpy(to, source, 8);
          std::memcpy(to + 8, source + 8, 8);
          for (uint32_t i = 16; i < length; i += 8) std::memcpy(to + i, source + i, 8);
          out += length;
          continue;
        }
      } else {
        if (back >= length) {
          // Source and destination overlap only when the source lies ahead
          // in the buffer (older bytes), where memmove gives what a forward
          // byte copy gives.
          std::memmove(to, source, length);
          out += length;
          continue;
        }
      }
      if (back == 1) {
        std::memset(to, *source, length);
        out += length;
        continue;
      }
    }
    decoder.copyRemaining = length;
    decoder.copyDistance = back - 1;
    auto at = static_cast<uint32_t>(out);
    CopyPending(decoder, window, mask, &at, stop);
    out = at;
    // What the range had no room for is copied first in the next call,
    // before the block's count is taken up again.
    blockEnd -= decoder.copyRemaining;
  }
  save();
  return ok;
}

// Each build of the decode loop (see RangeBmi2 below) is made for narrow
// windows and wide ones, of short distances and long ones, and for the kvf
// reader's windows: 64 KiB for -lh4- to -lh6-, 128 KiB for -lh7-, 1 MiB
// for -lhx-.
using DecodeRangeFn = bool (*)(Lh5Decoder&, uint8_t*, uint32_t, uint32_t, uint32_t);
constexpr uint32_t kCommonWindow = 65536;
constexpr uint32_t kLh7Window = 131072;
constexpr uint32_t kLhxWindow = 1048576;

// The loops' copies are their own: vectorizing them would need run-time
// overlap tests (a source 8 to 15 bytes back) and registers the decode
// loop has none to spare for. (GCC's attribute; other compilers leave the
// loops as they are.)
#if defined(__GNUC__) && !defined(__clang__)
#define GLIMO_NO_LOOP_VECTORIZE gnu::optimize("no-tree-loop-vectorize")
#else
#define GLIMO_NO_LOOP_VECTORIZE
#endif

// The decode loop is built twice: for any x86-64, and for processors with
// BMI2, whose shifts by a register amount (shlx, shrx) take any register
// and leave the flags alone; the loop shifts the bit window by a table
// entry's length on every code. That build also loads the input words
// byte-swapped in one instruction (movbe), which every processor with
// BMI2 for sale has too. The processor picks one at run time. Each loop
// is a function of its own: built into one function, the loops for the
// parts of a window shared one register allocation, and one of them kept
// the bit window in memory. The plain build keeps window positions as
// wide as a pointer, which spares it widening them to index the window;
// in the BMI2 build GCC then keeps a match's state in memory, and 32 bits
// do better there.
template <bool kWide, bool kLong, uint32_t kWindow, bool kLow, bool kFirst>
[[GLIMO_NO_LOOP_VECTORIZE, gnu::noinline]] bool RangeGeneric(Lh5Decoder& decoder, uint8_t* window,
                                                             uint32_t windowSize, uint32_t start,
                                                             uint32_t stop) {
  return DecodeRange<size_t, kWide, kLong, kWindow, kLow, kFirst>(decoder, window, windowSize,
                                                                  start, stop);
}

#if defined(__x86_64__)
template <bool kWide, bool kLong, uint32_t kWindow, bool kLow, bool kFirst>
[[gnu::target("bmi2,movbe"), GLIMO_NO_LOOP_VECTORIZE, gnu::noinline]] bool RangeBmi2(
    Lh5Decoder& decoder, uint8_t* window, uint32_t windowSize, uint32_t start, uint32_t stop) {
  return DecodeRange<uint32_t, kWide, kLong, kWindow, kLow, kFirst>(decoder, window, windowSize,
                                                                    start, stop);
}
#endif

template <bool kBmi2, bool kWide, bool kLong, uint32_t kWindow, bool kLow, bool kFirst = false>
bool Range(Lh5Decoder& decoder, uint8_t* window, uint32_t windowSize, uint32_t start,
           uint32_t stop) {
#if defined(__x86_64__)
  if constexpr (kBmi2) {
    return RangeBmi2<kWide, kLong, kWindow, kLow, kFirst>(decoder, window, windowSize, start, stop);
  }
#endif
  return RangeGeneric<kWide, kLong, kWindow, kLow, kFirst>(decoder, window, windowSize, start,
                                                           stop);
}

// A wide window's positions from the reach on are decoded by a loop
// without the tests that only positions below it need: there a match's
// distance (less than the reach) can neither go before the member's first
// byte (the window's start lies a whole number of windows after it) nor
// before the window's start, and a copy that fits before `stop` fits in
// the window. A narrow window is as large as the reach: all of it is low.
template <bool kBmi2, bool kWide, bool kLong, uint32_t kWindow>
bool DecodeSplit(Lh5Decoder& decoder, uint8_t* window, uint32_t windowSize, uint32_t start,
                 uint32_t stop) {
  if constexpr (!kWide) {
    return Range<kBmi2, kWide, kLong, kWindow, true>(decoder, window, windowSize, start, stop);
  } else {
    const uint32_t high = decoder.reach;
    // After the first lap, a window with the last lap's end in front of it
    // holds every byte a match can reach, in one piece.
    const bool laterLap = decoder.produced != start;
    if (start < high && !(decoder.historyInFront && laterLap)) {
      const uint32_t lowStop = std::min(stop, high);
      const bool ok = laterLap ? Range<kBmi2, kWide, kLong, kWindow, true>(
                                     decoder, window, windowSize, start, lowStop)
                               : Range<kBmi2, kWide, kLong, kWindow, true, true>(
                                     decoder, window, windowSize, start, lowStop);
      if (!ok) return false;
      if (lowStop == stop) return true;
      start = lowStop;
    }
    return Range<kBmi2, kWide, kLong, kWindow, false>(decoder, window, windowSize, start, stop);
  }
}

template <bool kWide, bool kLong, uint32_t kWindow>
bool DecodeRangeGeneric(Lh5Decoder& decoder, uint8_t* window, uint32_t windowSize, uint32_t start,
                        uint32_t stop) {
  return DecodeSplit<false, kWide, kLong, kWindow>(decoder, window, windowSize, start, stop);
}

#if defined(__x86_64__)
template <bool kWide, bool kLong, uint32_t kWindow>
bool DecodeRangeBmi2(Lh5Decoder& decoder, uint8_t* window, uint32_t windowSize, uint32_t start,
                     uint32_t stop) {
  return DecodeSplit<true, kWide, kLong, kWindow>(decoder, window, windowSize, start, stop);
}

// GLIMO_NO_BMI2=1 in the environment keeps the plain loop on a processor
// that has BMI2, so that both loops can be measured on one machine.
const bool kHaveBmi2 = [] {
  __builtin_cpu_init();  // this may run before the library's own start-up
  const char* off = std::getenv("GLIMO_NO_BMI2");
  if (off != nullptr && *off != '\0' && std::strcmp(off, "0") != 0) return false;
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  const bool movbe = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_MOVBE) != 0;
  return __builtin_cpu_supports("bmi2") != 0 && movbe;
}();
#endif

struct DecodeLoops {
  DecodeRangeFn narrow;
  DecodeRangeFn wide;
  DecodeRangeFn common;  // for a window of kCommonWindow bytes
  DecodeRangeFn longNarrow;
  DecodeRangeFn longWide;
  DecodeRangeFn longCommon;
  DecodeRangeFn longLh7;  // for a window of kLh7Window bytes
  DecodeRangeFn longLhx;  // for a window of kLhxWindow bytes
};

DecodeLoops PickDecodeLoops() {
#if defined(__x86_64__)
  if (kHaveBmi2) {
    return {&DecodeRangeBmi2<false, false, 0>,
            &DecodeRangeBmi2<true, false, 0>,
            &DecodeRangeBmi2<true, false, kCommonWindow>,
            &DecodeRangeBmi2<false, true, 0>,
            &DecodeRangeBmi2<true, true, 0>,
            &DecodeRangeBmi2<true, true, kCommonWindow>,
            &DecodeRangeBmi2<true, true, kLh7Window>,
            &DecodeRangeBmi2<true, true, kLhxWindow>};
  }
#endif
  return {&DecodeRangeGeneric<false, false, 0>,
          &DecodeRangeGeneric<true, false, 0>,
          &DecodeRangeGeneric<true, false, kCommonWindow>,
          &DecodeRangeGeneric<false, true, 0>,
          &DecodeRangeGeneric<true, true, 0>,
          &DecodeRangeGeneric<true, true, kCommonWindow>,
          &DecodeRangeGeneric<true, true, kLh7Window>,
          &DecodeRangeGeneric<true, true, kLhxWindow>};
}

DecodeRangeFn PickLoop(const Lh5Decoder& decoder, uint32_t windowSize) {
  static const DecodeLoops loops = PickDecodeLoops();
  const bool wide = windowSize >= 2 * decoder.reach;
  if (decoder.format.positionSymbols <= kShortPositionSymbols) {
    return windowSize == kCommonWindow && wide ? loops.common : wide ? loops.wide : loops.narrow;
  }
  if (!wide) return loops.longNarrow;
  return windowSize == kCommonWindow ? loops.longCommon
         : windowSize == kLh7Window  ? loops.longLh7
         : windowSize == kLhxWindow  ? loops.longLhx
                                     : loops.longWide;
}

}  // namespace

const char* Lh5ErrorText(Lh5Error error) {
  switch (error) {
    case Lh5Error::kNone:
      return "no error";
    case Lh5Error::kCodeLength:
      return "a code length above 16";
    case Lh5Error::kCount:
      return "a code length count above the symbol count";
    case Lh5Error::kZeroRun:
      return "a run of zero code lengths past the table";
    case Lh5Error::kOverfullCode:
      return "code lengths that over-fill the code space";
    case Lh5Error::kFreeCode:
      return "a code that the block does not assign";
    case Lh5Error::kSingleSymbol:
      return "a single-symbol code out of range";
    case Lh5Error::kMatchDistance:
      return "a match before the member's first byte";
    case Lh5Error::kInput:
      return "the packed data ends early or cannot be read";
    case Lh5Error::kPastEnd:
      return "the coded data runs past the member's packed size";
  }
  return "unknown error";
}

void DecodeStart(Lh5Decoder& decoder, uint64_t packedSize, RefillFn refill, void* context,
                 BlockFormat format, bool historyInFront) {
  decoder.bitInput = BitInput{};
  decoder.bitInput.packedRemaining = packedSize;
  decoder.bitInput.refill = refill;
  decoder.bitInput.refillContext = context;
  decoder.blockRemaining = 0;
  decoder.copyRemaining = 0;
  decoder.copyDistance = 0;
  decoder.produced = 0;
  decoder.format = format;
  decoder.reach = BlockReach(format);
  decoder.historyInFront = historyInFront;
  decoder.error = Lh5Error::kNone;
}

void DecodeStartInMemory(Lh5Decoder& decoder, const uint8_t* data, uint64_t packedSize,
                         BlockFormat format, bool historyInFront) {
  DecodeStart(decoder, 0, nullptr, nullptr, format, historyInFront);
  decoder.bitInput.next = data;
  decoder.bitInput.end = data + packedSize;
}

int16_t DecodeChunk(Lh5Decoder& decoder, uint32_t n, uint8_t* window, uint32_t windowSize) {
  if (decoder.error != Lh5Error::kNone) return 0;
  const uint32_t start = static_cast<uint32_t>(decoder.produced & (windowSize - 1));
  const uint32_t stop = start + n;
  if (decoder.historyInFront && start == 0 && decoder.produced != 0 &&
      windowSize >= 2 * decoder.reach) {
    std::memcpy(window - decoder.reach, window + windowSize - decoder.reach, decoder.reach);
  }
  const DecodeRangeFn loop = PickLoop(decoder, windowSize);
  const bool done = loop(decoder, window, windowSize, start, stop);
  decoder.produced += n;
  // The end of the input is the cause whatever the 0 bits after it went on
  // to decode to; the last step may have taken some without a refill.
  BitInput& in = decoder.bitInput;
  if (lh5::PastEnd(in)) in.pastEnd = true;
  if (in.failed) {
    decoder.error = Lh5Error::kInput;
  } else if (in.pastEnd) {
    decoder.error = Lh5Error::kPastEnd;
  }
  return done && decoder.error == Lh5Error::kNone ? 1 : 0;
}

}  // namespace glimo
