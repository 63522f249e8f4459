#include "picture/tiff_picture.h"

#include "picture/available_memory.h"
#include "picture/float_samples.h"
#include "picture/pixel_memory.h"
#include "picture/read_failure.h"
#include "picture/stored_levels.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// libtiff's errors and warnings are never printed: a refusal says what is
// wrong in the reader's own words.
int ignoreMessage(TIFF*, void*, const char*, const char*, va_list)
{
    return 1; // handled
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// How the file's samples are laid out and what they become.
struct Samples {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 0;
    std::uint16_t perPixel = 0;
    std::uint16_t photometric = 0;
    bool alpha = false; // the first extra sample is an alpha channel
    QImage::Format format = QImage::Format_Invalid;
    QList<QRgb> palette;
    int maximum = 0; // the largest stored value: MaxSampleValue where given
    int stated = 0;  // MaxSampleValue or the top of an odd depth (12 bits: 4095), or 0
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    bool floats = false;    // kept as float samples (float_samples.h)
    unsigned greySample = 0; // the sample a float picture keeps: LogLuv's Y is its second
    bool separate = false;  // each sample in a plane of its own
    unsigned planes = 1;    // the planes read: those of the samples kept
};

// Where the samples of one row lie: all in planes[0] one pixel after the
// other, or each in its own plane.
struct RowPlanes {
    const std::uint8_t* planes[4] = {};
};

// Sample `index` of a row of unsigned samples of `bits` (1 to 16), packed
// most significant bit first as TIFF stores depths that are not whole
// bytes (16-bit ones are in the machine's order, as libtiff gives them).
std::uint32_t packedSample(const std::uint8_t* row, std::uint64_t index, unsigned bits)
{
    if (bits == 8)
        return row[index];
    if (bits == 16) {
        std::uint16_t v;
        std::memcpy(&v, row + index * 2, 2);
        return v;
    }
    const std::uint64_t bit = index * bits;
    const std::uint8_t* at = row + bit / 8;
    const unsigned skip = unsigned(bit % 8);
    const unsigned bytes = (skip + bits + 7) / 8; // at most 3
    std::uint32_t word = 0;
    for (unsigned i = 0; i < bytes; ++i)
        word = word << 8 | at[i];
    return (word >> (bytes * 8 - skip - bits)) & ((1u << bits) - 1);
}

// Sample `index` of a row of floating-point or signed samples, or of
// 32-bit unsigned ones, as a float.
float numberSample(const std::uint8_t* row, std::uint64_t index, std::uint16_t format, unsigned bits)
{
    const std::uint8_t* at = row + index * (bits / 8);
    const auto read = [at](auto value) {
        std::memcpy(&value, at, sizeof value);
        return float(value);
    };
    if (format == SAMPLEFORMAT_IEEEFP)
        return bits == 64 ? read(double()) : read(float());
    if (format == SAMPLEFORMAT_INT)
        return bits == 8 ? read(std::int8_t()) : bits == 16 ? read(std::int16_t()) : read(std::int32_t());
    return read(std::uint32_t());
}

class Reader {
public:
    Reader(FileSource& file, const LoadProgress& progress) : file_(file), progress_(progress) {}

    QImage read(int page);

private:
    [[noreturn]] void fail(const std::string& what) const;
    [[noreturn]] void damaged(const std::string& why) const;
    [[noreturn]] void tooLarge(std::uint32_t width, std::uint32_t height) const;
    void readLayout();
    void checkPieces(bool tiled) const;
    std::string piece(bool tiled, std::uint32_t index) const;
    int countPages(int bound = kPagesCounted);
    bool storedAsKept(const QImage& image) const;
    void readStrips(QImage& image);
    void readTiles(QImage& image);
    int planesInOneDirectory() const;
    void readPlane(QImage& image, int plane);
    void storeRow(const std::uint8_t* packed, std::uint32_t firstPixel, std::uint32_t count, std::uint32_t y,
                  QImage& image) const;
    void storeSamples(const RowPlanes& row, std::uint32_t firstPixel, std::uint32_t count, std::uint32_t y,
                      QImage& image) const;
    void store(const RowPlanes& row, std::uint32_t firstPixel, std::uint32_t count, std::uint32_t y, QImage& image) const;
    void ensureRoom(std::uint64_t pictureBytes, std::uint64_t bufferBytes) const;

    FileSource& file_;
    const LoadProgress& progress_;
    std::unique_ptr<TIFF, TiffCloser> tiff_;
    Samples s_;
};

void Reader::fail(const std::string& what) const
{
    ThrowUnreadable(file_, what);
}

void Reader::tooLarge(std::uint32_t width, std::uint32_t height) const
{
    ThrowTooLarge(file_, width, height);
}

void Reader::damaged(const std::string& why) const
{
    ThrowDamaged(file_, why);
}

void Reader::readLayout()
{
    TIFF* tiff = tiff_.get();
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &s_.width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &s_.height))
        damaged("it does not say the picture's size");
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &s_.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &s_.perPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &s_.photometric))
        s_.photometric = s_.perPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    std::uint16_t extraCount = 0;
    std::uint16_t* extraKinds = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount > 0)
        s_.alpha = extraKinds[0] == EXTRASAMPLE_ASSOCALPHA || extraKinds[0] == EXTRASAMPLE_UNASSALPHA;

    if (s_.width == 0 || s_.height == 0)
        damaged("it says the picture has no pixels");
    if (s_.width > kMaxPictureSide || s_.height > kMaxPictureSide)
        tooLarge(s_.width, s_.height);
    if (!TIFFIsCODECConfigured(compression))
        fail("its compression (" + std::to_string(compression) + ") is not supported");
    if (s_.perPixel == 0)
        damaged("it says a pixel has no samples");
    // LogLuv and LogL data: libtiff's codec gives it as float XYZ or Y.
    const bool logLuv = s_.photometric == PHOTOMETRIC_LOGLUV || s_.photometric == PHOTOMETRIC_LOGL;
    if (logLuv) {
        if (compression != COMPRESSION_SGILOG && compression != COMPRESSION_SGILOG24)
            fail("its LogLuv data is not compressed as LogLuv");
        TIFFSetField(tiff, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &s_.bits);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
        s_.greySample = s_.photometric == PHOTOMETRIC_LOGLUV && s_.perPixel >= 3 ? 1 : 0;
    }
    const bool unsignedSamples = sampleFormat == SAMPLEFORMAT_UINT || sampleFormat == SAMPLEFORMAT_VOID;
    const bool smallIntegers = unsignedSamples && s_.bits >= 1 && s_.bits <= 16;
    s_.floats = (sampleFormat == SAMPLEFORMAT_IEEEFP && (s_.bits == 32 || s_.bits == 64))
                || (sampleFormat == SAMPLEFORMAT_INT && (s_.bits == 8 || s_.bits == 16 || s_.bits == 32))
                || (unsignedSamples && s_.bits == 32);
    s_.sampleFormat = sampleFormat;
    if (!smallIntegers && !s_.floats) {
        if (sampleFormat == SAMPLEFORMAT_IEEEFP)
            fail(std::to_string(s_.bits) + "-bit floating-point samples are not supported");
        if (sampleFormat == SAMPLEFORMAT_INT)
            fail(std::to_string(s_.bits) + "-bit signed samples are not supported");
        if (!unsignedSamples)
            fail("its samples are complex numbers, which are not supported");
        fail(std::to_string(s_.bits) + " bits a sample are not supported");
    }
    s_.separate = planar == PLANARCONFIG_SEPARATE && s_.perPixel > 1;

    // JPEG data in a TIFF is mostly YCbCr: libtiff's JPEG codec gives it as
    // RGB when asked. Reading the directory again would undo this (and the
    // sizes of strips and tiles would then be those of subsampled data).
    if (compression == COMPRESSION_JPEG && s_.photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        s_.photometric = PHOTOMETRIC_RGB;
    }
    const bool grey = s_.photometric == PHOTOMETRIC_MINISBLACK || s_.photometric == PHOTOMETRIC_MINISWHITE || logLuv;
    if (s_.floats && !grey)
        fail("its colour samples are floating-point or signed numbers, which are not supported");
    if (s_.floats) {
        s_.format = kFloatCarrierFormat;
        s_.planes = s_.greySample + 1;
    } else if (grey) {
        s_.format = s_.bits > 8 ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
    } else if (s_.photometric == PHOTOMETRIC_RGB && s_.perPixel >= 3) {
        if (s_.bits == 8)
            s_.format = s_.alpha && s_.perPixel >= 4 ? QImage::Format_ARGB32 : QImage::Format_RGB888;
        else if (s_.bits > 8)
            s_.format = s_.alpha && s_.perPixel >= 4 ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
        else
            fail(std::to_string(s_.bits) + "-bit colour samples are not supported");
        s_.alpha = s_.alpha && s_.perPixel >= 4;
        s_.planes = s_.alpha ? 4 : 3;
    } else if (s_.photometric == PHOTOMETRIC_PALETTE && s_.perPixel == 1 && s_.bits <= 8) {
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue))
            damaged("its palette is missing");
        for (int i = 0; i < (1 << s_.bits); ++i)
            s_.palette << qRgb(red[i] >> 8, green[i] >> 8, blue[i] >> 8);
        s_.format = QImage::Format_Indexed8;
    } else if (s_.photometric == PHOTOMETRIC_SEPARATED) {
        fail("its colours are printing inks (CMYK), which do not say how much light fell on each pixel");
    } else {
        fail("its colour model (photometric interpretation " + std::to_string(s_.photometric) + ") is not supported");
    }
    if (!grey)
        s_.alpha = s_.alpha && s_.format != QImage::Format_Indexed8;
    s_.planes = s_.separate ? std::min<unsigned>(s_.planes, s_.perPixel) : 1;
    if (s_.floats)
        return;

    std::uint16_t stated = 0;
    s_.maximum = (1 << s_.bits) - 1;
    // 10, 12 or 14 bits kept in 16: their own top is the stated one.
    if (s_.bits > 8 && s_.bits < 16)
        s_.stated = s_.maximum;
    if (TIFFGetField(tiff, TIFFTAG_MAXSAMPLEVALUE, &stated) && stated > 0 && stated < s_.maximum)
        s_.maximum = s_.stated = stated;
}

void Reader::ensureRoom(std::uint64_t pictureBytes, std::uint64_t bufferBytes) const
{
    if (!FitsInMemory(pictureBytes + bufferBytes, AvailableMemory()))
        tooLarge(s_.width, s_.height);
}

// One row's samples, packed as the file holds them, into the picture.
void Reader::storeRow(const std::uint8_t* packed, std::uint32_t firstPixel, std::uint32_t count, std::uint32_t y,
                      QImage& image) const
{
    uchar* out = image.scanLine(int(y));
    const unsigned perPixel = s_.perPixel;
    const bool inverted = s_.photometric == PHOTOMETRIC_MINISWHITE;
    if (s_.bits == 16) {
        const auto* in = reinterpret_cast<const std::uint16_t*>(packed);
        if (image.format() == QImage::Format_Grayscale16) {
            auto* grey = reinterpret_cast<std::uint16_t*>(out) + firstPixel;
            for (std::uint32_t x = 0; x < count; ++x)
                grey[x] = inverted ? std::uint16_t(s_.maximum - std::min<int>(in[x * perPixel], s_.maximum))
                                   : in[x * perPixel];
            return;
        }
        auto* colour = reinterpret_cast<std::uint16_t*>(out) + std::size_t(firstPixel) * 4;
        for (std::uint32_t x = 0; x < count; ++x) {
            const std::uint16_t* p = in + std::size_t(x) * perPixel;
            colour[x * 4] = p[0];
            colour[x * 4 + 1] = p[1];
            colour[x * 4 + 2] = p[2];
            colour[x * 4 + 3] = s_.alpha ? p[3] : 0xFFFF;
        }
        return;
    }
    if (s_.bits == 8 && s_.perPixel >= 3) {
        if (s_.alpha) {
            auto* colour = reinterpret_cast<QRgb*>(out) + firstPixel;
            for (std::uint32_t x = 0; x < count; ++x) {
                const std::uint8_t* p = packed + std::size_t(x) * perPixel;
                colour[x] = qRgba(p[0], p[1], p[2], p[3]);
            }
            return;
        }
        uchar* colour = out + std::size_t(firstPixel) * 3;
        for (std::uint32_t x = 0; x < count; ++x)
            std::memcpy(colour + std::size_t(x) * 3, packed + std::size_t(x) * perPixel, 3);
        return;
    }
    // One sample a pixel (grey, with any extra samples after it, or a
    // palette index) of 1 to 8 bits, most significant bits first.
    const unsigned bits = s_.bits;
    const unsigned top = (1u << bits) - 1;
    const bool palette = image.format() == QImage::Format_Indexed8;
    for (std::uint32_t x = 0; x < count; ++x) {
        const std::uint64_t bit = std::uint64_t(x) * perPixel * bits;
        const unsigned value = (packed[bit / 8] >> (8 - bits - bit % 8)) & top;
        unsigned level = palette ? value : value * 255 / top;
        if (inverted)
            level = 255 - level;
        out[firstPixel + x] = uchar(level);
    }
}

// One row's samples, from one plane or several, of any depth the file
// holds, into the picture: what storeRow does not read.
void Reader::storeSamples(const RowPlanes& row, std::uint32_t firstPixel, std::uint32_t count, std::uint32_t y,
                          QImage& image) const
{
    uchar* out = image.scanLine(int(y));
    const unsigned perPixel = s_.perPixel;
    const unsigned bits = s_.bits;
    const bool separate = s_.separate;
    const auto sample = [&](std::uint32_t x, unsigned c) {
        return separate ? packedSample(row.planes[c], x, bits) : packedSample(row.planes[0], std::uint64_t(x) * perPixel + c, bits);
    };
    if (s_.floats) {
        float* grey = reinterpret_cast<float*>(out) + firstPixel;
        const unsigned c = s_.greySample;
        for (std::uint32_t x = 0; x < count; ++x)
            grey[x] = separate ? numberSample(row.planes[c], x, s_.sampleFormat, bits)
                               : numberSample(row.planes[0], std::uint64_t(x) * perPixel + c, s_.sampleFormat, bits);
        return;
    }
    const bool inverted = s_.photometric == PHOTOMETRIC_MINISWHITE;
    switch (image.format()) {
    case QImage::Format_Grayscale16: {
        auto* grey = reinterpret_cast<std::uint16_t*>(out) + firstPixel;
        for (std::uint32_t x = 0; x < count; ++x) {
            const std::uint32_t v = sample(x, 0);
            grey[x] = std::uint16_t(inverted ? std::uint32_t(s_.maximum) - std::min<std::uint32_t>(v, std::uint32_t(s_.maximum)) : v);
        }
        return;
    }
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64: {
        auto* colour = reinterpret_cast<std::uint16_t*>(out) + std::size_t(firstPixel) * 4;
        for (std::uint32_t x = 0; x < count; ++x)
            for (unsigned c = 0; c < 4; ++c)
                colour[std::size_t(x) * 4 + c] = std::uint16_t(c < 3 || s_.alpha ? sample(x, c) : 0xFFFF);
        return;
    }
    case QImage::Format_ARGB32: {
        auto* colour = reinterpret_cast<QRgb*>(out) + firstPixel;
        for (std::uint32_t x = 0; x < count; ++x)
            colour[x] = qRgba(int(sample(x, 0)), int(sample(x, 1)), int(sample(x, 2)), int(sample(x, 3)));
        return;
    }
    case QImage::Format_RGB888: {
        uchar* colour = out + std::size_t(firstPixel) * 3;
        for (std::uint32_t x = 0; x < count; ++x)
            for (unsigned c = 0; c < 3; ++c)
                colour[std::size_t(x) * 3 + c] = uchar(sample(x, c));
        return;
    }
    default: { // grey of up to 8 bits, or a palette index
        const unsigned top = (1u << bits) - 1;
        const bool palette = image.format() == QImage::Format_Indexed8;
        for (std::uint32_t x = 0; x < count; ++x) {
            const unsigned value = sample(x, 0);
            unsigned level = palette ? value : value * 255 / top;
            if (inverted)
                level = 255 - level;
            out[firstPixel + x] = uchar(level);
        }
    }
    }
}

void Reader::store(const RowPlanes& row, std::uint32_t firstPixel, std::uint32_t count, std::uint32_t y,
                   QImage& image) const
{
    if (!s_.separate && !s_.floats && (s_.bits == 16 || s_.bits <= 8))
        storeRow(row.planes[0], firstPixel, count, y, image);
    else
        storeSamples(row, firstPixel, count, y, image);
}

// Whether the file's rows hold the picture's bytes as they are kept: one
// sample a pixel of 8 or 16 bits, not inverted, or 8-bit colour without
// extra samples.
bool Reader::storedAsKept(const QImage& image) const
{
    if (s_.photometric == PHOTOMETRIC_MINISWHITE)
        return false;
    if (s_.floats)
        return s_.perPixel == 1 && s_.sampleFormat == SAMPLEFORMAT_IEEEFP && s_.bits == 32;
    if (s_.perPixel == 1)
        return s_.bits == 8 || s_.bits == 16;
    return s_.perPixel == 3 && s_.bits == 8 && image.format() == QImage::Format_RGB888;
}

void Reader::readStrips(QImage& image)
{
    TIFF* tiff = tiff_.get();
    std::uint32_t rowsPerStrip = s_.height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, s_.height);
    const tmsize_t rowBytes = TIFFScanlineSize(tiff);
    const tmsize_t stripBytes = TIFFStripSize(tiff);
    if (rowBytes <= 0 || stripBytes <= 0)
        damaged("the size of its rows is out of range");
    // Rows stored as the picture keeps them are decoded straight into place.
    const bool direct = !s_.separate && storedAsKept(image) && image.bytesPerLine() == rowBytes;
    std::vector<std::vector<std::uint8_t>> strips(direct ? 0 : s_.planes, std::vector<std::uint8_t>(std::size_t(stripBytes)));
    for (std::uint32_t top = 0; top < s_.height; top += rowsPerStrip) {
        const std::uint32_t rows = std::min(rowsPerStrip, s_.height - top);
        const tmsize_t wanted = rowBytes * tmsize_t(rows);
        for (unsigned plane = 0; plane < (direct ? 1 : s_.planes); ++plane) {
            std::uint8_t* into = direct ? image.scanLine(int(top)) : strips[plane].data();
            const std::uint32_t strip = TIFFComputeStrip(tiff, top, std::uint16_t(plane));
            const tmsize_t read = TIFFReadEncodedStrip(tiff, strip, into, wanted);
            if (read < wanted)
                damaged("the data of " + piece(false, strip) + " cannot be decoded");
        }
        if (!direct)
            for (std::uint32_t r = 0; r < rows; ++r) {
                RowPlanes row;
                for (unsigned plane = 0; plane < s_.planes; ++plane)
                    row.planes[plane] = strips[plane].data() + std::size_t(r) * std::size_t(rowBytes);
                store(row, 0, s_.width, top + r, image);
            }
        if (progress_)
            progress_(top + rows, s_.height);
    }
}

void Reader::readTiles(QImage& image)
{
    TIFF* tiff = tiff_.get();
    std::uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileRowBytes = TIFFTileRowSize(tiff);
    const tmsize_t tileBytes = TIFFTileSize(tiff);
    if (tileWidth == 0 || tileHeight == 0 || tileRowBytes <= 0 || tileBytes <= 0)
        damaged("the size of its tiles is out of range");
    std::vector<std::vector<std::uint8_t>> tiles(s_.planes, std::vector<std::uint8_t>(std::size_t(tileBytes)));
    for (std::uint32_t top = 0; top < s_.height; top += tileHeight) {
        const std::uint32_t rows = std::min(tileHeight, s_.height - top);
        for (std::uint32_t left = 0; left < s_.width; left += tileWidth) {
            for (unsigned plane = 0; plane < s_.planes; ++plane) {
                const std::uint32_t index = TIFFComputeTile(tiff, left, top, 0, std::uint16_t(plane));
                if (TIFFReadEncodedTile(tiff, index, tiles[plane].data(), tileBytes) < tileBytes)
                    damaged("the data of " + piece(true, index) + " cannot be decoded");
            }
            const std::uint32_t columns = std::min(tileWidth, s_.width - left);
            for (std::uint32_t r = 0; r < rows; ++r) {
                RowPlanes row;
                for (unsigned plane = 0; plane < s_.planes; ++plane)
                    row.planes[plane] = tiles[plane].data() + std::size_t(r) * std::size_t(tileRowBytes);
                store(row, left, columns, top + r, image);
            }
        }
        if (progress_)
            progress_(top + rows, s_.height);
    }
}

// "strip 3 of 10", "tile 7 of 12"; counted from 1.
std::string Reader::piece(bool tiled, std::uint32_t index) const
{
    const std::uint32_t count = tiled ? TIFFNumberOfTiles(tiff_.get()) : TIFFNumberOfStrips(tiff_.get());
    return std::string(tiled ? "tile " : "strip ") + std::to_string(index + 1) + " of " + std::to_string(count);
}

// Every strip or tile must say where its bytes lie, within the file.
// libtiff fills offsets and byte counts that a damaged directory lacks
// with zeros (and guesses missing byte counts), and would then decode the
// file's header, or whatever lies there, as pixels. Uncompressed data must
// hold every row.
void Reader::checkPieces(bool tiled) const
{
    TIFF* tiff = tiff_.get();
    const std::uint32_t count = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    if (count == 0)
        damaged("it does not say where its pixels lie");
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    std::uint32_t rowsPerStrip = s_.height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, s_.height);
    const std::uint64_t size = file_.size();
    const std::uint32_t stripsPerPlane = (s_.height - 1) / rowsPerStrip + 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, i);
        const std::uint64_t bytes = TIFFGetStrileByteCount(tiff, i);
        if (offset == 0 || bytes == 0)
            damaged("it does not say where " + piece(tiled, i) + " lies");
        if (offset > size || bytes > size - offset)
            damaged(piece(tiled, i) + " lies beyond the end of the file");
        if (compression != COMPRESSION_NONE)
            continue;
        const std::uint64_t first = std::uint64_t(i % stripsPerPlane) * rowsPerStrip;
        const std::uint64_t rows = std::min<std::uint64_t>(rowsPerStrip, s_.height - std::min<std::uint64_t>(s_.height, first));
        const std::uint64_t wanted = tiled ? std::uint64_t(TIFFTileSize64(tiff)) : std::uint64_t(TIFFVStripSize64(tiff, std::uint32_t(rows)));
        if (bytes < wanted)
            damaged(piece(tiled, i) + " is cut short");
    }
}

// Pages that lie one after another behind the first directory's pixels,
// which no directory of their own lists: an ImageJ stack saved in one
// directory ("images=N" in its description) and MetaMorph's planes (as
// many as its UIC2 tag has entries). Only uncompressed strips that follow
// each other can be read so; the pages counted are those the file holds
// whole. 1 for other files.
int Reader::planesInOneDirectory() const
{
    TIFF* tiff = tiff_.get();
    long planes = 1;
    const char* description = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &description) && description != nullptr
        && std::strncmp(description, "ImageJ=", 7) == 0)
        if (const char* images = std::strstr(description, "\nimages="))
            planes = std::strtol(images + std::strlen("\nimages="), nullptr, 10);
    constexpr ttag_t kUic2 = 33629;
    std::uint32_t count = 0;
    void* entries = nullptr;
    if (planes <= 1 && TIFFFindField(tiff, kUic2, TIFF_ANY) != nullptr && TIFFGetField(tiff, kUic2, &count, &entries))
        planes = long(count);
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (planes <= 1 || compression != COMPRESSION_NONE || TIFFIsTiled(tiff) || s_.separate)
        return 1;
    const std::uint32_t strips = TIFFNumberOfStrips(tiff);
    std::uint64_t end = TIFFGetStrileOffset(tiff, 0);
    const std::uint64_t first = end;
    for (std::uint32_t i = 0; i < strips; ++i) {
        if (TIFFGetStrileOffset(tiff, i) != end)
            return 1;
        end += TIFFGetStrileByteCount(tiff, i);
    }
    const std::uint64_t planeBytes = std::uint64_t(TIFFScanlineSize64(tiff)) * s_.height;
    if (planeBytes == 0 || end - first < planeBytes || first > file_.size())
        return 1;
    const std::uint64_t whole = (file_.size() - first) / planeBytes;
    return int(std::min<std::uint64_t>({std::uint64_t(planes), whole, std::uint64_t(kPagesCounted) + 1}));
}

// Plane `plane` (from 0) of those planesInOneDirectory counts, read as the
// first directory's strips are, from where it lies.
void Reader::readPlane(QImage& image, int plane)
{
    TIFF* tiff = tiff_.get();
    const std::uint64_t rowBytes = std::uint64_t(TIFFScanlineSize64(tiff));
    const std::uint64_t start = TIFFGetStrileOffset(tiff, 0) + std::uint64_t(plane) * rowBytes * s_.height;
    constexpr std::uint32_t kBand = 64;
    std::vector<std::uint8_t> band(std::size_t(rowBytes) * kBand);
    for (std::uint32_t top = 0; top < s_.height; top += kBand) {
        const std::uint32_t rows = std::min(kBand, s_.height - top);
        file_.copyTo(start + top * rowBytes, std::size_t(rowBytes * rows), band.data());
        // What libtiff does for the strips it decodes.
        if (TIFFIsByteSwapped(tiff)) {
            const tmsize_t samples = tmsize_t(rowBytes * rows * 8 / s_.bits);
            if (s_.bits == 16)
                TIFFSwabArrayOfShort(reinterpret_cast<std::uint16_t*>(band.data()), samples);
            else if (s_.bits == 32)
                TIFFSwabArrayOfLong(reinterpret_cast<std::uint32_t*>(band.data()), samples);
            else if (s_.bits == 64)
                TIFFSwabArrayOfDouble(reinterpret_cast<double*>(band.data()), samples);
        }
        for (std::uint32_t r = 0; r < rows; ++r) {
            RowPlanes row;
            row.planes[0] = band.data() + std::size_t(r) * std::size_t(rowBytes);
            store(row, 0, s_.width, top + r, image);
        }
        if (progress_)
            progress_(top + rows, s_.height);
    }
}

// The pages from the one read on, counted up to one beyond `bound`: a file
// of a million pages would take seconds to walk. Only their directories
// are read.
int Reader::countPages(int bound)
{
    int pages = 1;
    while (pages <= bound && TIFFReadDirectory(tiff_.get()) == 1)
        ++pages;
    return pages;
}

// libtiff over a duplicate of the file's descriptor, its messages unsaid.
TIFF* openTiff(const FileSource& file)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, ignoreMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreMessage, nullptr);
    // No single buffer of libtiff's beyond 1 GiB, whatever a damaged
    // header claims (the pixels are ours, bounded by the memory check).
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(1) << 30);
    // A duplicate, which libtiff closes; "m": read, never map (a file cut
    // short while mapped would end the program); "D": a directory's strip
    // and tile places are read when asked for, so that counting the pages
    // does not read them all.
    // The duplicate shares the file's position, which libtiff reads its
    // header from and an earlier open has moved.
    const int fd = ::dup(file.Descriptor());
    const bool atStart = fd >= 0 && ::lseek(fd, 0, SEEK_SET) == 0;
    TIFF* tiff = atStart ? TIFFFdOpenExt(fd, "picture", "rmD", options) : nullptr;
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr && fd >= 0)
        ::close(fd);
    return tiff;
}

QImage Reader::read(int page)
{
    tiff_.reset(openTiff(file_));
    if (!tiff_)
        fail("it is not a TIFF file, or its header is damaged");
    // A later page: the pages are counted first, since reading the
    // directory again after readLayout would undo what it asked of libtiff.
    int pages = 0;
    bool oneDirectory = false; // the page is a plane behind the first directory's pixels
    if (page > 0) {
        pages = countPages(std::max(kPagesCounted, page + 1));
        oneDirectory = pages == 1;
        if ((!oneDirectory && page >= pages) || TIFFSetDirectory(tiff_.get(), tdir_t(oneDirectory ? 0 : page)) != 1)
            fail("it has no page " + std::to_string(page + 1));
    }
    readLayout();
    const bool tiled = TIFFIsTiled(tiff_.get()) != 0;
    const int planes = pages <= 1 ? planesInOneDirectory() : 1;
    if (oneDirectory && page >= planes)
        fail("it has no page " + std::to_string(page + 1));

    const std::uint64_t pictureBytes = PictureImageBytes(s_.width, s_.height, s_.format);
    const tmsize_t buffer = tiled ? TIFFTileSize(tiff_.get()) : TIFFStripSize(tiff_.get());
    // The picture, the buffer it is decoded through, and the copy the
    // picture window paints a 16-bit picture from.
    ensureRoom(pictureBytes + DisplayCopyBytes(s_.format, s_.width, s_.height), buffer > 0 ? std::uint64_t(buffer) : 0);
    checkPieces(tiled);
    QImage image = s_.floats ? NewFloatPicture(int(s_.width), int(s_.height))
                             : NewPictureImage(int(s_.width), int(s_.height), s_.format);
    if (image.isNull())
        tooLarge(s_.width, s_.height);
    if (!s_.palette.isEmpty())
        image.setColorTable(s_.palette);
    if (oneDirectory)
        readPlane(image, page);
    else if (tiled)
        readTiles(image);
    else
        readStrips(image);
    SetStatedMaximum(image, s_.stated);
    if (!oneDirectory && page == 0)
        pages = countPages();
    SetPageCount(image, pages == 1 || oneDirectory ? planes : pages);
    return image;
}

bool holdsMosaic(TIFF* tiff)
{
    std::uint16_t photometric = 0;
    return TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_CFA;
}

} // namespace

bool TiffHoldsCameraRaw(FileSource& file)
{
    const std::unique_ptr<TIFF, TiffCloser> tiff(openTiff(file));
    if (!tiff)
        return false;
    void* version = nullptr;
    if (TIFFGetField(tiff.get(), TIFFTAG_DNGVERSION, &version) || holdsMosaic(tiff.get()))
        return true;
    std::uint16_t count = 0;
    std::uint64_t* places = nullptr;
    if (!TIFFGetField(tiff.get(), TIFFTAG_SUBIFD, &count, &places) || count == 0)
        return false;
    // Copied: moving to a directory frees the first one's fields.
    const std::vector<std::uint64_t> beneath(places, places + std::min<std::uint16_t>(count, 8));
    for (const std::uint64_t place : beneath)
        if (TIFFSetSubDirectory(tiff.get(), place) == 1 && holdsMosaic(tiff.get()))
            return true;
    return false;
}

QImage ReadTiffPicture(FileSource& file, const LoadProgress& progress, int page)
{
    Reader reader(file, progress);
    return reader.read(page);
}

} // namespace platform
