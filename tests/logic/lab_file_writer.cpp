/*
 * Writes synthetic test images through libtiff: a one-channel 32-bit float TIFF, and an
 * uncompressed 16-bit raw mosaic in DNG form. Each image is filled row by row from the caller's
 * per-pixel function. Both writers hold the handle in a unique_ptr with Closer, so every early
 * return still closes the file. In both writers, all tags are set before the first scanline, and
 * rows go out in order from y = 0. For a mosaic with exposure or ISO, the steps run in order: the
 * main directory is written with a placeholder EXIF pointer, a custom EXIF directory is written,
 * directory 0 is reopened, its pointer is set, and it is rewritten.
 */
#include "lab_file_writer.h"

#include <tiffio.h>

#include <memory>
#include <vector>

namespace synthetic {

namespace {

struct Closer {
    // Deleter for the unique_ptr; TIFFClose also flushes the pending directory, which is how
    // WriteFloatTiff's only directory reaches the file.
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

} // namespace

bool WriteFloatTiff(const std::string& path, int width, int height, const std::function<float(int, int)>& level,
                    int rowsPerStrip)
{
    std::unique_ptr<TIFF, Closer> tiff(TIFFOpen(path.c_str(), "w"));
    if (!tiff)
        return false;
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    // One buffer of width floats, reused for every row, matching 32 bits times one sample per
    // pixel.
    std::vector<float> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            row[std::size_t(x)] = level(x, y);
        // TIFFWriteScanline returns 1 on success; any other value stops the write, and the handle
        // is still closed, leaving a partial file behind.
        if (TIFFWriteScanline(t, row.data(), std::uint32_t(y), 0) != 1)
            return false;
    }
    return true;
}

bool WriteDng(const std::string& path, const DngMosaic& m)
{
    std::unique_ptr<TIFF, Closer> tiff(TIFFOpen(path.c_str(), "w"));
    if (!tiff)
        return false;
    TIFF* t = tiff.get();
    static const std::uint8_t version[4] = {1, 4, 0, 0};
    static const std::uint8_t backward[4] = {1, 1, 0, 0};
    static const std::uint16_t repeat[2] = {2, 2};
    static const std::uint8_t rggb[4] = {0, 1, 1, 2};
    // sRGB's matrix, so that a reader has one (the levels never use it).
    static const float xyzToCamera[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f, 0.0415f, 0.0557f, -0.2040f, 1.0570f};
    // The black levels become floats because BLACKLEVEL takes a count and a float array: four
    // values, one per site of the 2x2 repeat set just before it.
    const float black[4] = {float(m.black[0]), float(m.black[1]), float(m.black[2]), float(m.black[3])};
    // WHITELEVEL is passed as a count of one and a pointer, so the 16-bit level is widened into a
    // 32-bit variable first.
    const std::uint32_t white = m.white;
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, m.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, m.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
    TIFFSetField(t, TIFFTAG_MAKE, "Veltrascope");
    TIFFSetField(t, TIFFTAG_MODEL, "Test mosaic");
    TIFFSetField(t, TIFFTAG_DNGVERSION, version);
    TIFFSetField(t, TIFFTAG_DNGBACKWARDVERSION, backward);
    TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Veltrascope Test mosaic");
    TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
    TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, rggb);
    TIFFSetField(t, TIFFTAG_BLACKLEVELREPEATDIM, repeat);
    TIFFSetField(t, TIFFTAG_BLACKLEVEL, 4, black);
    TIFFSetField(t, TIFFTAG_WHITELEVEL, 1, &white);
    TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, xyzToCamera);
    TIFFSetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    // Zero or negative values of both exposure and ISO mean no EXIF directory is written at all.
    const bool exposed = m.exposure > 0 || m.iso > 0;
    if (exposed) // its place, filled in once the EXIF directory is written
        TIFFSetField(t, TIFFTAG_EXIFIFD, std::uint64_t(0));
    std::vector<std::uint16_t> row(static_cast<std::size_t>(m.width));
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x)
            row[std::size_t(x)] = m.site(x, y);
        if (TIFFWriteScanline(t, row.data(), std::uint32_t(y), 0) != 1)
            return false;
    }
    // Without EXIF, the one directory is written when the unique_ptr closes the file.
    if (!exposed)
        return true;
    // The frame's exposure in an EXIF directory of its own, as cameras
    // write it, which the main directory then points to.
    if (TIFFWriteDirectory(t) != 1 || TIFFCreateEXIFDirectory(t) != 0)
        return false;
    if (m.exposure > 0)
        TIFFSetField(t, EXIFTAG_EXPOSURETIME, m.exposure);
    if (m.iso > 0) {
        // The cast wraps values above 65535, so an iso of 70000 is written as 4464.
        const std::uint16_t iso = std::uint16_t(m.iso);
        TIFFSetField(t, EXIFTAG_ISOSPEEDRATINGS, 1, &iso);
    }
    std::uint64_t exif = 0;
    // TIFFWriteCustomDirectory stores the EXIF directory's file offset in exif;
    // TIFFSetDirectory(t, 0) then makes the main directory current again so its pointer can be
    // set.
    if (TIFFWriteCustomDirectory(t, &exif) != 1 || TIFFSetDirectory(t, 0) != 1)
        return false;
    TIFFSetField(t, TIFFTAG_EXIFIFD, exif);
    // The main directory is rewritten with the real offset in place of the placeholder zero, and
    // the result is true only if that rewrite succeeds.
    return TIFFRewriteDirectory(t) == 1;
}

} // namespace synthetic
