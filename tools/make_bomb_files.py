#!/usr/bin/env python3
"""Writes the tiny hostile pictures of tests/data/bad/: files of a few dozen to a few hundred
bytes whose headers declare 32767 x 32767 pixels (4 GiB of raster once decoded), each named
after the way it asks for the memory. The loader must refuse every one from its header.

Usage: tools/make_bomb_files.py [FOLDER]   (default tests/data/bad)
"""
import struct
import sys
import zlib
from pathlib import Path

SIDE = 32767


def jpeg(progressive):
    """A grey JPEG with one-code Huffman tables: every block is 'DC 0, end of block', two bits.
    Only a few blocks of data follow; libjpeg would make up the rest of the picture."""
    def segment(marker, payload):
        return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload

    one_code = bytes([1] + [0] * 15 + [0])  # one code of length 1, for symbol 0
    out = b"\xff\xd8"
    out += segment(0xDB, b"\x00" + bytes([1] * 64))  # quantisation table 0, all ones
    sof = 0xC2 if progressive else 0xC0
    out += segment(sof, struct.pack(">BHHB", 8, SIDE, SIDE, 1) + b"\x01\x11\x00")
    out += segment(0xC4, b"\x00" + one_code)  # DC table 0
    out += segment(0xC4, b"\x10" + one_code)  # AC table 0
    # Baseline: every coefficient; progressive: a first scan of the DC coefficients only.
    spectrum = b"\x00\x00\x00" if progressive else b"\x00\x3f\x00"
    out += segment(0xDA, b"\x01\x01\x00" + spectrum)
    out += bytes(32)
    return out + b"\xff\xd9"


def png_cut():
    """An RGB PNG whose image data stops after a few compressed rows."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = zlib.compress(bytes(3 * SIDE + 1) * 4, 9)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIDE, SIDE, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", rows[:40]))


def tiff_deflate():
    """A grey TIFF in one Deflate strip that holds a few compressed rows."""
    data = zlib.compress(bytes(SIDE * 4), 9)
    entries = [
        (256, 3, 1, SIDE),   # ImageWidth
        (257, 3, 1, SIDE),   # ImageLength
        (258, 3, 1, 8),      # BitsPerSample
        (259, 3, 1, 8),      # Compression: Deflate
        (262, 3, 1, 1),      # PhotometricInterpretation: black is zero
        (273, 4, 1, 0),      # StripOffsets, filled in below
        (277, 3, 1, 1),      # SamplesPerPixel
        (278, 3, 1, SIDE),   # RowsPerStrip
        (279, 4, 1, len(data)),  # StripByteCounts
    ]
    offset = 8 + 2 + 12 * len(entries) + 4
    out = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 273:
            value = offset
        packed = struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, count) + packed
    return out + b"\x00\x00\x00\x00" + data


def bmp_rle8():
    """An RLE8 bitmap whose data ends the picture after one run."""
    data = b"\x10\x01\x00\x00\x00\x01"
    offset = 14 + 40 + 2 * 4
    header = struct.pack("<2sIII", b"BM", offset + len(data), 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, SIDE, SIDE, 1, 8, 1, len(data), 0, 0, 2, 0)
    return header + info + b"\x00\x00\x00\x00\xff\xff\xff\x00" + data


def targa_rle():
    """A run-length Targa with one packet of 128 pixels."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, SIDE, SIDE, 24, 0x20)
    return header + b"\xff\x40\x80\xc0"


FILES = {
    "jpeg-baseline-32767x32767.jpg": jpeg(False),
    "jpeg-progressive-32767x32767.jpg": jpeg(True),
    "png-cut-32767x32767.png": png_cut(),
    "tiff-deflate-32767x32767.tif": tiff_deflate(),
    "bmp-rle8-32767x32767.bmp": bmp_rle8(),
    "targa-rle-32767x32767.tga": targa_rle(),
}

if __name__ == "__main__":
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else "tests/data/bad")
    folder.mkdir(parents=True, exist_ok=True)
    for name, content in FILES.items():
        (folder / name).write_bytes(content)
        print(f"{name}: {len(content)} bytes")
