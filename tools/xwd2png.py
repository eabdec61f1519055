#!/usr/bin/env python3
"""Turns an X window dump (xwd, 24 or 32 bits per pixel, TrueColor) into a PNG file.
   xwd2png.py IN.xwd OUT.png"""
import struct
import sys
import zlib


def read_xwd(data):
    fields = struct.unpack('>25I', data[:100])
    (header_size, _version, _format, _depth, width, height, _xoff, byte_order, _unit,
     _bit_order, _pad, bpp, bytes_per_line, _visual, red, green, blue, _bits_rgb,
     _entries, ncolors) = fields[:20]
    if bpp not in (24, 32):
        raise ValueError(f'{bpp} bits per pixel: only 24 and 32 are read')
    start = header_size + 12 * ncolors
    order = '<' if byte_order == 0 else '>'
    step = bpp // 8

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [(m, shift(m)) for m in (red, green, blue)]
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        row = bytearray(b'\0')  # filter type none
        for x in range(width):
            chunk = line[x * step:(x + 1) * step]
            pixel = int.from_bytes(chunk, 'little' if order == '<' else 'big')
            row += bytes(((pixel & m) >> s) & 0xff for m, s in shifts)
        rows.append(bytes(row))
    return width, height, b''.join(rows)


def png(width, height, raw):
    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body +
                struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff))
    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], 'rb') as f:
        width, height, raw = read_xwd(f.read())
    with open(sys.argv[2], 'wb') as f:
        f.write(png(width, height, raw))


if __name__ == '__main__':
    main()
