#!/usr/bin/env python3
"""Writes pictures that cost time out of all proportion to their size: each named after the
way it does it. The loader must end every one quickly, converted or refused with a reason.

- a progressive JPEG whose scans hold no data, so that each of its thousands of scans goes
  over every block of the picture for a few bytes of file;
- a GIF whose interlaced first frame, far larger than its 1 x 1 screen, holds LZW codes
  that each stand for thousands of pixels;
- a GIF with a large screen and a one-pixel frame;
- a lossless WebP of 16384 x 16384 pixels of one colour in a few dozen bytes, which libwebp
  would decode whole into 1 GB of 32-bit pixels;
- a TIFF within the pixel budget whose tiles are 16 pixels wide and as tall as the picture,
  so that one row of tiles is the whole picture, all its tiles one small Deflate stream;
- TIFFs of one Deflate strip as tall as the picture (1-bit 16384 x 16384, 2-bit palette
  16384 x 16384, 8-bit grey 16000 x 16000), whose rows of 32-bit pixels are a gigabyte;
- a TIFF whose one strip is a progressive grey JPEG of 6000 x 6000 (libjpeg keeps all its
  coefficients);
- a progressive grey JPEG of 11000 x 11000 whose coefficients fit the memory limit once, and
  a lossless WebP of 8000 x 8000 whose decoding does at -W 80 but not at its own size;
- PNGs of 16384 x 16384 zeros that inflate to gigabytes: 16-bit RGBA filtered by Paeth
  (interlaced too) and unfiltered, 8-bit RGBA by Paeth (the small versions are cut after
  their header: they are refused from it).

Usage: tools/make_hostile_files.py [FOLDER] [--large]   (default tests/data/bad)
--large writes the full-size versions the benchmarks time (about a megabyte each).
"""
import struct
import sys
import zlib
from pathlib import Path


def jpeg_many_scans(side, scans):
    """A grey progressive JPEG: one DC scan, then `scans` AC scans, none holding data."""
    def segment(marker, payload):
        return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload

    one_code = bytes([1] + [0] * 15 + [0])  # one code of length 1, for symbol 0
    out = b"\xff\xd8"
    out += segment(0xDB, b"\x00" + bytes([1] * 64))
    out += segment(0xC2, struct.pack(">BHHB", 8, side, side, 1) + b"\x01\x11\x00")
    out += segment(0xC4, b"\x00" + one_code)
    out += segment(0xC4, b"\x10" + one_code)
    out += segment(0xDA, b"\x01\x01\x00" + b"\x00\x00\x00")  # DC, first scan
    for _ in range(scans):
        out += segment(0xDA, b"\x01\x01\x00" + b"\x01\x3f\x00")  # AC 1-63, first scan
    return out + b"\xff\xd9"


class Bits:
    """LSB-first bit packing, as GIF's LZW codes are stored."""
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.count = 0

    def put(self, code, width):
        self.acc |= code << self.count
        self.count += width
        while self.count >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.count -= 8

    def bytes(self):
        return bytes(self.out) + (bytes([self.acc & 0xFF]) if self.count else b"")


def lzw_zeros(pixels):
    """LZW codes (minimum code size 2) for at least `pixels` pixels of index 0, packed as
    tightly as the format allows: every code stands for one pixel more than the one before."""
    clear, end = 4, 5
    bits = Bits()
    made = 0
    while made < pixels:
        width, next_free = 3, 6
        bits.put(clear, width)
        bits.put(0, width)
        made += 1
        length = 1
        while next_free < 4094 and made < pixels:
            bits.put(next_free, width)  # the entry being made: the last string and its first
            next_free += 1
            length += 1
            made += length
            if next_free == 1 << width and width < 12:
                width += 1
    bits.put(end, width)
    data = bits.bytes()
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255]
                      for i in range(0, len(data), 255))
    return b"\x02" + blocks + b"\x00"


def gif(screen, frame, interlaced, lzw):
    palette = b"\x00\x00\x00\xff\xff\xff\x80\x80\x80\x40\x40\x40"
    out = b"GIF89a" + struct.pack("<HHBBB", screen[0], screen[1], 0x81, 0, 0) + palette
    out += b"\x2c" + struct.pack("<HHHHB", 0, 0, frame[0], frame[1], 0x40 if interlaced else 0)
    return out + lzw + b"\x3b"


def webp_lossless_one_colour(side):
    """A lossless WebP whose five Huffman codes each hold one symbol: every pixel costs no
    bits at all, so the whole picture fits in its header."""
    bits = Bits()
    bits.put(0x2F, 8)             # the lossless signature
    bits.put(side - 1, 14)        # width less one
    bits.put(side - 1, 14)        # height less one
    bits.put(0, 1)                # no alpha in use
    bits.put(0, 3)                # version 0
    bits.put(0, 1)                # no transform
    bits.put(0, 1)                # no colour cache
    bits.put(0, 1)                # no meta Huffman codes
    # Green, red, blue, alpha, distance: each a simple code of one symbol.
    for symbol in (0, 0, 0, 255, 0):
        bits.put(1, 1)            # simple code
        bits.put(0, 1)            # one symbol
        if symbol < 2:
            bits.put(0, 1)        # a one-bit symbol
            bits.put(symbol, 1)
        else:
            bits.put(1, 1)        # an eight-bit symbol
            bits.put(symbol, 8)
    data = bits.bytes()
    chunk = b"VP8L" + struct.pack("<I", len(data)) + data + (b"\x00" if len(data) % 2 else b"")
    return b"RIFF" + struct.pack("<I", 4 + len(chunk)) + b"WEBP" + chunk


def tiff_tall_tiles(side):
    """A grey side x side TIFF in tiles of 16 x side pixels, every tile the same zeros."""
    tile_width = 16
    tiles = side // tile_width
    data = zlib.compress(bytes(tile_width * side), 9)
    entries = [
        (256, 3, 1, side),        # ImageWidth
        (257, 3, 1, side),        # ImageLength
        (258, 3, 1, 8),           # BitsPerSample
        (259, 3, 1, 8),           # Compression: Deflate
        (262, 3, 1, 1),           # PhotometricInterpretation: black is zero
        (277, 3, 1, 1),           # SamplesPerPixel
        (322, 3, 1, tile_width),  # TileWidth
        (323, 3, 1, side),        # TileLength
        (324, 4, tiles, None),    # TileOffsets: the array after the directory
        (325, 4, tiles, None),    # TileByteCounts: the array after that
    ]
    directory = 8 + 2 + 12 * len(entries) + 4
    offsets_at = directory
    counts_at = offsets_at + 4 * tiles
    data_at = counts_at + 4 * tiles
    out = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 324:
            value = offsets_at
        elif tag == 325:
            value = counts_at
        packed = struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, count) + packed
    out += b"\x00\x00\x00\x00"
    out += struct.pack(f"<{tiles}I", *([data_at] * tiles))
    out += struct.pack(f"<{tiles}I", *([len(data)] * tiles))
    return out + data


def tiff_planes_in_one_strip(side):
    """An RGB side x side TIFF with each sample in a plane of its own, every plane one strip
    as tall as the picture: a strip of each plane and the rows it fills, held at once."""
    data = zlib.compress(bytes(64), 9)
    entries = [
        (256, 3, 1, side),        # ImageWidth
        (257, 3, 1, side),        # ImageLength
        (258, 3, 1, 8),           # BitsPerSample (one value stands for all three)
        (259, 3, 1, 8),           # Compression: Deflate
        (262, 3, 1, 2),           # PhotometricInterpretation: RGB
        (273, 4, 3, None),        # StripOffsets: the array after the directory
        (277, 3, 1, 3),           # SamplesPerPixel
        (278, 4, 1, side),        # RowsPerStrip
        (279, 4, 3, None),        # StripByteCounts: the array after that
        (284, 3, 1, 2),           # PlanarConfiguration: separate planes
    ]
    directory = 8 + 2 + 12 * len(entries) + 4
    offsets_at = directory
    counts_at = offsets_at + 4 * 3
    data_at = counts_at + 4 * 3
    out = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 273:
            value = offsets_at
        elif tag == 279:
            value = counts_at
        packed = struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, count) + packed
    out += b"\x00\x00\x00\x00"
    out += struct.pack("<3I", data_at, data_at, data_at)
    out += struct.pack("<3I", len(data), len(data), len(data))
    return out + data


def webp_canvas_one_pixel_frame(side):
    """An animated WebP whose side x side canvas holds a first frame of one pixel: the rest of
    the canvas is transparent."""
    def chunk(kind, payload):
        return kind + struct.pack("<I", len(payload)) + payload + (b"\x00" if len(payload) % 2 else b"")

    def u24(value):
        return struct.pack("<I", value)[:3]

    lossless = webp_lossless_one_colour(1)[12:]  # the VP8L chunk of a one-pixel picture
    frame = u24(0) + u24(0) + u24(0) + u24(0) + u24(100) + b"\x00" + lossless
    body = b"WEBP" + chunk(b"VP8X", b"\x12\x00\x00\x00" + u24(side - 1) + u24(side - 1))
    body += chunk(b"ANIM", b"\x00\x00\x00\x00\x00\x00") + chunk(b"ANMF", frame)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def tiff_strip(width, height, entries, data):
    """A little-endian TIFF of one strip holding `data`, with the given extra entries."""
    entries = sorted(entries + [
        (256, 4, 1, width),       # ImageWidth
        (257, 4, 1, height),      # ImageLength
        (273, 4, 1, None),        # StripOffsets: the data after the directory
        (278, 4, 1, height),      # RowsPerStrip: one strip
        (279, 4, 1, len(data)),   # StripByteCounts
    ])
    extra = b""
    directory = 8 + 2 + 12 * len(entries) + 4
    out = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 320:            # ColorMap: 3 x count values after the directory
            packed = struct.pack("<I", directory)
            extra = struct.pack(f"<{count}H", *value)
        elif tag == 273:
            packed = None
        else:
            packed = struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, count) + (packed or b"\0\0\0\0")
    out += b"\x00\x00\x00\x00" + extra
    data_at = len(out)
    # StripOffsets is the entry written with zeros: find it and put the offset in.
    at = 8 + 2 + 12 * [e[0] for e in entries].index(273) + 8
    out = out[:at] + struct.pack("<I", data_at) + out[at + 4:]
    return out + data


def deflate_zeros(size):
    """`size` zero bytes, Deflate-compressed as TIFF stores them (zlib), without holding them."""
    comp = zlib.compressobj(9)
    chunk = bytes(1 << 20)
    parts = []
    while size > 0:
        parts.append(comp.compress(chunk[:min(size, len(chunk))]))
        size -= min(size, len(chunk))
    return b"".join(parts) + comp.flush()


def tiff_one_deflate_strip(width, height, bits, palette):
    """A picture of one Deflate strip of zeros: grey (black is zero), or a palette."""
    row = (width * bits + 7) // 8
    entries = [(258, 3, 1, bits), (259, 3, 1, 8), (262, 3, 1, 3 if palette else 1),
               (277, 3, 1, 1)]
    if palette:
        entries.append((320, 3, 3 << bits, [0] * (3 << bits)))
    return tiff_strip(width, height, entries, deflate_zeros(row * height))


def tiff_progressive_jpeg_strip(side):
    """A grey picture whose one strip is a progressive JPEG of two scans."""
    entries = [(258, 3, 1, 8), (259, 3, 1, 7), (262, 3, 1, 1), (277, 3, 1, 1)]
    return tiff_strip(side, side, entries, jpeg_many_scans(side, 1))


def png_zeros(side, colour_type, depth, row_filter, interlaced, whole):
    """A PNG of zeros, every row with the given filter; cut after its header unless whole."""
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour_type]

    def chunk(kind, payload):
        return (struct.pack(">I", len(payload)) + kind + payload +
                struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", side, side, depth, colour_type, 0, 0, 1 if interlaced else 0)
    head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
    if not whole:
        return head + chunk(b"IDAT", zlib.compress(bytes([row_filter]) + bytes(64), 9))
    comp = zlib.compressobj(9)
    parts = []
    # The seven passes of an interlaced picture (start row, start column, row step, column
    # step), or one pass of every row.
    passes = [(0, 0, 8, 8), (0, 4, 8, 8), (4, 0, 8, 4), (0, 2, 4, 4), (2, 0, 4, 2), (0, 1, 2, 2),
              (1, 0, 2, 1)] if interlaced else [(0, 0, 1, 1)]
    for top, left, row_step, column_step in passes:
        columns = (side - left + column_step - 1) // column_step
        rows = (side - top + row_step - 1) // row_step
        row = bytes([row_filter]) + bytes((columns * channels * depth + 7) // 8)
        for _ in range(rows):
            parts.append(comp.compress(row))
    return head + chunk(b"IDAT", b"".join(parts) + comp.flush()) + chunk(b"IEND", b"")


def files(large):
    pixels = 1_800_000_000 if large else 180_000_000
    found = {
        "jpeg-progressive-empty-scans.jpg":
            jpeg_many_scans(16384 if large else 4096, 5000 if large else 1100),
        "gif-interlaced-frame-outside-1x1-screen.gif":
            gif((1, 1), (60000, 60000), True, lzw_zeros(pixels)),
        "gif-16384-screen-one-pixel-frame.gif":
            gif((16384, 16384), (1, 1), False, lzw_zeros(1)),
        "webp-lossless-16384-one-colour.webp": webp_lossless_one_colour(16384),
        "tiff-16384-tiles-as-tall-as-the-picture.tif": tiff_tall_tiles(16384),
        "tiff-16384-planes-in-one-strip.tif": tiff_planes_in_one_strip(16384),
        "webp-16384-canvas-one-pixel-frame.webp": webp_canvas_one_pixel_frame(16384),
        "gif-14948x4096-screen-one-pixel-frame.gif":
            gif((14948, 4096), (1, 1), False, lzw_zeros(1)),
        "tiff-1bit-16384-one-strip.tif": tiff_one_deflate_strip(16384, 16384, 1, False),
        "tiff-jpeg-progressive-6000-grey.tif": tiff_progressive_jpeg_strip(6000),
        "png-16384-rgba16-paeth-zeros.png": png_zeros(16384, 6, 16, 4, False, large),
    }
    if large:
        found.update({
            "tiff-2bit-palette-16384-one-strip.tif":
                tiff_one_deflate_strip(16384, 16384, 2, True),
            "tiff-8bit-grey-16000-one-strip.tif": tiff_one_deflate_strip(16000, 16000, 8, False),
            "png-16384-rgba16-paeth-zeros-interlaced.png": png_zeros(16384, 6, 16, 4, True, True),
            "png-16384-rgba16-unfiltered-zeros.png": png_zeros(16384, 6, 16, 0, False, True),
            "png-16384-rgba8-paeth-zeros.png": png_zeros(16384, 6, 8, 4, False, True),
            # Within the memory limit: one set of coefficients (242 MB), never two.
            "jpeg-progressive-11000-grey.jpg": jpeg_many_scans(11000, 1),
            "webp-lossless-8000-one-colour.webp": webp_lossless_one_colour(8000),
        })
    return found


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if a != "--large"]
    folder = Path(args[0] if args else "tests/data/bad")
    folder.mkdir(parents=True, exist_ok=True)
    for name, content in files("--large" in sys.argv).items():
        (folder / name).write_bytes(content)
        print(f"{name}: {len(content)} bytes")
