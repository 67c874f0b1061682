#!/usr/bin/env python3
"""Relabels a one-member -lh7- archive (level-1 header) as -lhx-.

  lh7_as_lhx.py IN.lzh OUT.lzh

No archiver on this machine writes -lhx-, whose blocks are -lh7-'s with
up to 20 position codes instead of 17 (the count is sent in the same five
bits): a -lh7- stream is a valid -lhx- stream that reaches no further than
128 KiB. The method name changes, and with it the header's checksum and
the header CRC of its extended headers.
"""
import sys


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0xA001 if crc & 1 else 0)
    return crc


def main():
    b = bytearray(open(sys.argv[1], "rb").read())
    if b[2:7] != b"-lh7-" or b[20] != 1:
        sys.exit("lh7_as_lhx: not a -lh7- member with a level-1 header")
    b[5] = ord("x")
    # The extended headers follow the base header; each ends with the
    # size of the next. Type 0 holds the CRC of all the header's bytes.
    at = b[0] + 2
    size = b[at - 2] | b[at - 1] << 8
    crc_at = None
    while size:
        if b[at] == 0:
            crc_at = at + 1
        at += size
        size = b[at - 2] | b[at - 1] << 8
    # The checksum covers the base header, the CRC all of it, checksum too.
    b[1] = sum(b[2:2 + b[0]]) & 0xFF
    if crc_at is not None:
        b[crc_at] = b[crc_at + 1] = 0
        crc = crc16(b[:at])
        b[crc_at], b[crc_at + 1] = crc & 0xFF, crc >> 8
    open(sys.argv[2], "wb").write(b)


main()
