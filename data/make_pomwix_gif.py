#!/usr/bin/env python3
"""Writes the report's banner picture pomwix.gif (468 x 60, GIF89a) to the path given:
    python3 data/make_pomwix_gif.py data/pomwix.gif

The picture is committed; this script documents how it was made: a blue bar with a light frame
and the maker's name in a 5 x 7 pixel font, scaled up.
"""
import struct
import sys

WIDTH, HEIGHT = 468, 60
PALETTE = [(0x33, 0x66, 0xCC), (0xFF, 0xFF, 0xFF), (0xD1, 0xF0, 0xFC), (0x1A, 0x33, 0x66)]
BLUE, WHITE, LIGHT, DARK = range(4)

FONT = {
    "D": ["1110 ", "1001 ", "1001 ", "1001 ", "1001 ", "1001 ", "1110 "],
    "R": ["1110 ", "1001 ", "1001 ", "1110 ", "1010 ", "1001 ", "1001 "],
    "A": ["0110 ", "1001 ", "1001 ", "1111 ", "1001 ", "1001 ", "1001 "],
    "V": ["1001 ", "1001 ", "1001 ", "1001 ", "1001 ", "0110 ", "0110 "],
    "I": ["111 ", "010 ", "010 ", "010 ", "010 ", "010 ", "111 "],
    "K": ["1001 ", "1010 ", "1100 ", "1000 ", "1100 ", "1010 ", "1001 "],
    " ": ["  ", "  ", "  ", "  ", "  ", "  ", "  "],
}


def pixels():
    img = [[BLUE] * WIDTH for _ in range(HEIGHT)]
    for x in range(WIDTH):
        for y in (2, HEIGHT - 3):
            img[y][x] = LIGHT
    for y in range(2, HEIGHT - 2):
        for x in (2, WIDTH - 3):
            img[y][x] = LIGHT
    text, scale = "DRAVIK", 5
    columns = sum(len(FONT[c][0].rstrip()) + 1 for c in text) - 1
    x0, y0 = (WIDTH - columns * scale) // 2, (HEIGHT - 7 * scale) // 2
    for c in text:
        glyph = FONT[c]
        for gy, row in enumerate(glyph):
            for gx, bit in enumerate(row.rstrip()):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            img[y0 + gy * scale + dy + 1][x0 + gx * scale + dx + 1] = DARK  # shadow
                            img[y0 + gy * scale + dy][x0 + gx * scale + dx] = WHITE
        x0 += (len(glyph[0].rstrip()) + 1) * scale
    return [p for row in img for p in row]


def lzw(data, min_code_size):
    clear, eoi = 1 << min_code_size, (1 << min_code_size) + 1
    out, bitbuf, nbits = bytearray(), 0, 0

    def emit(code, size):
        nonlocal bitbuf, nbits
        bitbuf |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bitbuf & 0xFF)
            bitbuf >>= 8
            nbits -= 8

    def reset():
        return {(i,): i for i in range(clear)}, eoi + 1, min_code_size + 1

    table, next_code, size = reset()
    emit(clear, size)
    prefix = ()
    for p in data:
        candidate = prefix + (p,)
        if candidate in table:
            prefix = candidate
            continue
        emit(table[prefix], size)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table, next_code, size = reset()
        prefix = (p,)
    if prefix:
        emit(table[prefix], size)
    emit(eoi, size)
    if nbits:
        out.append(bitbuf & 0xFF)
    return bytes(out)


def gif():
    head = b"GIF89a" + struct.pack("<HHBBB", WIDTH, HEIGHT, 0x80 | 0x01, 0, 0)  # 4-entry global palette
    head += b"".join(bytes(c) for c in PALETTE)
    image = b"," + struct.pack("<HHHHB", 0, 0, WIDTH, HEIGHT, 0)
    data = lzw(pixels(), 2)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    return head + image + bytes([2]) + blocks + b"\x00;"


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(gif())
