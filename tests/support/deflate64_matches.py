"""Deflate64 for the tests, apart from ZORV's own inflate.

`deflate64_matches.py ZIP` reads the Deflate64 entries (method 9) of a zip,
local header after local header, decodes each with the decoder here and prints,
per entry, its name, whether its CRC-32 holds, and its longest match distance
and length: "name crc-ok distance length". A fixture is thus checked to hold
what it is meant to (distances past 32 KiB, lengths past 258), not assumed to.

`deflate64_matches.py --made NAME ZIP` writes the bytes that entry NAME's data
decodes to before it ends or fails.

`deflate64_matches.py --craft RAW OUT` writes a raw Deflate64 stream with what
7-Zip never writes (lengths past 258: 7-Zip stops at 257) beside distances of
codes 30 and 31, and OUT, the bytes it decodes to here."""
import struct
import sys
import zlib

LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59,
               67, 83, 99, 115, 131, 163, 195, 227, 3]
LENGTH_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [16]
DISTANCE_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513,
                 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577,
                 32769, 49153]
DISTANCE_EXTRA = [0, 0, 0, 0] + [n // 2 for n in range(2, 30)]


class Bits:
    def __init__(self, data):
        self.data, self.at, self.value, self.count = data, 0, 0, 0

    def take(self, n):
        while self.count < n:
            self.value |= self.data[self.at] << self.count
            self.at += 1
            self.count += 8
        v = self.value & ((1 << n) - 1)
        self.value >>= n
        self.count -= n
        return v

    def align(self):
        self.value >>= self.count & 7
        self.count -= self.count & 7


def code(lengths):
    """Canonical code: a dict (length, code) -> symbol."""
    count = [0] * 16
    for n in lengths:
        count[n] += 1
    count[0] = 0
    table, next_code, c = {}, {}, 0
    for n in range(1, 16):
        c = (c + count[n - 1]) << 1
        next_code[n] = c
    for s, n in enumerate(lengths):
        if n:
            table[(n, next_code[n])] = s
            next_code[n] += 1
    return table


def symbol(bits, table):
    c = 0
    for n in range(1, 16):
        c = c << 1 | bits.take(1)
        if (n, c) in table:
            return table[(n, c)]
    raise ValueError("no code")


def inflate64(data, out=None):
    bits = Bits(data)
    out = bytearray() if out is None else out
    longest_distance = longest_length = 0
    while True:
        last, kind = bits.take(1), bits.take(2)
        if kind == 0:
            bits.align()
            n = bits.take(16)
            bits.take(16)
            for _ in range(n):
                out.append(bits.take(8))
        else:
            if kind == 1:
                lit = code([8] * 144 + [9] * 112 + [7] * 24 + [8] * 8)
                dist = code([5] * 32)
            else:
                nlit, ndist, nlen = bits.take(5) + 257, bits.take(5) + 1, bits.take(4) + 4
                order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]
                cl = [0] * 19
                for i in range(nlen):
                    cl[order[i]] = bits.take(3)
                clt, lengths = code(cl), []
                while len(lengths) < nlit + ndist:
                    s = symbol(bits, clt)
                    if s < 16:
                        lengths.append(s)
                    elif s == 16:
                        lengths += [lengths[-1]] * (3 + bits.take(2))
                    elif s == 17:
                        lengths += [0] * (3 + bits.take(3))
                    else:
                        lengths += [0] * (11 + bits.take(7))
                lit, dist = code(lengths[:nlit]), code(lengths[nlit:])
            while True:
                s = symbol(bits, lit)
                if s < 256:
                    out.append(s)
                    continue
                if s == 256:
                    break
                s -= 257
                length = LENGTH_BASE[s] + bits.take(LENGTH_EXTRA[s])
                d = symbol(bits, dist)
                distance = DISTANCE_BASE[d] + bits.take(DISTANCE_EXTRA[d])
                longest_distance = max(longest_distance, distance)
                longest_length = max(longest_length, length)
                for _ in range(length):
                    out.append(out[-distance])
        if last:
            return bytes(out), longest_distance, longest_length


class BitWriter:
    def __init__(self):
        self.out, self.value, self.count = bytearray(), 0, 0

    def put(self, value, n):
        self.value |= value << self.count
        self.count += n
        while self.count >= 8:
            self.out.append(self.value & 255)
            self.value >>= 8
            self.count -= 8

    def code(self, value, n):
        """A Huffman code: its first bit first."""
        self.put(int(format(value, '0%db' % n)[::-1], 2), n)

    def bytes(self):
        return bytes(self.out) + (bytes([self.value]) if self.count else b'')


def fixed_literal(w, s):
    if s < 144:
        w.code(0x30 + s, 8)
    elif s < 256:
        w.code(0x190 + s - 144, 9)
    elif s < 280:
        w.code(s - 256, 7)
    else:
        w.code(0xC0 + s - 280, 8)


def craft(raw_path, out_path):
    import random
    random.seed(64)
    w = BitWriter()
    w.put(1, 1)  # the last block
    w.put(1, 2)  # fixed codes

    def literals(n):
        for _ in range(n):
            fixed_literal(w, random.randrange(256))

    def match(length, distance):
        if length > 258 or length == 3 + 65535:
            fixed_literal(w, 285)
            w.put(length - 3, 16)
        else:
            s = max(i for i in range(28) if LENGTH_BASE[i] <= length)
            fixed_literal(w, 257 + s)
            w.put(length - LENGTH_BASE[s], LENGTH_EXTRA[s])
        d = max(i for i in range(32) if DISTANCE_BASE[i] <= distance)
        w.code(d, 5)
        w.put(distance - DISTANCE_BASE[d], DISTANCE_EXTRA[d])

    literals(300)
    match(65538, 1)       # the longest length, a run of one byte
    literals(40000)
    match(65538, 65536)   # the longest length at the farthest distance (code 31)
    match(300, 33000)     # code 285's 16 extra bits; distance code 30
    match(258, 50000)     # code 284 at its end; distance code 31
    literals(100)
    match(1000, 40000)
    fixed_literal(w, 256)
    raw = w.bytes()
    out, distance, length = inflate64(raw)
    open(raw_path, 'wb').write(raw)
    open(out_path, 'wb').write(out)


def main():
    if sys.argv[1] == '--craft':
        craft(sys.argv[2], sys.argv[3])
        return
    prefix_of = sys.argv[2] if sys.argv[1] == '--made' else None
    zip_bytes = open(sys.argv[-1 if prefix_of is None else 3], 'rb').read()
    at = 0
    while zip_bytes[at:at + 4] == b'PK\x03\x04':
        (flags, method, crc, packed, size, name_length,
         extra_length) = struct.unpack('<2xHH4xIIIHH', zip_bytes[at + 4:at + 30])
        name = zip_bytes[at + 30:at + 30 + name_length].decode()
        start = at + 30 + name_length + extra_length
        if flags & 8:
            raise SystemExit("data descriptors are not read here")
        if method == 9 and name == prefix_of:
            # What the data decodes to before it ends or fails.
            made = bytearray()
            try:
                inflate64(zip_bytes[start:start + packed], made)
            except (IndexError, KeyError):
                pass
            sys.stdout.buffer.write(bytes(made))
        elif method == 9 and prefix_of is None:
            out, distance, length = inflate64(zip_bytes[start:start + packed])
            ok = zlib.crc32(out) == crc and len(out) == size
            print(name, 'crc-ok' if ok else 'crc-bad', distance, length)
        at = start + packed


main()
