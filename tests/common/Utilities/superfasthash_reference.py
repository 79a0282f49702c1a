#!/usr/bin/env python3
"""Reference values of the published SuperFastHash (P. Hsieh), written from its description with
Python's unbounded integers masked to 32 bits; prints the rows of HashTests' table."""

M = 0xFFFFFFFF


def sfh(data: bytes) -> int:
    if len(data) < 1:
        return 0
    h = len(data)
    rem = len(data) % 4
    body = len(data) - rem
    for i in range(0, body, 4):
        h = (h + (data[i] | data[i + 1] << 8)) & M
        tmp = (((data[i + 2] | data[i + 3] << 8) << 11) & M) ^ h
        h = ((h << 16) & M) ^ tmp
        h = (h + (h >> 11)) & M
    t = data[body:]
    signed = lambda b: b - 256 if b >= 128 else b
    if rem == 3:
        h = (h + (t[0] | t[1] << 8)) & M
        h ^= (h << 16) & M
        h ^= (signed(t[2]) << 18) & M
        h = (h + (h >> 11)) & M
    elif rem == 2:
        h = (h + (t[0] | t[1] << 8)) & M
        h ^= (h << 11) & M
        h = (h + (h >> 17)) & M
    elif rem == 1:
        h = (h + signed(t[0])) & M
        h ^= (h << 10) & M
        h = (h + (h >> 1)) & M
    h ^= (h << 3) & M
    h = (h + (h >> 5)) & M
    h ^= (h << 4) & M
    h = (h + (h >> 17)) & M
    h ^= (h << 25) & M
    h = (h + (h >> 6)) & M
    return h


CASES = [
    b"a", b"\x80", b"\xff", b"ab", b"abc", b"ab\x80", b"ab\xff", b"abcd", b"abcde",
    b"SLUS-20062", b"The quick brown fox jumps over the lazy dog",
    bytes(range(256)), bytes([0xFF] * 7), b"\x00\x00\x00",
]

if __name__ == "__main__":
    for c in CASES:
        if len(c) > 16:
            continue
        print('\t{std::string("%s", %d), 0x%08Xu},' % ("".join("\\x%02x" % b for b in c), len(c), sfh(c)))
    print("fox: 0x%08X" % sfh(b"The quick brown fox jumps over the lazy dog"))
    print("bytes 0..255: 0x%08X" % sfh(bytes(range(256))))
