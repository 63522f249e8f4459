#!/usr/bin/python3
"""The peer the pattern benchmark measures against: the pipeline a user
scripts from Debian's python3-sep for the spacings of a diffraction photo.
The background is taken out, the spots extracted, their centres refined by
windowed centroids, the zero order taken as the brightest spot, and a
lattice fitted through the centres by least squares in numpy.

    sep_pattern.py PHOTO.bmp...

Prints, per photo, the spots found and the lattice's two spacings in pixels
(small angles: the spots' positions as they lie on the photo)."""

import struct
import sys

import numpy as np
import sep


def read_bitmap(path):
    """An 8-bit grey Windows bitmap (the benchmark's photos) as float32."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise ValueError(f"{path}: not a bitmap")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits != 8:
        raise ValueError(f"{path}: {bits}-bit bitmaps are not read here")
    stride = (width + 3) // 4 * 4
    rows = np.frombuffer(data, np.uint8, stride * abs(height), offset).reshape(abs(height), stride)[:, :width]
    palette = np.frombuffer(data, np.uint8, 1024, 14 + struct.unpack_from("<I", data, 14)[0]).reshape(256, 4)
    grey = palette[:, 1].astype(np.float32)  # a grey palette: any channel
    image = grey[rows]
    return np.ascontiguousarray(image[::-1]) if height > 0 else image


def lattice(x, y, flux):
    """Two spacings (pixels) of the lattice through the centres."""
    zero = int(np.argmax(flux))
    dx, dy = x - x[zero], y - y[zero]
    distance = np.hypot(dx, dy)
    order = np.argsort(distance)[1:]
    first = order[0]
    a = np.array([dx[first], dy[first]])
    # The second basis vector: the nearest spot not along the first.
    b = None
    for i in order[1:]:
        v = np.array([dx[i], dy[i]])
        if abs(a[0] * v[1] - a[1] * v[0]) > 0.5 * np.hypot(*a) * np.hypot(*v):
            b = v
            break
    if b is None:
        return float(np.hypot(*a)), float("nan")
    basis = np.array([a, b]).T
    m, n = np.rint(np.linalg.solve(basis, np.vstack([dx, dy]))).astype(int)
    design = np.column_stack([np.ones_like(m), m, n]).astype(float)
    fx, *_ = np.linalg.lstsq(design, x, rcond=None)
    fy, *_ = np.linalg.lstsq(design, y, rcond=None)
    return float(np.hypot(fx[1], fy[1])), float(np.hypot(fx[2], fy[2]))


def measure(path):
    image = read_bitmap(path)
    background = sep.Background(image)
    background.subfrom(image)
    sep.set_extract_pixstack(1_000_000)
    objects = sep.extract(image, 5.0, err=background.globalrms, minarea=5)
    radius, _ = sep.flux_radius(image, objects["x"], objects["y"], 6.0 * objects["a"], 0.5, normflux=objects["flux"])
    x, y, _ = sep.winpos(image, objects["x"], objects["y"], 2.0 / 2.35 * radius)
    s1, s2 = lattice(x, y, objects["flux"])
    print(f"{path},{len(x)},{s1:.4f},{s2:.4f}")


def main():
    if len(sys.argv) < 2:
        print("usage: sep_pattern.py PHOTO.bmp...", file=sys.stderr)
        return 2
    print("file,spots,spacing_px,spacing2_px")
    for path in sys.argv[1:]:
        measure(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
