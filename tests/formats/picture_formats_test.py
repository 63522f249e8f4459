#!/usr/bin/python3
"""PNG, JPEG and TIFF pictures written by the common programs Debian
packages (Pillow, libtiff's tiffcp and tiffcrop, ImageMagick, GraphicsMagick,
ffmpeg),
in every depth and compression each offers, read by our loader (through
bmpdecode's stored values) and by an independent reader: Pillow, or
ImageMagick for 16-bit colour, which Pillow reduces to 8 bits. Every stored
value must be equal (JPEG: within one level). Damaged and unsupported files
must be refused with a message that names the file. Writers that are not
installed are skipped and said so.

  picture_formats_test.py BMPDECODE
"""

import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageOps

WIDTH, HEIGHT = 37, 23
IMAGEMAGICK = next((p for p in ("/usr/bin/convert-im6.q16", "/usr/bin/magick", "/usr/bin/convert")
                    if os.path.exists(p)), None)
GRAPHICSMAGICK = shutil.which("gm")
FFMPEG = shutil.which("ffmpeg")
TIFFCP = shutil.which("tiffcp")
TIFFCROP = shutil.which("tiffcrop")


def pnm16(path, channels, value):
    """A 16-bit PGM or PPM; value(x, y, c) gives each sample."""
    with open(path, "wb") as out:
        out.write(b"%s\n%d %d\n65535\n" % (b"P5" if channels == 1 else b"P6", WIDTH, HEIGHT))
        for y in range(HEIGHT):
            for x in range(WIDTH):
                for c in range(channels):
                    out.write(value(x, y, c).to_bytes(2, "big"))


def make_sources(folder):
    grey12 = lambda x, y, c: (x * 97 + y * 131) % 4096            # 12 bits of data in 16
    grey16 = lambda x, y, c: (x * 1777 + y * 2903) % 65536
    colour16 = lambda x, y, c: (x * 1777 + y * 2903 + c * 9001) % 65536
    paths = {}
    for name, channels, value in (("grey12", 1, grey12), ("grey16", 1, grey16), ("rgb16", 3, colour16)):
        paths[name] = os.path.join(folder, name + (".pgm" if channels == 1 else ".ppm"))
        pnm16(paths[name], channels, value)
    rgba = Image.new("RGBA", (WIDTH, HEIGHT))
    for y in range(HEIGHT):
        for x in range(WIDTH):
            rgba.putpixel((x, y), ((x * 7) % 256, (y * 11) % 256, (x * y) % 256, 255 if y < 12 else 100))
    eight = {"rgba": rgba, "rgb": rgba.convert("RGB"), "grey": rgba.convert("L"),
             "pal": rgba.convert("RGB").quantize(200), "bilevel": rgba.convert("L").point(lambda v: 255 if v > 90 else 0).convert("1"),
             "greyalpha": rgba.convert("LA")}
    for name, picture in eight.items():
        paths[name] = os.path.join(folder, name + ".png")
        picture.save(paths[name])
    g16 = Image.open(paths["grey16"])
    paths["grey16.png"] = os.path.join(folder, "grey16src.png")
    g16.save(paths["grey16.png"])
    return paths


def pillow(mode=None, **options):
    def write(src, out):
        picture = Image.open(src)
        if mode is not None:
            picture = picture.convert(mode)
        picture.save(out, **options)
    return write


def command(*argv):
    def write(src, out):
        folder = os.path.dirname(out)
        subprocess.run([a.replace("{src}", src).replace("{out}", out).replace("{folder}", folder) for a in argv], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return write


def turned_exif():
    """EXIF data saying the picture is to be turned a quarter clockwise."""
    exif = Image.Exif()
    exif[0x0112] = 6
    return exif.tobytes()


def cases():
    """(file name, writer name, source, write function, tool needed)."""
    c = []
    for source in ("rgb", "rgba", "grey", "pal", "bilevel", "greyalpha"):
        c.append((f"pillow-{source}.png", "Pillow", source, pillow(), None))
    for source in ("rgb", "rgba", "grey", "pal", "bilevel"):
        for compression in ("raw", "tiff_lzw", "tiff_adobe_deflate", "packbits"):
            c.append((f"pillow-{source}-{compression}.tif", "Pillow", source, pillow(compression=compression), None))
    c.append(("pillow-grey16.png", "Pillow", "grey16.png", pillow(), None))
    # Pillow opens a 16-bit PNG as 32-bit integers; saved as such they are
    # refused (signed samples), so the picture is made 16-bit again.
    for compression in ("raw", "tiff_lzw", "tiff_adobe_deflate"):
        c.append((f"pillow-grey16-{compression}.tif", "Pillow", "grey16.png", pillow("I;16", compression=compression), None))
    for source in ("rgb", "grey"):
        c.append((f"pillow-{source}.jpg", "Pillow", source, pillow(quality=92), None))
    c.append(("pillow-rgb-turned.jpg", "Pillow", "rgb", pillow(quality=92, exif=turned_exif()), None))
    c.append(("pillow-rgb-progressive.jpg", "Pillow", "rgb", pillow(quality=85, progressive=True), None))
    for source in ("grey12", "grey16", "rgb16"):
        for compression in ("None", "LZW", "Zip", "RLE"):
            c.append((f"im-{source}-{compression}.tif", "ImageMagick", source,
                      command(IMAGEMAGICK or "", "{src}", "-depth", "16", "-compress", compression, "{out}"), IMAGEMAGICK))
        c.append((f"im-{source}.png", "ImageMagick", source, command(IMAGEMAGICK or "", "{src}", "-depth", "16", "{out}"), IMAGEMAGICK))
        c.append((f"im-{source}-tiled.tif", "ImageMagick", source,
                  command(IMAGEMAGICK or "", "{src}", "-depth", "16", "-define", "tiff:tile-geometry=16x16", "{out}"), IMAGEMAGICK))
        c.append((f"gm-{source}.tif", "GraphicsMagick", source,
                  command(GRAPHICSMAGICK or "", "convert", "{src}", "-depth", "16", "{out}"), GRAPHICSMAGICK))
        c.append((f"gm-{source}.png", "GraphicsMagick", source,
                  command(GRAPHICSMAGICK or "", "convert", "{src}", "-depth", "16", "{out}"), GRAPHICSMAGICK))
    for compression in ("None", "LZW", "Zip", "RLE"):
        c.append((f"gm-grey12-{compression}.tif", "GraphicsMagick", "grey12",
                  command(GRAPHICSMAGICK or "", "convert", "{src}", "-depth", "16", "-compress", compression, "{out}"),
                  GRAPHICSMAGICK))
    for compression in ("Group4", "Fax"):
        c.append((f"im-bilevel-{compression}.tif", "ImageMagick", "bilevel",
                  command(IMAGEMAGICK or "", "{src}", "-monochrome", "-compress", compression, "{out}"), IMAGEMAGICK))
    for source in ("rgb", "grey"):
        c.append((f"im-{source}-jpeg-in.tif", "ImageMagick", source,
                  command(IMAGEMAGICK or "", "{src}", "-compress", "JPEG", "-quality", "92", "{out}"), IMAGEMAGICK))
        c.append((f"pillow-{source}-jpeg-in.tif", "Pillow", source, pillow(compression="jpeg"), None))
    # libtiff writes colour JPEG data as YCbCr, subsampled; the picture's
    # odd size leaves partial blocks, strips and tiles at its edges.
    for tiled in ((), ("-t", "-w", "16", "-l", "16")):
        c.append((f"tiffcp-rgb-jpeg-in{'-tiled' if tiled else ''}.tif", "tiffcp", "pillow-rgb-raw.tif",
                  command(TIFFCP or "", "-c", "jpeg", *tiled, "{src}", "{out}"), TIFFCP))
    for algorithm in ("raw", "packbits", "lzw", "deflate"):
        c.append((f"ffmpeg-grey16-{algorithm}.tif", "ffmpeg", "grey16",
                  command(FFMPEG or "", "-loglevel", "error", "-y", "-i", "{src}", "-pix_fmt", "gray16le",
                          "-compression_algo", algorithm, "{out}"), FFMPEG))
    for grey in ("2", "4"):
        c.append((f"im-grey-{grey}bit.png", "ImageMagick", "grey",
                  command(IMAGEMAGICK or "", "{src}", "-depth", grey, "{out}"), IMAGEMAGICK))
    for source, pix in (("grey16", "gray16le"), ("rgb16", "rgb48le"), ("rgb", "rgb24"), ("grey", "gray")):
        for ext in ("tif", "png"):
            c.append((f"ffmpeg-{source}-{pix}.{ext}", "ffmpeg", source,
                      command(FFMPEG or "", "-loglevel", "error", "-y", "-i", "{src}", "-pix_fmt", pix, "{out}"), FFMPEG))
    for compression in ("none", "lzw", "zip", "packbits"):
        for tiled in ((), ("-t", "-w", "16", "-l", "16")):
            name = f"tiffcp-grey16-{compression}{'-tiled' if tiled else ''}.tif"
            c.append((name, "tiffcp", "pillow-grey16-raw.tif", command(TIFFCP or "", "-c", compression, *tiled, "{src}", "{out}"), TIFFCP))
    for compression in ("lzw", "zip", "packbits"):
        c.append((f"tiffcrop-grey16-{compression}.tif", "tiffcrop", "pillow-grey16-raw.tif",
                  command(TIFFCROP or "", "-c", compression, "{src}", "{out}"), TIFFCROP))
    c.append(("tiffcrop-rgb-tiled.tif", "tiffcrop", "pillow-rgb-raw.tif",
              command(TIFFCROP or "", "-c", "zip", "-t", "-w", "16", "-l", "16", "{src}", "{out}"), TIFFCROP))
    c.append(("tiffcp-rgb-lzw-tiled.tif", "tiffcp", "pillow-rgb-raw.tif",
              command(TIFFCP or "", "-c", "lzw", "-t", "-w", "16", "-l", "16", "{src}", "{out}"), TIFFCP))
    c.append(("tiffcp-multipage.tif", "tiffcp", "pillow-grey16-raw.tif",
              command(TIFFCP or "", "{src}", "{folder}/pillow-rgb-raw.tif", "{out}"), TIFFCP))
    return c


def ours(bmpdecode, path, folder):
    """The stored values our loader reads, and its message: a refusal's, or
    what it printed on standard error about a file it read (nothing is
    printed then)."""
    raw = os.path.join(folder, "ours.raw")
    run = subprocess.run([bmpdecode, path, raw], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        return None, run.stderr.strip()
    with open(raw, "rb") as f:
        header = f.readline().split()
        width, height, channels, bits, maximum, pages = map(int, header)
        data = f.read()
    size = 2 if bits == 16 else 1
    values = [int.from_bytes(data[i:i + size], "little") for i in range(0, len(data), size)]
    return {"size": (width, height), "channels": channels, "bits": bits, "maximum": maximum, "pages": pages,
            "values": values}, run.stderr.strip()


def reference(path, bits, channels):
    """The stored values as an independent reader gives them, and its name."""
    if bits == 16 and channels == 3:
        raw = subprocess.run([IMAGEMAGICK, path + "[0]", "-depth", "16", "-endian", "MSB", "rgb:-"],
                             capture_output=True, check=True).stdout
        return [int.from_bytes(raw[i:i + 2], "big") for i in range(0, len(raw), 2)], "ImageMagick"
    picture = Image.open(path)
    if path.endswith(".jpg"):
        picture = ImageOps.exif_transpose(picture)
    if channels == 1:
        if picture.mode == "1":
            picture = picture.convert("L")
        return list(picture.getdata()), "Pillow"
    picture = picture.convert("RGB")
    return [v for pixel in picture.getdata() for v in pixel], "Pillow"


def refusals(bmpdecode, folder, paths):
    """Damaged and unsupported files are refused, naming the file."""
    failures = []
    whole = {name: open(os.path.join(folder, name), "rb").read()
             for name in ("pillow-rgb.jpg", "pillow-grey16.png", "pillow-grey16-raw.tif") if os.path.exists(os.path.join(folder, name))}
    for name, data in whole.items():
        with open(os.path.join(folder, "cut-" + name), "wb") as f:
            f.write(data[:len(data) * 2 // 3])
    with open(os.path.join(folder, "garbage.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + os.urandom(200))
    for name in ["garbage.png"] + ["cut-" + n for n in whole]:
        run = subprocess.run([bmpdecode, os.path.join(folder, name)], capture_output=True, text=True)
        message = run.stderr.strip().splitlines()[-1] if run.stderr.strip() else ""
        print(f"refused {name}: {message}")
        if run.returncode != 1 or name not in message or not message.startswith("Cannot read picture"):
            failures.append(f"{name}: not refused as expected ({run.returncode}, {message!r})")
    return failures


def tiff16(path, width, height, tiled=False, offsets_count=None, counts_count=None, patch=None):
    """An uncompressed 16-bit grey TIFF, in strips of a row or tiles of
    16 x 16; the offsets and byte counts may be cut to a few, or changed."""
    import struct
    across, down = (width + 15) // 16, (height + 15) // 16
    sizes = [16 * 16 * 2] * (across * down) if tiled else [width * 2] * height
    offsets = [8 + sum(sizes[:i]) for i in range(len(sizes))]
    counts = list(sizes)
    if patch:
        patch(offsets, counts)
    offsets = offsets[:offsets_count]
    counts = counts[:counts_count]
    arrays = struct.pack(f"<{len(offsets)}I", *offsets) + struct.pack(f"<{len(counts)}I", *counts)
    arrays_at = 8 + sum(sizes)

    def array(tag, values, at):
        return (tag, 4, len(values), values[0] if len(values) == 1 else at)
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 16), (259, 3, 1, 1), (262, 3, 1, 1), (277, 3, 1, 1)]
    if tiled:
        entries += [(322, 3, 1, 16), (323, 3, 1, 16), array(324, offsets, arrays_at),
                    array(325, counts, arrays_at + 4 * len(offsets))]
    else:
        entries += [array(273, offsets, arrays_at), (278, 4, 1, 1), array(279, counts, arrays_at + 4 * len(offsets))]
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in sorted(entries):
        ifd += struct.pack("<HHII", tag, kind, count, value) if kind == 4 else struct.pack("<HHIHH", tag, kind, count, value, 0)
    with open(path, "wb") as f:
        f.write(b"II*\x00" + struct.pack("<I", arrays_at + len(arrays)) + bytes(sum(sizes)) + arrays + ifd + bytes(4))


def jpeg_bytes(picture, **options):
    import io
    out = io.BytesIO()
    picture.save(out, "JPEG", **options)
    return bytearray(out.getvalue())


def damaged_files(bmpdecode, folder):
    """Damage that the libraries read past (libjpeg makes up the pixels
    and only warns; libtiff reads the header or garbage where a damaged
    directory lacks a strip's place) is refused, in our words, the message
    the only line on standard error; a sound file with a harmless oddity
    is read without a word."""
    failures = []
    photo = Image.new("RGB", (64, 48))
    photo.putdata([((x * 7) % 256, (y * 11) % 256, (x * y) % 256) for y in range(48) for x in range(64)])
    sound = jpeg_bytes(photo, quality=92)
    scan = sound.rindex(b"\xff\xda")
    middle = (scan + len(sound)) // 2
    # A picture of 8 x 8 whose frame header then claims 65500 x 65500 (a
    # 4 GB picture from 335 bytes, decoded for minutes as grey).
    claims = jpeg_bytes(Image.new("L", (8, 8)), quality=50)
    frame = claims.index(b"\xff\xc0")
    claims[frame + 5:frame + 9] = (65500).to_bytes(2, "big") * 2
    # An unknown JFIF revision: libjpeg warns, the pixels are sound.
    revised = bytearray(sound)
    revised[revised.index(b"JFIF\0") + 5] = 2

    def outside(offsets, counts):
        offsets[2] = 1 << 20
    cases = [
        ("bad-huffman-code.jpg", sound[:middle] + b"\xff\x00" * 8 + sound[middle + 16:],
         "the file is damaged (its compressed pixels hold an invalid code)"),
        ("stray-marker.jpg", sound[:middle] + b"\xff\xd4" + sound[middle + 2:],
         "the file is damaged (its compressed pixels end early or are broken off)"),
        ("claims-65500x65500.jpg", claims,
         f"the file is damaged (it claims 65500 x 65500 pixels, more than its {len(claims)} bytes can hold)"),
        ("jfif-2.jpg", revised, None),
        ("strip-offsets-cut.tif", lambda path: tiff16(path, 8, 8, offsets_count=4),
         "the file is damaged or cut short (it does not say where strip 5 of 8 lies)"),
        ("strip-counts-cut.tif", lambda path: tiff16(path, 8, 8, counts_count=4),
         "the file is damaged or cut short (it does not say where strip 5 of 8 lies)"),
        ("strip-outside.tif", lambda path: tiff16(path, 8, 8, patch=outside),
         "the file is damaged or cut short (strip 3 of 8 lies beyond the end of the file)"),
        ("tile-offsets-cut.tif", lambda path: tiff16(path, 40, 40, tiled=True, offsets_count=5),
         "the file is damaged or cut short (it does not say where tile 6 of 9 lies)"),
        ("tiles-cut.tif", lambda path: tiff16(path, 40, 40, tiled=True, offsets_count=2, counts_count=2),
         "the file is damaged or cut short (it does not say where tile 3 of 9 lies)"),
    ]
    for name, content, reason in cases:
        path = os.path.join(folder, name)
        if callable(content):
            content(path)
        else:
            with open(path, "wb") as f:
                f.write(content)
        try:
            run = subprocess.run([bmpdecode, path], capture_output=True, text=True, timeout=30)
        except subprocess.TimeoutExpired:
            failures.append(f"{name}: not refused within 30 s")
            continue
        said = run.stderr.strip()
        print(f"{name}: {said or 'read'}")
        if reason is None:
            if run.returncode != 0 or said:
                failures.append(f"{name}: a sound file, but {run.returncode}, {said!r}")
        elif run.returncode != 1 or said != f"Cannot read picture {path}: {reason}.":
            failures.append(f"{name}: {run.returncode}, {said!r}, not the reason {reason!r}")
    return failures


def chunk_claims(bmpdecode, folder):
    """A PNG whose text chunk claims 1.7 GB (found by the fuzzer: libpng
    allocated the claim before reading it) is refused at once, in little
    memory."""
    import base64
    failures = []
    path = os.path.join(folder, "text-claims-1.7GB.png")
    with open(path, "wb") as f:
        f.write(base64.b64decode(
            "iVBORw0KGgoAAAANSUhEUgAAABAAAAAMEAAAAAAeHL4eAAAABGdBTUEAALGPC/xhBQAAACBjSFJNAAB6JgAAgIQAAPoAAACA6AAAdTAA"
            "AOpgAAA6mAAAF3CculM8AAAAAmJLR0T//xSrMc0AAAAHdGNpZmllZLN+fk4AAHRpZmYAD3RFWHR0aWZmOmVuZGlhbgBsc2JVtxdDAAAA"
            "HXRFWHR0KGlmZjpwaG90b21ldHJpYwBtaW4taXMtYmxhY2s6v7oyAAAAFnRFWHR0aWZmOnJvd3MtcGVyLXN0cmlwADEyr3hD6QAAAABJ"
            "RU5ErkJggg=="))
    child = subprocess.Popen([bmpdecode, path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    message = child.stderr.read().decode().strip()
    child.stderr.close()
    resident_mb = usage.ru_maxrss / 1024
    print(f"refused {os.path.basename(path)} in {resident_mb:.0f} MB: {message}")
    if os.waitstatus_to_exitcode(status) != 1 or not message.startswith("Cannot read picture") or resident_mb > 500:
        failures.append(f"a text chunk claiming 1.7 GB: {status}, {resident_mb:.0f} MB, {message!r}")
    return failures


def stated_tops(bmpdecode, folder):
    """The top a TIFF states (MaxSampleValue) is the saturation level,
    unless a sample lies above it; then the format's top holds."""
    from PIL import TiffImagePlugin
    failures = []
    picture = Image.new("I;16", (WIDTH, HEIGHT))
    picture.putdata([(x * 97 + y * 131) % 4096 for y in range(HEIGHT) for x in range(WIDTH)])
    for stated, expected in ((4095, 4095), (1000, 65535)):
        path = os.path.join(folder, f"stated-{stated}.tif")
        tags = TiffImagePlugin.ImageFileDirectory_v2()
        tags[281] = (stated,)
        tags.tagtype[281] = 3  # SHORT: the type libtiff reads the tag as
        picture.save(path, tiffinfo=tags)
        mine, message = ours(bmpdecode, path, folder)
        top = mine["maximum"] if mine else message
        print(f"stated top {stated}: saturated at {top}")
        if top != expected:
            failures.append(f"stated top {stated}: saturated at {top}, not {expected}")
    failures += found_tops(bmpdecode, folder)
    return failures


def found_tops(bmpdecode, folder):
    """Where the file states no top, the largest level is the saturation
    level if it is the top of b bits scaled up to 16 (65520 for 12) and a
    patch of at least 9 touching pixels holds it; else 65535."""
    failures = []

    def picture(top, patch):
        """12-bit-like data scaled up, below `top`, and `patch` pixels at
        it: a clipped spot (a 3-pixel-wide run) or scattered ones."""
        levels = [min(top - 16, (x * 97 + y * 131) % 4096 * 16) for y in range(HEIGHT) for x in range(WIDTH)]
        spot = [(10 + i % 3, 8 + i // 3) for i in range(patch)] if patch >= 0 else [(2 * i, 3) for i in range(-patch)]
        for x, y in spot:
            levels[y * WIDTH + x] = top
        result = Image.new("I;16", (WIDTH, HEIGHT))
        result.putdata(levels)
        return result
    cases = [  # (name, top level, pixels at it: a patch, or scattered when negative, saturated at)
        ("12-bit top, 9 touching", 65520, 9, 65520),
        ("12-bit top, 8 touching", 65520, 8, 65535),
        ("12-bit top, 15 apart", 65520, -15, 65535),
        ("10-bit top, 12 touching", 65472, 12, 65472),
        ("8-bit top, 9 touching", 65280, 9, 65280),
        ("no scaled top, 30 touching", 65000, 30, 65535),
    ]
    for name, top, patch, expected in cases:
        for ext in ("tif", "png"):
            path = os.path.join(folder, f"found-{top}-{patch}.{ext}")
            picture(top, patch).save(path)
            mine, message = ours(bmpdecode, path, folder)
            said = mine["maximum"] if mine else message
            print(f"{name} ({ext}): saturated at {said}")
            if said != expected:
                failures.append(f"{name} ({ext}): saturated at {said}, not {expected}")
    return failures


def claimed_tiff(path, width, height):
    """A TIFF whose header claims a 16-bit grey picture of the given size
    over a few bytes of data."""
    import struct
    entries = [(256, 4, width), (257, 4, height), (258, 3, 16), (259, 3, 1), (262, 3, 1),
               (273, 4, 8 + 2 + 12 * 9 + 4), (277, 3, 1), (278, 4, height), (279, 4, 64)]
    ifd = struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        ifd += struct.pack("<HHII", tag, kind, 1, value) if kind == 4 else struct.pack("<HHIHH", tag, kind, 1, value, 0)
    with open(path, "wb") as f:
        f.write(b"II*\x00" + struct.pack("<I", 8) + ifd + struct.pack("<I", 0) + bytes(64))


def memory_bound(bmpdecode, folder):
    """Under an address-space limit, a picture whose pixels (and display
    copy) do not fit is refused as too large before anything is allocated;
    one that fits opens."""
    import resource
    failures = []
    limit = 600 << 20

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    small = os.path.join(folder, "pillow-grey16-raw.tif")
    if subprocess.run([bmpdecode, small], capture_output=True, preexec_fn=limited).returncode != 0:
        print("skipped the memory bound: the loader does not start under the limit (a sanitizer build)")
        return failures
    large = os.path.join(folder, "claims-20000x20000.tif")
    claimed_tiff(large, 20000, 20000)
    run = subprocess.run([bmpdecode, large], capture_output=True, text=True, preexec_fn=limited)
    message = run.stderr.strip()
    print(f"under {limit >> 20} MB of address space: {message}")
    if run.returncode != 1 or "too large" not in message or "20000 x 20000" not in message:
        failures.append(f"a 20000 x 20000 claim under the limit: {run.returncode}, {message!r}")
    return failures


def mutations(bmpdecode, folder, names, per_file=40):
    """Damaged copies of each file (bytes changed, cut, or inserted, from a
    fixed seed) through the real loader: each is read or refused with a
    message naming it; none may crash the loader or hang it."""
    import random
    chance = random.Random(20261217)
    failures = []
    runs = 0
    refused = 0
    for name in names:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            continue
        data = bytearray(open(path, "rb").read())
        for i in range(per_file):
            damaged = bytearray(data)
            kind = i % 3
            if kind == 0:
                for _ in range(chance.randint(1, 8)):
                    damaged[chance.randrange(len(damaged))] = chance.randrange(256)
            elif kind == 1:
                damaged = damaged[:chance.randrange(8, len(damaged))]
            else:
                at = chance.randrange(len(damaged))
                damaged[at:at] = bytes(chance.randrange(256) for _ in range(chance.randint(1, 16)))
            out = os.path.join(folder, "mutated-" + name)
            with open(out, "wb") as f:
                f.write(damaged)
            try:
                run = subprocess.run([bmpdecode, out], capture_output=True, text=True, timeout=30)
            except subprocess.TimeoutExpired:
                failures.append(f"mutation {i} of {name}: the loader hung")
                continue
            runs += 1
            if run.returncode == 1:
                refused += 1
                if "mutated-" + name not in run.stderr and "too large" not in run.stderr:
                    failures.append(f"mutation {i} of {name}: refused without naming the file: {run.stderr.strip()!r}")
            elif run.returncode != 0:
                failures.append(f"mutation {i} of {name}: the loader ended with {run.returncode}: {run.stderr.strip()[-300:]}")
    print(f"{runs} damaged files read by the loader, {refused} refused, {runs - refused} read")
    return failures


def main():
    bmpdecode = sys.argv[1]
    failures = []
    checked = 0
    with tempfile.TemporaryDirectory() as folder:
        paths = make_sources(folder)
        for name, writer, source, write, tool in cases():
            if tool is not None and not tool:
                print(f"skipped {name}: {writer} is not installed")
                continue
            src = paths.get(source) or os.path.join(folder, source)
            out = os.path.join(folder, name)
            try:
                write(src, out)
            except (subprocess.CalledProcessError, OSError, ValueError) as error:
                print(f"skipped {name}: the writer refused ({error})")
                continue
            mine, message = ours(bmpdecode, out, folder)
            if mine is None:
                failures.append(f"{name}: refused by our loader: {message}")
                continue
            if message:
                failures.append(f"{name}: read, but printed {message!r}")
            theirs, reader = reference(out, mine["bits"], mine["channels"])
            tolerance = 1 if name.endswith(".jpg") or "jpeg-in" in name else 0
            pages = 2 if "multipage" in name else 1
            if mine["pages"] != pages:
                failures.append(f"{name}: {mine['pages']} pages said, {pages} written")
            if name.endswith("-turned.jpg") and mine["size"] != (HEIGHT, WIDTH):
                failures.append(f"{name}: not turned as its EXIF orientation says ({mine['size']})")
            if len(theirs) != len(mine["values"]):
                failures.append(f"{name}: {len(mine['values'])} samples, {reader} gives {len(theirs)}")
                continue
            worst = max((abs(a - b) for a, b in zip(mine["values"], theirs)), default=0)
            status = "ok" if worst <= tolerance else "DIFFERS"
            print(f"{status} {name}: {mine['bits']}-bit, {mine['channels']} channel(s), largest difference {worst}, "
                  f"reference {reader}")
            if worst > tolerance:
                failures.append(f"{name}: differs from {reader} by up to {worst}")
            checked += 1
        failures += refusals(bmpdecode, folder, paths)
        failures += damaged_files(bmpdecode, folder)
        failures += stated_tops(bmpdecode, folder)
        failures += chunk_claims(bmpdecode, folder)
        failures += memory_bound(bmpdecode, folder)
        failures += mutations(bmpdecode, folder, [
            "pillow-grey16.png", "pillow-pal.png", "pillow-rgba.png", "pillow-rgb.jpg", "pillow-rgb-progressive.jpg",
            "pillow-rgb-turned.jpg", "pillow-grey16-raw.tif", "pillow-grey16-tiff_lzw.tif", "pillow-pal-packbits.tif",
            "im-rgb16-Zip.tif", "tiffcp-grey16-zip-tiled.tif", "tiffcp-multipage.tif", "im-grey12.png"])
    print(f"{checked} files compared")
    if checked == 0:
        failures.append("no file was compared")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
