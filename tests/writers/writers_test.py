#!/usr/bin/python3
"""Bitmaps written by the common programs Debian packages, from one small
source picture, in every depth, compression and header version each offers.
Each file is read by our loader (through bmpdecode) and by a reference
decoder: Pillow, or ImageMagick where Pillow refuses the file. Our picture
must equal the reference's, or be refused only where the references refuse
it too. Writers that are not installed are skipped and said so.

  writers_test.py BMPDECODE QT_BMP_WRITER
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image

WIDTH, HEIGHT = 37, 23  # odd sizes: rows need padding at every depth

# ImageMagick's own names, before the plain `convert` (which may be
# another program's wrapper of the same name).
IMAGEMAGICK = next((p for p in ("/usr/bin/convert-im6.q16", "/usr/bin/magick", "/usr/bin/convert")
                    if os.path.exists(p)), None)


def make_sources(folder):
    """The source pictures: colour with flat areas (so that RLE has runs),
    with varying alpha, and reduced to 256, 16 and 2 colours and grey."""
    rgba = Image.new("RGBA", (WIDTH, HEIGHT))
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if x < 12:  # flat bands
                colour = (200, 30, 30) if y < 11 else (20, 160, 60)
            else:
                colour = ((x * 7) % 256, (y * 11) % 256, (x * y) % 256)
            alpha = 255 if y < 8 else (128 if y < 16 else 0)
            rgba.putpixel((x, y), colour + (alpha,))
    sources = {
        "rgba": rgba,
        "rgb": rgba.convert("RGB"),
        "pal256": rgba.convert("RGB").quantize(256),
        "pal16": rgba.convert("RGB").quantize(16),
        "bilevel": rgba.convert("L").point(lambda v: 255 if v > 100 else 0).convert("1"),
        "grey": rgba.convert("L"),
    }
    paths = {}
    for name, picture in sources.items():
        paths[name] = os.path.join(folder, name + ".png")
        picture.save(paths[name])
        ppm = os.path.join(folder, name + (".pgm" if picture.mode in ("L", "1") else ".ppm"))
        picture.convert("L" if picture.mode in ("L", "1") else "RGB").save(ppm)
        paths[name + ".pnm"] = ppm
    return paths


def im(*options):
    return lambda src, out: [IMAGEMAGICK, src, *options, out]


def gm(*options):
    return lambda src, out: ["gm", "convert", src, *options, out]


def im_prefixed(prefix, *options):
    return lambda src, out: [IMAGEMAGICK, src, *options, prefix + ":" + out]


def gm_prefixed(prefix, *options):
    return lambda src, out: ["gm", "convert", src, *options, prefix + ":" + out]


def netpbm(*options):
    return lambda src, out: ["sh", "-c", 'ppmtobmp "$@"', "ppmtobmp", *options]


def ffmpeg(pix_fmt):
    return lambda src, out: ["ffmpeg", "-loglevel", "error", "-y", "-i", src, "-pix_fmt", pix_fmt, out]


# (writer, option, source, command or Pillow mode, bits a colour channel
# keeps, and optionally bits the alpha channel keeps and a reference decoder
# to prefer, with the reason). Channels narrower than 8 bits are widened by
# scaling here and by shifting in ImageMagick (15 of 15 is 255 or 240), so
# the readings may differ by up to one step of the narrow channel.
CASES = [
    ("ImageMagick", "BMP3 24-bit", "rgb", im_prefixed("BMP3", "-type", "TrueColor"), 8),
    ("ImageMagick", "BMP3 8-bit palette", "pal256", im_prefixed("BMP3", "-type", "Palette", "-compress", "None"), 8),
    ("ImageMagick", "BMP3 8-bit RLE", "pal256", im_prefixed("BMP3", "-type", "Palette", "-compress", "RLE"), 8),
    ("ImageMagick", "BMP3 4-bit palette", "pal16", im_prefixed("BMP3", "-type", "Palette", "-colors", "16"), 8),
    ("ImageMagick", "BMP3 1-bit", "bilevel", im_prefixed("BMP3", "-type", "Bilevel"), 8),
    ("ImageMagick", "BMP3 grey RLE", "grey", im_prefixed("BMP3", "-type", "Grayscale"), 8),
    ("ImageMagick", "BMP3 grey", "grey", im_prefixed("BMP3", "-type", "Grayscale", "-compress", "None"), 8),
    ("ImageMagick", "BMP2 (OS/2) 24-bit", "rgb", im_prefixed("BMP2", "-type", "TrueColor"), 8),
    ("ImageMagick", "BMP2 (OS/2) 8-bit", "pal256", im_prefixed("BMP2", "-type", "Palette"), 8),
    ("ImageMagick", "BMP (v5) 24-bit", "rgb", im_prefixed("BMP", "-type", "TrueColor"), 8),
    ("ImageMagick", "BMP (v5) 32-bit alpha", "rgba", im_prefixed("BMP", "-type", "TrueColorAlpha"), 8),
    ("ImageMagick", "BMP (v5) 8-bit", "pal256", im_prefixed("BMP", "-type", "Palette", "-compress", "None"), 8),
    ("ImageMagick", "BMP (v5) 8-bit RLE", "pal256", im_prefixed("BMP", "-type", "Palette", "-compress", "RLE"), 8),
    ("ImageMagick", "RGB565", "rgb", im_prefixed("BMP", "-define", "bmp:subtype=RGB565"), 5),
    ("ImageMagick", "RGB555", "rgb", im_prefixed("BMP", "-define", "bmp:subtype=RGB555"), 5),
    ("ImageMagick", "ARGB4444", "rgba", im_prefixed("BMP", "-define", "bmp:subtype=ARGB4444"), 4, 4),
    ("ImageMagick", "ARGB1555", "rgba", im_prefixed("BMP", "-define", "bmp:subtype=ARGB1555"), 5, 1,
     "ImageMagick", "Pillow reads 16-bit bit-field pictures without their alpha mask"),
    ("GraphicsMagick", "BMP3 24-bit", "rgb", gm_prefixed("BMP3", "-type", "TrueColor"), 8),
    ("GraphicsMagick", "BMP3 8-bit palette", "pal256", gm_prefixed("BMP3", "-type", "Palette", "-compress", "None"), 8),
    ("GraphicsMagick", "BMP3 8-bit RLE", "pal256", gm_prefixed("BMP3", "-type", "Palette", "-compress", "RLE"), 8),
    ("GraphicsMagick", "BMP3 1-bit", "bilevel", gm_prefixed("BMP3", "-type", "Bilevel"), 8),
    ("GraphicsMagick", "BMP2 (OS/2) 8-bit", "pal256", gm_prefixed("BMP2", "-type", "Palette"), 8),
    ("GraphicsMagick", "BMP (v4) 24-bit", "rgb", gm_prefixed("BMP", "-type", "TrueColor"), 8),
    ("GraphicsMagick", "BMP (v4) 32-bit alpha", "rgba", gm_prefixed("BMP", "-type", "TrueColorMatte"), 8),
    ("GraphicsMagick", "BMP (v4) 8-bit RLE", "pal256", gm_prefixed("BMP", "-type", "Palette", "-compress", "RLE"), 8),
    ("netpbm ppmtobmp", "-windows -bpp 24", "rgb.pnm", netpbm("-windows", "-bpp", "24"), 8),
    ("netpbm ppmtobmp", "-windows -bpp 8", "pal256.pnm", netpbm("-windows", "-bpp", "8"), 8),
    ("netpbm ppmtobmp", "-windows -bpp 4", "pal16.pnm", netpbm("-windows", "-bpp", "4"), 8),
    ("netpbm ppmtobmp", "-windows -bpp 1", "bilevel.pnm", netpbm("-windows", "-bpp", "1"), 8),
    ("netpbm ppmtobmp", "-os2 -bpp 24", "rgb.pnm", netpbm("-os2", "-bpp", "24"), 8),
    ("netpbm ppmtobmp", "-os2 -bpp 8", "pal256.pnm", netpbm("-os2", "-bpp", "8"), 8),
    ("netpbm ppmtobmp", "-os2 -bpp 1", "bilevel.pnm", netpbm("-os2", "-bpp", "1"), 8),
    ("ffmpeg", "bgr24", "rgb", ffmpeg("bgr24"), 8),
    ("ffmpeg", "bgra", "rgba", ffmpeg("bgra"), 8),
    ("ffmpeg", "rgb565le", "rgb", ffmpeg("rgb565le"), 5),
    ("ffmpeg", "rgb555le", "rgb", ffmpeg("rgb555le"), 5),
    ("ffmpeg", "rgb444le", "rgb", ffmpeg("rgb444le"), 4),
    ("ffmpeg", "pal8", "rgb", ffmpeg("pal8"), 8),
    ("ffmpeg", "rgb8", "rgb", ffmpeg("rgb8"), 8),
    ("ffmpeg", "bgr4_byte", "rgb", ffmpeg("bgr4_byte"), 8),
    ("ffmpeg", "gray", "grey", ffmpeg("gray"), 8),
    ("ffmpeg", "monob", "bilevel", ffmpeg("monob"), 8),
    ("Pillow", "mode 1", "bilevel", "1", 8),
    ("Pillow", "mode L", "grey", "L", 8),
    ("Pillow", "mode P", "pal256", "P", 8),
    ("Pillow", "mode RGB", "rgb", "RGB", 8),
    ("Pillow", "mode RGBA", "rgba", "RGBA", 8),
    ("Qt", "RGB32", "rgb", "rgb32", 8),
    ("Qt", "ARGB32", "rgba", "argb32", 8),
    ("Qt", "Indexed8", "pal256", "indexed8", 8),
    ("Qt", "Mono", "bilevel", "mono", 8),
]

WRITER_PROGRAMS = {"ImageMagick": IMAGEMAGICK, "GraphicsMagick": shutil.which("gm"),
                   "netpbm ppmtobmp": shutil.which("ppmtobmp"), "ffmpeg": shutil.which("ffmpeg"),
                   "Pillow": "Pillow", "Qt": "Qt"}


def write(writer, recipe, source, out, qt_writer):
    if writer == "Pillow":
        Image.open(source).convert(recipe).save(out, "BMP")
        return True
    if writer == "Qt":
        return subprocess.run([qt_writer, recipe, source, out]).returncode == 0
    command = recipe(source, out)
    if writer == "netpbm ppmtobmp":
        with open(source, "rb") as src, open(out, "wb") as dst:
            return subprocess.run(command + [source], stdin=src, stdout=dst, stderr=subprocess.PIPE).returncode == 0
    return subprocess.run(command, stderr=subprocess.PIPE).returncode == 0


def reference(path, folder, prefer=None):
    """The reference reading as RGBA pixels and who read it, or None."""
    if prefer != "ImageMagick":
        try:
            with Image.open(path) as picture:
                return list(picture.convert("RGBA").getdata()), "Pillow"
        except Exception:
            pass
    if IMAGEMAGICK is None:
        return None
    png = os.path.join(folder, "reference.png")
    if subprocess.run([IMAGEMAGICK, path, "PNG32:" + png], stderr=subprocess.PIPE).returncode != 0:
        return None
    with Image.open(png) as picture:
        return list(picture.convert("RGBA").getdata()), "ImageMagick"


def ours(bmpdecode, path, folder):
    """Our loader's picture as RGBA pixels, or None and its message."""
    png = os.path.join(folder, "ours.png")
    if os.path.exists(png):
        os.remove(png)
    run = subprocess.run([bmpdecode, path, png], capture_output=True, text=True, timeout=30)
    if run.returncode == 1 and not os.path.exists(png):
        return None, run.stderr.strip()
    if run.returncode != 0:
        raise RuntimeError("bmpdecode failed on " + path + ": " + run.stderr)
    with Image.open(png) as picture:
        return list(picture.convert("RGBA").getdata()), ""


def step(bits):
    return 0 if bits >= 8 else 256 >> bits


def compare(mine, theirs, bits, alpha_bits):
    """None when the pictures agree, else what differs."""
    if len(mine) != len(theirs):
        return "sizes differ"
    # An alpha channel that is zero everywhere means an opaque picture.
    if all(p[3] == 0 for p in theirs):
        theirs = [p[:3] + (255,) for p in theirs]
    allowed = step(bits)
    for i, (a, b) in enumerate(zip(mine, theirs)):
        if abs(a[3] - b[3]) > step(alpha_bits):
            return f"alpha at {i % WIDTH},{i // WIDTH}: ours {a[3]}, reference {b[3]}"
        if a[3] == 0:
            continue  # the colour of a fully transparent pixel is never seen
        if any(abs(a[c] - b[c]) > allowed for c in range(3)):
            return f"pixel {i % WIDTH},{i // WIDTH}: ours {a[:3]}, reference {b[:3]}"
    return None


def main():
    bmpdecode, qt_writer = sys.argv[1], sys.argv[2]
    failures = []
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        sources = make_sources(folder)
        for writer, option, source, recipe, bits, *extra in CASES:
            alpha_bits = extra[0] if extra else 8
            prefer, why = (extra[1], extra[2]) if len(extra) > 1 else (None, "")
            label = f"{writer}, {option}"
            if WRITER_PROGRAMS.get(writer) is None:
                rows.append((label, "skipped: writer not installed"))
                continue
            out = os.path.join(folder, "written.bmp")
            if os.path.exists(out):
                os.remove(out)
            if not write(writer, recipe, sources[source], out, qt_writer) or not os.path.exists(out):
                failures.append(f"{label}: the writer failed")
                continue
            mine, refusal = ours(bmpdecode, out, folder)
            ref = reference(out, folder, prefer)
            if ref is None:
                verdict = "both refuse" if mine is None else "only the references refuse it"
            elif mine is None:
                verdict = f"FAIL: we refuse it ({refusal}), {ref[1]} reads it"
                failures.append(f"{label}: {verdict}")
            else:
                difference = compare(mine, ref[0], bits, alpha_bits)
                verdict = f"same as {ref[1]}" if difference is None else f"FAIL: {difference} ({ref[1]})"
                if why:
                    verdict += f" (not Pillow: {why})"
                if difference is not None:
                    failures.append(f"{label}: {difference}")
            with open(out, "rb") as f:
                head = f.read(54)
            header = struct.unpack_from("<I", head, 14)[0]
            bpp = struct.unpack_from("<H", head, 24 if header == 12 else 28)[0]
            compression = 0 if header < 20 else struct.unpack_from("<I", head, 30)[0]
            rows.append((f"{label} [header {header}, {bpp} bits, compression {compression}]", verdict))
    for label, verdict in rows:
        print(f"{label}: {verdict}")
    if failures:
        print("\n" + "\n".join(failures), file=sys.stderr)
        return 1
    print(f"\nall {sum(1 for _, v in rows if not v.startswith('skipped'))} written files agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
