// A small lh5 stream writer for the decoder tests: blocks with code
// lengths chosen by the test, so that each case can send exactly the
// construct it is about, valid or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace glimo::testing {

class BitWriter {
 public:
  // The low `bits` bits of value, most significant first.
  void Put(uint32_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) {
      current_ = static_cast<uint8_t>(current_ << 1 | ((value >> i) & 1));
      if (++used_ == 8) {
        bytes_.push_back(current_);
        current_ = 0;
        used_ = 0;
      }
    }
  }
  size_t BitCount() const { return bytes_.size() * 8 + used_; }
  // The bytes so far, the last one padded with 0 bits.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> bytes = bytes_;
    if (used_ > 0) bytes.push_back(static_cast<uint8_t>(current_ << (8 - used_)));
    return bytes;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t current_ = 0;
  unsigned used_ = 0;
};

// Canonical codes: in order of length, then of symbol.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
  std::vector<uint32_t> codes(lengths.size());
  uint32_t code = 0;
  for (unsigned length = 1; length <= 16; ++length) {
    for (size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] == length) codes[s] = code++;
    }
    code <<= 1;
  }
  return codes;
}

// One code of a block: its lengths (empty: sent as a single symbol).
struct CodeSpec {
  std::vector<uint8_t> lengths;
  unsigned single = 0;  // the symbol when `lengths` is empty
};

// A complete code-length code: symbols 0-12 in 4 bits, 13-18 in 5 bits.
inline std::vector<uint8_t> DefaultLengthCode() {
  std::vector<uint8_t> lengths(19, 4);
  for (size_t s = 13; s < 19; ++s) lengths[s] = 5;
  return lengths;
}

class Lh5Writer {
 public:
  BitWriter bits;
  std::vector<uint8_t> expected;  // what the codes sent so far decode to

  // The lengths of a code-length or position code: a count, then each
  // length in 3 bits, with 7 and above as 111 followed by (length - 7) 1
  // bits and a 0; after `special` lengths, 2 bits of extra zero lengths.
  void AuxLengths(const CodeSpec& code, unsigned width, int special) {
    if (code.lengths.empty()) {
      bits.Put(0, width);
      bits.Put(code.single, width);
      return;
    }
    size_t count = code.lengths.size();
    while (count > 0 && code.lengths[count - 1] == 0) --count;
    bits.Put(static_cast<uint32_t>(count), width);
    for (size_t i = 0; i < count;) {
      PutLength(code.lengths[i++]);
      if (static_cast<int>(i) == special) {
        unsigned zeros = 0;
        while (zeros < 3 && i + zeros < count && code.lengths[i + zeros] == 0) ++zeros;
        bits.Put(zeros, 2);
        i += zeros;
      }
    }
  }

  void PutLength(unsigned length) {
    if (length < 7) {
      bits.Put(length, 3);
      return;
    }
    bits.Put(7, 3);
    for (unsigned i = 7; i < length; ++i) bits.Put(1, 1);
    bits.Put(0, 1);
  }

  // The character/length code lengths through the code-length code.
  void CharLengths(const CodeSpec& code, const std::vector<uint8_t>& lengthCode) {
    if (code.lengths.empty()) {
      bits.Put(0, 9);
      bits.Put(code.single, 9);
      return;
    }
    const std::vector<uint32_t> codes = CanonicalCodes(lengthCode);
    const auto put = [&](unsigned symbol) { bits.Put(codes[symbol], lengthCode[symbol]); };
    size_t count = code.lengths.size();
    while (count > 0 && code.lengths[count - 1] == 0) --count;
    bits.Put(static_cast<uint32_t>(count), 9);
    for (size_t i = 0; i < count;) {
      if (code.lengths[i] != 0) {
        put(code.lengths[i++] + 2u);
        continue;
      }
      size_t run = 0;
      while (i + run < count && code.lengths[i + run] == 0) ++run;
      i += run;
      while (run > 0) {
        if (run >= 20) {
          const size_t take = run > 531 ? 531 : run;
          put(2);
          bits.Put(static_cast<uint32_t>(take - 20), 9);
          run -= take;
        } else if (run >= 3 && run != 19) {
          put(1);
          bits.Put(static_cast<uint32_t>(run - 3), 4);
          run = 0;
        } else {
          put(0);
          --run;
        }
      }
    }
  }

  // A block head with the given codes; later Literal/Match calls use them.
  // The position count takes 4 bits in -lh4- and -lh5- streams, 5 in -lh6-
  // to -lhx- ones.
  void Block(uint32_t size, const CodeSpec& chars, const CodeSpec& positions,
             const std::vector<uint8_t>& lengthCode = DefaultLengthCode(),
             unsigned positionCountBits = 4) {
    bits.Put(size, 16);
    AuxLengths(CodeSpec{lengthCode, 0}, 5, 3);
    CharLengths(chars, lengthCode);
    AuxLengths(positions, positionCountBits, -1);
    chars_ = chars;
    positions_ = positions;
    charCodes_ = CanonicalCodes(chars.lengths);
    positionCodes_ = CanonicalCodes(positions.lengths);
  }

  void Symbol(unsigned symbol) {
    if (!chars_.lengths.empty()) bits.Put(charCodes_[symbol], chars_.lengths[symbol]);
  }
  void Literal(uint8_t byte) {
    Symbol(byte);
    expected.push_back(byte);
  }
  // A match of `length` bytes (3 to 256) starting distance + 1 bytes back.
  void Match(unsigned length, unsigned distance) {
    Symbol(length + 253);
    unsigned bitLength = 0;
    while ((distance >> bitLength) != 0) ++bitLength;
    if (!positions_.lengths.empty()) {
      bits.Put(positionCodes_[bitLength], positions_.lengths[bitLength]);
    }
    if (bitLength > 1) bits.Put(distance - (1u << (bitLength - 1)), bitLength - 1);
    for (unsigned i = 0; i < length && distance < expected.size(); ++i) {
      expected.push_back(expected[expected.size() - distance - 1]);
    }
  }

  std::vector<uint8_t> Bytes() const { return bits.Bytes(); }

 private:
  CodeSpec chars_;
  CodeSpec positions_;
  std::vector<uint32_t> charCodes_;
  std::vector<uint32_t> positionCodes_;
};

// Lengths giving every one of `count` symbols a code: a complete code
// with the first `shorter` symbols one bit shorter than the rest.
inline std::vector<uint8_t> FlatLengths(unsigned count) {
  unsigned bits = 0;
  while ((1u << bits) < count) ++bits;
  // (2^bits - count) symbols can move up to bits - 1 bits each.
  const unsigned shorter = (1u << bits) - count;
  std::vector<uint8_t> lengths(count, static_cast<uint8_t>(bits));
  for (unsigned s = 0; s < shorter; ++s) lengths[s] = static_cast<uint8_t>(bits - 1);
  return lengths;
}

}  // namespace glimo::testing
