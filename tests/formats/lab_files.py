"""The files labs bring beside camera pictures, each read by our loader
and by an independent reader, with 0 differences (float samples equal as
float32, NaN where the reference has NaN): float, signed and 32-bit TIFF
(tifffile, Pillow), separate planes (tifffile), packed 10-, 12- and 14-bit TIFF
(written and read by ImageMagick), netpbm (read by netpbm's own
pamtopnm -plain), FITS (astropy), a cube's later page, stacks in one
directory (ImageJ's and MetaMorph's planes), and files whose
names say nothing or something else, opened by their bytes.

  lab_files.py BMPDECODE
"""

import os
import shutil
import subprocess
import sys
import tempfile

WIDTH, HEIGHT = 37, 23
IMAGEMAGICK = next((p for p in ("/usr/bin/convert-im6.q16", "/usr/bin/magick", "/usr/bin/convert")
                    if os.path.exists(p)), None)
PAMTOPNM = shutil.which("pamtopnm")


def ours(np, bmpdecode, path, folder, page=None):
    """Our loader's stored values as an array (rows, columns[, 3]), the
    header's maximum (a number, or None for float samples without a stated
    level), and its pages; or None and the refusal."""
    raw = os.path.join(folder, "lab-ours.raw")
    argv = [bmpdecode, path, raw] + ([str(page)] if page is not None else [])
    run = subprocess.run(argv, capture_output=True, text=True, timeout=60)
    if run.returncode != 0 or run.stderr.strip():
        return None, run.stderr.strip() or f"ended with {run.returncode}"
    with open(raw, "rb") as f:
        width, height, channels, bits, maximum, pages = f.readline().split()
        data = f.read()
    width, height, channels, bits, pages = int(width), int(height), int(channels), int(bits), int(pages)
    kind = {8: "u1", 16: "<u2", 32: "<f4"}[bits]
    values = np.frombuffer(data, dtype=kind).reshape((height, width) if channels == 1 else (height, width, channels))
    return {"values": values, "bits": bits, "maximum": None if maximum == b"none" else float(maximum),
            "pages": pages}, None


def same(np, mine, theirs):
    """The largest difference (0 for equal NaN places), or a reason."""
    if mine.shape != theirs.shape:
        return f"shape {mine.shape}, the reference {theirs.shape}"
    a = mine.astype(np.float64)
    b = theirs.astype(np.float64)
    if not np.array_equal(np.isnan(a), np.isnan(b)):
        return "missing samples in other places"
    if not np.array_equal(np.isposinf(a), np.isposinf(b)) or not np.array_equal(np.isneginf(a), np.isneginf(b)):
        return "infinite samples in other places"
    finite = np.isfinite(a) & np.isfinite(b)
    return float(np.max(np.abs(a[finite] - b[finite]), initial=0))


def imagemagick_values(np, path, channels, bits):
    """ImageMagick's reading, from its 16-bit quanta back to `bits`."""
    raw = subprocess.run([IMAGEMAGICK, path + "[0]", "-depth", "16", "-endian", "MSB",
                          ("gray:-" if channels == 1 else "rgb:-")], capture_output=True, check=True).stdout
    quanta = np.frombuffer(raw, dtype=">u2").astype(np.float64)
    values = np.rint(quanta * ((1 << bits) - 1) / 65535).astype(np.uint16)
    return values.reshape((HEIGHT, WIDTH) if channels == 1 else (HEIGHT, WIDTH, 3))


def netpbm_values(np, path):
    """netpbm's own reading: its plain (decimal) form."""
    text = subprocess.run([PAMTOPNM, "-plain", path], capture_output=True, check=True).stdout.split()
    kind, width, height, top = text[0], int(text[1]), int(text[2]), int(text[3])
    values = np.array([int(t) for t in text[4:]], dtype=np.uint16)
    return values.reshape((height, width) if kind == b"P2" else (height, width, 3)), top


def run(bmpdecode, folder):
    try:
        import numpy as np
        import tifffile
        from astropy.io import fits
    except ImportError as missing:
        print(f"skipped the lab files: {missing.name} is not installed")
        return []
    failures = []
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    ramp = (x * 97 + y * 131).astype(np.float64)
    floats = (ramp * 0.37 - 50.125).astype(np.float32)
    floats[3, 4] = np.nan
    floats[5, 6] = np.inf
    floats[7, 8] = -np.inf
    tiny = (ramp * 1e-7).astype(np.float32)
    colour8 = np.stack([(x * 7) % 256, (y * 11) % 256, (x * y) % 256], axis=-1).astype(np.uint8)
    colour16 = np.stack([(ramp * 17 + c * 9001) % 65536 for c in range(3)], axis=-1).astype(np.uint16)

    def path(name):
        return os.path.join(folder, name)

    def tiff(name, data, **options):
        tifffile.imwrite(path(name), data, **options)
        return name

    checked = 0

    def compare(name, mine, theirs, reader, expect_top=None, expect_pages=1, tolerance=0):
        nonlocal checked
        got, refusal = mine
        if got is None:
            failures.append(f"{name}: refused by our loader: {refusal}")
            return
        difference = same(np, got["values"], theirs)
        status = "ok" if not isinstance(difference, str) and difference <= tolerance else "DIFFERS"
        print(f"{status} {name}: {got['bits']}-bit, top {got['maximum']}, {got['pages']} page(s), "
              f"largest difference {difference}, reference {reader}")
        if status != "ok":
            failures.append(f"{name}: differs from {reader}: {difference}")
        if expect_top is not None and got["maximum"] != expect_top:
            failures.append(f"{name}: saturated at {got['maximum']}, not {expect_top}")
        if got["pages"] != expect_pages:
            failures.append(f"{name}: {got['pages']} pages said, {expect_pages} written")
        checked += 1

    # TIFF samples beyond unsigned 16 bits, as tifffile writes them.
    grey_cases = [
        ("tifffile-float32.tif", floats, {}),
        ("tifffile-float32-tiny.tif", tiny, {}),
        ("tifffile-float32-tiled-zlib.tif", floats, {"tile": (16, 16), "compression": "zlib"}),
        ("tifffile-float32-strips.tif", floats, {"rowsperstrip": 5}),
        ("tifffile-float64.tif", floats.astype(np.float64) + 1e-9, {}),
        ("tifffile-int8.tif", (ramp % 256 - 128).astype(np.int8), {}),
        ("tifffile-int16.tif", (ramp * 37 - 20000).astype(np.int16), {}),
        ("tifffile-int32.tif", (ramp * 300_001 - 900_000_000).astype(np.int32), {}),
        ("tifffile-uint32.tif", (ramp * 300_001).astype(np.uint32), {}),
        ("tifffile-float32-bigtiff.tif", floats, {"bigtiff": True}),
    ]
    for name, data, options in grey_cases:
        tiff(name, data, **options)
        theirs = tifffile.imread(path(name)).astype(np.float32)  # what float32 keeps
        compare(name, ours(np, bmpdecode, path(name), folder), theirs, "tifffile")

    # Float and 32-bit signed TIFFs as Pillow writes them, read by Pillow.
    from PIL import Image
    for name, mode, data in (("pillow-float32.tif", "F", floats), ("pillow-int32.tif", "I", (ramp * 300_001 - 900_000_000))):
        picture = Image.new(mode, (WIDTH, HEIGHT))
        picture.putdata([float(v) if mode == "F" else int(v) for v in data.ravel()])
        picture.save(path(name))
        theirs = np.asarray(Image.open(path(name)), dtype=np.float64).astype(np.float32)
        compare(name, ours(np, bmpdecode, path(name), folder), theirs, "Pillow")

    # Separate planes (planar configuration 2): grey and alpha, RGB, RGBA.
    plane_cases = [
        ("tifffile-rgb8-planes.tif", np.moveaxis(colour8, -1, 0), {"photometric": "rgb"}, lambda r: np.moveaxis(r, 0, -1)),
        ("tifffile-rgb16-planes.tif", np.moveaxis(colour16, -1, 0), {"photometric": "rgb"}, lambda r: np.moveaxis(r, 0, -1)),
        ("tifffile-rgba8-planes.tif", np.concatenate([np.moveaxis(colour8, -1, 0), np.full((1, HEIGHT, WIDTH), 255, np.uint8)]),
         {"photometric": "rgb", "extrasamples": ["unassalpha"]}, lambda r: np.moveaxis(r, 0, -1)[..., :3]),
        ("tifffile-greyalpha16-planes.tif", np.stack([colour16[..., 0], colour16[..., 1]]),
         {"photometric": "minisblack", "extrasamples": ["unassalpha"]}, lambda r: r[0]),
        ("tifffile-float32-greyalpha-planes.tif", np.stack([floats, np.ones_like(floats)]),
         {"photometric": "minisblack", "extrasamples": ["unassalpha"]}, lambda r: r[0]),
    ]
    for name, data, options, kept in plane_cases:
        tiff(name, data, planarconfig="separate", **options)
        compare(name, ours(np, bmpdecode, path(name), folder), kept(tifffile.imread(path(name))), "tifffile")

    # Packed depths that are not whole bytes, as ImageMagick writes them
    # (from a 16-bit PGM of the ramp).
    if IMAGEMAGICK:
        source = path("lab-ramp16.pgm")
        with open(source, "wb") as f:
            f.write(b"P5\n%d %d\n65535\n" % (WIDTH, HEIGHT) + (ramp * 23 % 65536).astype(">u2").tobytes())
        colour_source = path("lab-colour16.ppm")
        with open(colour_source, "wb") as f:
            f.write(b"P6\n%d %d\n65535\n" % (WIDTH, HEIGHT) + colour16.astype(">u2").tobytes())
        for bits, channels, src in ((10, 1, source), (12, 1, source), (14, 1, source), (12, 3, colour_source)):
            for compression in ("None", "LZW"):
                name = f"im-{'grey' if channels == 1 else 'rgb'}{bits}-packed-{compression}.tif"
                subprocess.run([IMAGEMAGICK, src, "-depth", str(bits), "-compress", compression, path(name)], check=True)
                compare(name, ours(np, bmpdecode, path(name), folder), imagemagick_values(np, path(name), channels, bits),
                        "ImageMagick", expect_top=float((1 << bits) - 1))
    else:
        print("skipped the packed depths: ImageMagick is not installed")

    # netpbm: binary and decimal, grey and colour, 8 and 16 bits, and a
    # maximum value that is the stated top.
    pnm_cases = [
        ("grey8.pgm", b"P5", 255, 1), ("grey16.pgm", b"P5", 65535, 1), ("grey4095.pgm", b"P5", 4095, 1),
        ("grey100.pgm", b"P5", 100, 1), ("rgb8.ppm", b"P6", 255, 3), ("rgb16.ppm", b"P6", 65535, 3),
        ("rgb1023.ppm", b"P6", 1023, 3),
    ]
    for name, magic, top, channels in pnm_cases:
        data = (ramp * 29 % (top + 1)).astype(np.uint32)
        if channels == 3:
            data = np.stack([data, (data + 7) % (top + 1), (data * 3) % (top + 1)], axis=-1)
        binary = path("netpbm-" + name)
        with open(binary, "wb") as f:
            f.write(magic + b"\n# written for the test\n%d %d\n%d\n" % (WIDTH, HEIGHT, top)
                    + data.astype(">u2" if top > 255 else "u1").tobytes())
        plain = path("netpbm-plain-" + name)
        with open(plain, "wb") as f:
            f.write(subprocess.run([PAMTOPNM, "-plain", binary], capture_output=True, check=True).stdout if PAMTOPNM else b"")
        for written in ([binary, plain] if PAMTOPNM else []):
            theirs, stated = netpbm_values(np, written)
            compare(os.path.basename(written), ours(np, bmpdecode, written, folder), theirs, "netpbm (pamtopnm)",
                    expect_top=None if stated in (255, 65535) else float(stated))
    if not PAMTOPNM:
        print("skipped netpbm: netpbm's pamtopnm is not installed")

    # FITS as astropy writes it; astropy's reading, rows turned over (FITS
    # row 1 is the bottom one, shown at the bottom).
    def fits_file(name, data, header=None, scaled=None, image_hdu=False):
        if scaled is not None:
            hdu = fits.PrimaryHDU(data)
            hdu.scale(scaled[0], bzero=scaled[1], bscale=scaled[2])
        else:
            hdu = fits.PrimaryHDU(data)
        for key, value in (header or {}).items():
            hdu.header[key] = value
        hdus = fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(data)]) if image_hdu else fits.HDUList([hdu])
        hdus.writeto(path(name), overwrite=True)
        return name

    fits_cases = [
        ("astropy-uint8.fits", (ramp % 256).astype(np.uint8), {}, None, False, 255.0),
        ("astropy-uint16.fits", (ramp * 23 % 65536).astype(np.uint16), {}, None, False, 65535.0),
        ("astropy-uint16-saturate.fits", (ramp * 3 % 4000).astype(np.uint16), {"SATURATE": 3990}, None, False, 3990.0),
        ("astropy-int16.fits", (ramp * 37 - 20000).astype(np.int16), {}, None, False, None),
        ("astropy-int32.fits", (ramp * 300_001 - 900_000_000).astype(np.int32), {}, None, False, None),
        ("astropy-float32.fits", floats, {}, None, False, None),
        ("astropy-float32-saturate.fits", floats, {"SATURATE": 2000.5}, None, False, 2000.5),
        ("astropy-float64.fits", floats.astype(np.float64), {}, None, False, None),
        ("astropy-scaled.fits", (ramp * 0.25 + 3).astype(np.float64), {}, ("int16", 3.0, 0.25), False, None),
        ("astropy-image-extension.fits", floats, {}, None, True, None),
    ]
    for name, data, header, scaled, extension, top in fits_cases:
        fits_file(name, data, header, scaled, extension)
        with fits.open(path(name)) as hdus:
            hdu = next(h for h in hdus if h.data is not None)
            theirs = np.flipud(np.asarray(hdu.data, dtype=np.float64)).astype(np.float32 if top is None else np.float64)
        compare(name, ours(np, bmpdecode, path(name), folder), theirs, "astropy", expect_top=top)
    # Rows read in bands of 256 (an even width: rows packed end to end).
    tall_y, tall_x = np.mgrid[0:600, 0:40]
    tall = ((tall_x * 97 + tall_y * 131) % 65536).astype(np.uint16)
    fits_file("astropy-uint16-600-rows.fits", tall)
    compare("astropy-uint16-600-rows.fits", ours(np, bmpdecode, path("astropy-uint16-600-rows.fits"), folder),
            np.flipud(tall), "astropy", expect_top=65535.0)
    # A cube: its planes are pages.
    cube = np.stack([floats + page for page in range(3)])
    fits_file("astropy-cube.fits", cube)
    for page in range(3):
        compare(f"astropy-cube.fits page {page + 1}", ours(np, bmpdecode, path("astropy-cube.fits"), folder, page),
                np.flipud(cube[page]), "astropy", expect_pages=3)

    # A TIFF stack's later pages.
    stack = np.stack([(ramp * (page + 1)).astype(np.uint16) for page in range(5)])
    tiff("tifffile-stack.tif", stack, photometric="minisblack")
    for page in (1, 4):
        compare(f"tifffile-stack.tif page {page + 1}", ours(np, bmpdecode, path("tifffile-stack.tif"), folder, page),
                tifffile.imread(path("tifffile-stack.tif"), key=page), "tifffile", expect_pages=5)

    # Stacks kept in one directory, their planes one after another behind
    # the first: ImageJ's (as ImageJ saves a large stack, "images=5" in its
    # description; big-endian as ImageJ writes, and little) and MetaMorph's
    # (a UIC2 tag of one entry a plane). The reference is tifffile's
    # reading of the ImageJ series, and the planes written for MetaMorph's.
    for byteorder in (">", "<"):
        for kind, data in (("uint16", stack), ("float32", np.stack([floats * (page + 1) for page in range(5)]))):
            name = f"imagej-one-directory-{kind}-{'be' if byteorder == '>' else 'le'}.tif"
            tiff(name, data, imagej=True, truncate=True, byteorder=byteorder)
            if len(tifffile.TiffFile(path(name)).pages) != 1:
                failures.append(f"{name}: tifffile wrote a directory a page")
            series = tifffile.imread(path(name))
            for page in (0, 2, 4):
                compare(f"{name} page {page + 1}", ours(np, bmpdecode, path(name), folder, page),
                        series[page].astype(np.float32) if kind == "float32" else series[page], "tifffile",
                        expect_pages=5)
    uic2 = (33629, 5, 5 * 6, np.zeros(5 * 6, dtype=np.uint32).tobytes(), True)
    tiff("metamorph.stk", stack, truncate=True, metadata=None, extratags=[uic2])
    for page in (0, 3, 4):
        compare(f"metamorph.stk page {page + 1}", ours(np, bmpdecode, path("metamorph.stk"), folder, page),
                stack[page], "the planes written", expect_pages=5)

    # Names that say nothing, or something else: read by the bytes.
    renamed = [("tifffile-float32.tif", "averaged.dat"), ("tifffile-stack.tif", "stack.stk"),
               ("astropy-float32.fits", "frame.bin"), ("netpbm-grey16.pgm", "camera-output"),
               ("tifffile-int16.tif", "signed.png")]
    for original, name in renamed:
        shutil.copyfile(path(original), path(name))
        mine = ours(np, bmpdecode, path(name), folder)
        theirs = ours(np, bmpdecode, path(original), folder)
        if mine[0] is None or theirs[0] is None:
            failures.append(f"{name} (a renamed {original}): {mine[1] or theirs[1]}")
            continue
        difference = same(np, mine[0]["values"], theirs[0]["values"])
        print(f"{'ok' if difference == 0 else 'DIFFERS'} {name}: read by its bytes as {original}")
        if difference != 0:
            failures.append(f"{name}: not read as {original}: {difference}")

    # Refusals, each with its own reason.
    tiff("tifffile-complex.tif", (floats + 1j).astype(np.complex64))
    tiff("tifffile-float32-rgb.tif", np.stack([floats] * 3, axis=-1), photometric="rgb")
    tiff("tifffile-float16.tif", floats.astype(np.float16))
    with open(path("fits-no-image.fits"), "wb") as f:
        f.write(("%-80s" % "SIMPLE  =                    T").encode() + ("%-80s" % "BITPIX  =                    8").encode()
                + ("%-80s" % "NAXIS   =                    0").encode() + ("%-80s" % "END").encode().ljust(2880 - 240, b" "))
    for name, reason in (("tifffile-complex.tif", "complex numbers"),
                         ("tifffile-float32-rgb.tif", "colour samples are floating-point"),
                         ("tifffile-float16.tif", "16-bit floating-point samples"),
                         ("fits-no-image.fits", "it holds no image")):
        run = subprocess.run([bmpdecode, path(name)], capture_output=True, text=True, timeout=30)
        said = run.stderr.strip()
        print(f"refused {name}: {said}")
        if run.returncode != 1 or not said.startswith(f"Cannot read picture {path(name)}: ") or reason not in said:
            failures.append(f"{name}: {run.returncode}, {said!r}, not refused for its {reason}")
    print(f"{checked} lab files compared")
    if checked == 0:
        failures.append("no lab file was compared")
    return failures


def main():
    with tempfile.TemporaryDirectory() as folder:
        failures = run(sys.argv[1], folder)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
