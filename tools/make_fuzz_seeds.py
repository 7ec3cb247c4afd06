#!/usr/bin/env python3
"""Fills fuzz/seeds/ from the public image suites in ../shared/corpora.

fuzz/seeds/pillow/ gets small GIF, WebP, JPEG and TIFF files (first frames, transparency,
frames past the screen, EXIF orientations) for the loader; fuzz/seeds/exif/ gets the EXIF
blocks of the JPEG and WebP files among them, as the EXIF reader is handed them (a JPEG's APP1
payload, a WebP's EXIF chunk). The outputs are committed, so a checkout without the corpora
still fuzzes from them; run this again only to change the choice.
"""
import pathlib
import shutil
import struct
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPORA = ROOT.parent / "shared" / "corpora"

PICTURES = [
    "gif/pillow/background_outside_palette.gif",
    "gif/pillow/transparent_dispose.gif",
    "gif/pillow/no_palette_after_rgb.gif",
    "gif/pillow/test_extents.gif",
    "gif/pillow/dispose_prev_first_frame.gif",
    "gif/pillow/first_frame_transparency.gif",
    "webp/pillow/anim_frame1.webp",
    "webp/pillow/hopper_orientation_6.webp",
    "exif/pillow/exif_gps.jpg",
    "exif/pillow/hopper_orientation_5.jpg",
    "exif/pillow/g4_orientation_5.tif",
]


def jpeg_exif(data):
    """The payload of the first APP1 segment that starts with Exif\\0\\0, or None."""
    at = 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker = data[at + 1]
        if marker in (0xD9, 0xDA):
            return None
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        payload = data[at + 4:at + 2 + length]
        if marker == 0xE1 and payload.startswith(b"Exif\0\0"):
            return payload
        at += 2 + length
    return None


def webp_exif(data):
    """The EXIF chunk of a RIFF WebP file, or None."""
    at = 12
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if kind == b"EXIF":
            return data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    return None


def main():
    if not CORPORA.is_dir():
        sys.exit(f"no corpora at {CORPORA}")
    pictures = ROOT / "fuzz" / "seeds" / "pillow"
    blocks = ROOT / "fuzz" / "seeds" / "exif"
    pictures.mkdir(parents=True, exist_ok=True)
    blocks.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(CORPORA / "gif" / "pillow" / "LICENSE", pictures / "LICENSE")
    made = ROOT / "fuzz" / "seeds" / "pictures"
    extra = [made / "exif_orientation7_big_endian.jpg", made / "exif_directory_past_the_end.jpg",
             made / "alpha_exif_orientation5.webp"]
    for source in [CORPORA / name for name in PICTURES] + extra:
        data = source.read_bytes()
        if source.parent.name == "pillow":
            shutil.copyfile(source, pictures / source.name)
        block = jpeg_exif(data) if source.suffix == ".jpg" else None
        if source.suffix == ".webp":
            block = webp_exif(data)
        if block:
            (blocks / (source.stem + ".exif")).write_bytes(block)


if __name__ == "__main__":
    main()
