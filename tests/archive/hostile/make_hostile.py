#!/usr/bin/env python3
"""Writes the hostile archives of this folder. Each is tiny and hand-made;
README lists what each one exercises. Run from anywhere: python3 make_hostile.py"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def member(name, data, method=b"-lh0-", unpacked=None, crc=None, packed_size=None,
           checksum_delta=0, header_delta=0, level=1, extended_size=0):
    """A level-1 member header followed by its data."""
    name = name.encode("latin-1") if isinstance(name, str) else name
    unpacked = len(data) if unpacked is None else unpacked
    crc = crc16(data) if crc is None else crc
    packed_size = len(data) if packed_size is None else packed_size
    body = method + struct.pack("<II", packed_size, unpacked) + struct.pack("<I", 0)
    body += bytes([0x20, level, len(name)]) + name + struct.pack("<H", crc)
    body += bytes([0x20]) + struct.pack("<H", extended_size)
    size = len(body) + header_delta
    checksum = (sum(body[:size]) + checksum_delta) & 0xFF
    return bytes([size & 0xFF, checksum]) + body + data


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def bytes(self):
        padded = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, padded[i:i + 8])), 2) for i in range(0, len(padded), 8))


def default_length_code(bits):
    """Code-length code: symbols 0-12 in 4 bits (codes 0-12), 13-18 in 5 bits."""
    bits.put(19, 5)
    for i in range(19):
        bits.put(4 if i < 13 else 5, 3)
        if i == 2:
            bits.put(0, 2)


def stream(build):
    bits = Bits()
    build(bits)
    return bits.bytes()


def count_511(bits):
    bits.put(10, 16)
    bits.put(0, 5)
    bits.put(0, 5)  # code-length code: single symbol 0
    bits.put(511, 9)


def length_17(bits):
    bits.put(10, 16)
    bits.put(1, 5)
    bits.put(0b111, 3)
    bits.put(0b1111111111, 10)
    bits.put(0, 1)


def zero_run_531(bits):
    bits.put(10, 16)
    default_length_code(bits)
    bits.put(510, 9)
    bits.put(2, 4)  # symbol 2: 20 + 9 bits zeros
    bits.put(511, 9)


def overfull(bits):
    bits.put(10, 16)
    default_length_code(bits)
    bits.put(3, 9)
    for _ in range(3):
        bits.put(3, 4)  # symbol 3: length 1


def match_first(bits):
    bits.put(10, 16)
    bits.put(0, 5)
    bits.put(0, 5)
    bits.put(0, 9)
    bits.put(256, 9)  # every code a match of length 3
    bits.put(0, 4)
    bits.put(0, 4)


def lh5(name, build, unpacked=100):
    data = stream(build)
    return member(name, data, b"-lh5-", unpacked=unpacked, crc=0)


GOOD = member("GOOD.TXT", b"a sound member\n")
END = b"\0"

ARCHIVES = {
    "traversal.kvf": member("..\\EVIL.TXT", b"evil\n") + member("SUB\\..\\..\\EVIL2.TXT", b"x")
    + GOOD + END,
    "absolute.kvf": member("\\EVIL.TXT", b"evil\n") + member("/tmp/glimo-evil.txt", b"evil\n")
    + GOOD + END,
    "drive-letter.kvf": member("C:EVIL.TXT", b"evil\n") + GOOD + END,
    "device-name.kvf": member("CON", b"to the console\n") + member("nul.txt", b"x") + GOOD + END,
    "escape-codes-name.kvf": member("\x1b[2J\x1b]0;owned\x07NAME.TXT", b"evil\n") + GOOD + END,
    "empty-component.kvf": member("SUB\\\\EVIL.TXT", b"evil\n") + member("", b"no name") + GOOD
    + END,
    "truncated-header.kvf": GOOD + member("CUT.TXT", b"0123456789")[:20],
    "truncated-data.kvf": GOOD + member("CUT.TXT", b"0123456789" * 10)[:-30],
    "bad-checksum.kvf": GOOD + member("BAD.TXT", b"data", checksum_delta=1) + END,
    "name-outside-header.kvf": GOOD + member("NAMELONGERTHANH.TXT", b"x", header_delta=-10) + END,
    "level-2-header.kvf": member("L2.TXT", b"x", level=2) + END,
    "huge-sizes.kvf": GOOD + member("HUGE.BIN", b"tiny", unpacked=0xFFFFFFFF,
                                    packed_size=0xFFFFFFF0) + END,
    "crc-mismatch.kvf": GOOD + member("FLIPPED.TXT", b"the CRC is of other data",
                                      crc=0x1234) + END,
    "lh5-count-511.kvf": GOOD + lh5("COUNT.BIN", count_511) + END,
    "lh5-length-17.kvf": GOOD + lh5("LENGTH.BIN", length_17) + END,
    "lh5-zero-run.kvf": GOOD + lh5("RUN.BIN", zero_run_531) + END,
    "lh5-overfull.kvf": GOOD + lh5("FULL.BIN", overfull) + END,
    "lh5-match-before-start.kvf": GOOD + lh5("MATCH.BIN", match_first) + END,
    "extended-too-large.kvf": GOOD + member("EXT.TXT", b"0123456789", extended_size=0xFFFF)
    + END,
    "unknown-method.kvf": GOOD + member("LH2.BIN", b"x" * 20, b"-lh2-") + END,
}

if __name__ == "__main__":
    for name, data in ARCHIVES.items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(data)
