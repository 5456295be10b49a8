#!/usr/bin/python3
"""Writes small files that declare large pictures into the folder given:

    bomb_exr_zip.exr   16384 x 16384 RGBA half, ZIP, every pixel 0 (a 4 GiB result)
    bomb_exr_8k.exr    8192 x 8192 of the same (a 1 GiB result)
    bomb_exr_cut.exr   the 16384 x 16384 header and offset table, no pixel data
    bomb_jpeg_cut.jpg  a 16384 x 16384 JPEG cut right after its scan header
    bomb_png_1bit.png  16384 x 16384 one-bit grey, every pixel 0 (a 1 GiB result)
    bomb_png_cut.png   the same header over the first 16 rows only
    bomb_tiff_g4.tif   16384 x 16384 CCITT G4, every pixel white (a 1 GiB result)
    bomb_tiff_cut.tif  a 16384 x 16384 RGB header whose one strip lies past the end

With --only-cut, only the four that stop early (the tests' fixtures).

The whole files are written by hand (Pillow only makes the small JPEG the cut
one starts from and the G4 TIFF), so no step needs the memory the pictures
declare."""
import io
import os
import struct
import sys
import zlib

from PIL import Image

out = sys.argv[1]
only_cut = sys.argv[2:] == ["--only-cut"]
os.makedirs(out, exist_ok=True)


def path(name):
    return os.path.join(out, name)


# ---- OpenEXR: single-part scan lines, ZIP (16 lines a chunk), half A, B, G, R.
def exr_attribute(name, kind, value):
    return name + b"\0" + kind + b"\0" + struct.pack("<i", len(value)) + value


def exr_header(width, height):
    channels = b"".join(c + b"\0" + struct.pack("<iB3xii", 1, 0, 1, 1) for c in (b"A", b"B", b"G", b"R")) + b"\0"
    window = struct.pack("<iiii", 0, 0, width - 1, height - 1)
    return (b"\x76\x2f\x31\x01" + struct.pack("<I", 2) + exr_attribute(b"channels", b"chlist", channels)
            + exr_attribute(b"compression", b"compression", b"\x03")
            + exr_attribute(b"dataWindow", b"box2i", window) + exr_attribute(b"displayWindow", b"box2i", window)
            + exr_attribute(b"lineOrder", b"lineOrder", b"\x00")
            + exr_attribute(b"pixelAspectRatio", b"float", struct.pack("<f", 1.0))
            + exr_attribute(b"screenWindowCenter", b"v2f", struct.pack("<ff", 0, 0))
            + exr_attribute(b"screenWindowWidth", b"float", struct.pack("<f", 1.0)) + b"\0")


def exr_zero_chunk(width):
    # Zero halves split into even and odd bytes stay zero; the predictor then
    # stores the first byte as is and every later difference as 128.
    raw = width * 4 * 2 * 16
    return zlib.compress(b"\0" + b"\x80" * (raw - 1), 9)


def write_exr(name, width, height, with_data=True):
    header = exr_header(width, height)
    chunks = (height + 15) // 16
    body = exr_zero_chunk(width)
    table_end = len(header) + 8 * chunks
    with open(path(name), "wb") as f:
        f.write(header)
        for i in range(chunks):
            f.write(struct.pack("<Q", table_end + i * (8 + len(body))))
        if with_data:
            for i in range(chunks):
                f.write(struct.pack("<ii", i * 16, len(body)) + body)


if not only_cut:
    write_exr("bomb_exr_zip.exr", 16384, 16384)
    write_exr("bomb_exr_8k.exr", 8192, 8192)
write_exr("bomb_exr_cut.exr", 16384, 16384, with_data=False)

# ---- JPEG: a small baseline file with its frame size made 16384 x 16384.
small = io.BytesIO()
Image.new("RGB", (16, 16), (90, 120, 150)).save(small, "JPEG", quality=90)
jpeg = bytearray(small.getvalue())
sof = jpeg.index(b"\xff\xc0")
jpeg[sof + 5:sof + 9] = struct.pack(">HH", 16384, 16384)
sos = jpeg.index(b"\xff\xda")
scan_header = struct.unpack(">H", jpeg[sos + 2:sos + 4])[0]
open(path("bomb_jpeg_cut.jpg"), "wb").write(jpeg[:sos + 2 + scan_header])


# ---- PNG: one-bit grey rows, filter 0.
def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def write_png(name, rows):
    ihdr = struct.pack(">IIBBBBB", 16384, 16384, 1, 0, 0, 0, 0)
    data = zlib.compress(b"\0" * ((16384 // 8 + 1) * rows), 9)
    with open(path(name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", data) + png_chunk(b"IEND", b""))


if not only_cut:
    write_png("bomb_png_1bit.png", 16384)
write_png("bomb_png_cut.png", 16)

# ---- TIFF
if not only_cut:
    Image.new("1", (16384, 16384), 1).save(path("bomb_tiff_g4.tif"), compression="group4")


def ifd_entry(tag, kind, count, value):
    return struct.pack("<HHII", tag, kind, count, value)


entries = [ifd_entry(256, 4, 1, 16384), ifd_entry(257, 4, 1, 16384), ifd_entry(258, 3, 1, 8),
           ifd_entry(259, 3, 1, 1), ifd_entry(262, 3, 1, 2), ifd_entry(273, 4, 1, 4096),
           ifd_entry(277, 3, 1, 3), ifd_entry(278, 4, 1, 16384), ifd_entry(279, 4, 1, 16384 * 16384 * 3)]
ifd = struct.pack("<H", len(entries)) + b"".join(entries) + struct.pack("<I", 0)
open(path("bomb_tiff_cut.tif"), "wb").write(b"II*\0" + struct.pack("<I", 8) + ifd)
