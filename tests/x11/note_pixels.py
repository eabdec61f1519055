"""Counts the pixels of the status line's note colour in a region of an XWD window dump
(xwd -id WINDOW): note_pixels.py DUMP X0 Y0 X1 Y1. The note is drawn in dark red
(0x80, 0x10, 0x10); antialiased edges count when close to it."""
import struct
import sys


def main():
    path, x0, y0, x1, y1 = sys.argv[1], *map(int, sys.argv[2:6])
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    ncolors = fields[19]
    if bits_per_pixel != 32:
        sys.exit("unexpected %d bits per pixel" % bits_per_pixel)
    image = data[header_size + 12 * ncolors:]
    endian = "<" if byte_order == 0 else ">"
    count = 0
    for y in range(max(0, y0), min(height, y1)):
        row = image[y * bytes_per_line:]
        for x in range(max(0, x0), min(width, x1)):
            (p,) = struct.unpack(endian + "I", row[4 * x:4 * x + 4])
            r, g, b = (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF
            if r - g > 60 and r - b > 60 and r < 200:
                count += 1
    print(count)


main()
