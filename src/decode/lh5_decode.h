// The lh5 decoder: LZSS over an 8192-byte dictionary, with literals, match
// lengths and match distances in static Huffman codes sent anew for each
// block of the stream. The -lh4-, -lh6-, -lh7- and -lhx- methods send the
// same blocks; only the number of position codes, and with it the reach of
// a match, differs (see BlockFormat).
//
// A member's output goes into a window buffer of a power-of-two size of at
// least the format's reach: the byte at member offset t lands at t modulo
// the window size, so the window is the dictionary too. The installer uses
// its 8192-byte chunk buffer as the window and decodes 8192 bytes a call;
// the kvf tool uses a wider window, which lets matches be copied in whole
// words.
//
// The decoder never reads a byte beyond the member's packed size. A stream
// that needs a bit past it is damaged: it stops at once, so that a member
// declaring far more output than its data holds costs no more work than
// its data. Every invalid construct (a code length above
// 16, a count above the symbol count, a run of zero lengths past the table,
// an over-full code, a free code, a single symbol out of range, a match
// reaching before the member's first byte) stops decoding with an error
// instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decode_table.h"

namespace glimo {

inline constexpr uint32_t kDictionarySize = 8192;
inline constexpr unsigned kCharSymbols = 510;         // 256 literals, then match lengths 3 to 256
inline constexpr unsigned kPositionSymbols = 14;      // one per bit length of a distance
inline constexpr unsigned kMostPositionSymbols = 20;  // -lhx-: distances of up to 19 bits
inline constexpr unsigned kLengthCodeSymbols =
    19;  // the code that sends the character code lengths
inline constexpr unsigned kCharDirectWidth = 12;
inline constexpr unsigned kAuxDirectWidth = 8;
// Bytes a window buffer needs after its end, for the whole-word copies
// (only used with windows of twice the reach or more).
inline constexpr uint32_t kWindowSlack = 16;

// What tells the block methods apart: the number of position codes (a
// distance of up to positionSymbols - 1 bits) and the width of the field
// that sends their count.
struct BlockFormat {
  uint8_t positionSymbols = kPositionSymbols;
  uint8_t positionCountBits = 4;
};
inline constexpr BlockFormat kLh5Format{};
// -lh4- sends -lh5-'s codes, of which its encoders use fewer.
inline constexpr BlockFormat kLh4Format = kLh5Format;
inline constexpr BlockFormat kLh6Format{16, 5};
inline constexpr BlockFormat kLh7Format{17, 5};
inline constexpr BlockFormat kLhxFormat{kMostPositionSymbols, 5};

// How far back a match of the format can reach, in bytes: the least window.
inline constexpr uint32_t BlockReach(BlockFormat format) {
  return uint32_t{1} << (format.positionSymbols - 1);
}

enum class Lh5Error : uint8_t {
  kNone,
  kCodeLength,     // a code length above 16
  kCount,          // a count of lengths above the symbol count
  kZeroRun,        // a run of zero lengths past the end of the table
  kOverfullCode,   // code lengths that claim more than the code space
  kFreeCode,       // a code the block's code does not assign
  kSingleSymbol,   // a single-symbol code naming a symbol that does not exist
  kMatchDistance,  // a match reaching before the member's first byte
  kInput,          // the archive could not give the member's packed bytes
  kPastEnd,        // the stream needs bits past the member's packed data
};
const char* Lh5ErrorText(Lh5Error error);

// Gives the next bytes of the archive: sets *data and returns how many
// (0 when none can be read). Bytes beyond the member are simply not used.
using RefillFn = size_t (*)(void* context, const uint8_t** data);

// The bit input. `window` holds the next bits of the stream, the first in
// the most significant place; `bitCount` of them are valid (the bits below
// are 0 or the next input bits). Once the member's packed bytes are used up
// the window fills with 0 bits, the lowest `padBits` of the valid ones:
// enough for a table lookup to look past the end, which a stream's last
// code legitimately does, while taking one of them is damage.
struct BitInput {
  uint64_t window = 0;
  unsigned bitCount = 0;
  unsigned padBits = 0;
  const uint8_t* next = nullptr;  // unread member bytes of the current input block
  const uint8_t* end = nullptr;
  uint64_t packedRemaining = 0;  // member bytes not yet in [next, end)
  RefillFn refill = nullptr;
  void* refillContext = nullptr;
  bool failed = false;   // the archive ended or failed inside the member
  bool pastEnd = false;  // a code took bits past the member's packed data
};

struct Lh5Decoder {
  BitInput bitInput;
  uint32_t blockRemaining = 0;  // character/length codes left in the block
  uint32_t copyRemaining = 0;   // bytes of the current match not yet copied
  uint32_t copyDistance = 0;    // the current match's distance less 1
  uint64_t produced = 0;        // bytes of the member produced so far
  BlockFormat format;
  uint32_t reach = kDictionarySize;  // BlockReach(format)
  // The window buffer has `reach` bytes before its start for the decoder's
  // use (see DecodeStart).
  bool historyInFront = false;
  Lh5Error error = Lh5Error::kNone;
  uint8_t CharLengths[kCharSymbols] = {};
  // The code-length code's lengths, then the position code's.
  uint8_t AuxLengths[kMostPositionSymbols] = {};
  DecodeEntry CharTable[DecodeTableSize(kCharSymbols, kCharDirectWidth)] = {};
  DecodeEntry AuxTable[DecodeTableSize(kMostPositionSymbols, kAuxDirectWidth)] = {};
};

// Starts a member of `packedSize` bytes whose data the refill function
// gives from its first byte on. With `historyInFront` the window buffers
// given to DecodeChunk (of twice the reach or more) have the reach's bytes
// before their start free for the decoder: at the start of each lap of
// the window it copies the last lap's final `reach` bytes there, so that
// a match near the window's start reads the bytes before it in one piece
// instead of wrapping around the window's end, and the loop built for the
// rest of the window serves the whole lap.
void DecodeStart(Lh5Decoder& decoder, uint64_t packedSize, RefillFn refill, void* context,
                 BlockFormat format = kLh5Format, bool historyInFront = false);

// Starts a member whose packed bytes are all in memory.
void DecodeStartInMemory(Lh5Decoder& decoder, const uint8_t* data, uint64_t packedSize,
                         BlockFormat format = kLh5Format, bool historyInFront = false);

// Decodes the next n bytes of the member into window positions p to
// p + n - 1, where p is the count produced so far modulo `windowSize` (a
// power of two, at least the format's reach); p + n must not pass the
// window's end. With a window of twice the reach or more the buffer must
// have kWindowSlack more bytes. 1 when done, 0 when the stream is damaged
// (`error` tells how; the rest of those n bytes is unspecified).
int16_t DecodeChunk(Lh5Decoder& decoder, uint32_t n, uint8_t* window, uint32_t windowSize);

}  // namespace glimo
