#include "picture/tiff_picture.h"

#include "picture/available_memory.h"
#include "picture/pixel_memory.h"
#include "picture/read_failure.h"
#include "picture/stored_levels.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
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
    int stated = 0;  // MaxSampleValue, or 0 where the file states none
};

class Reader {
public:
    Reader(FileSource& file, const LoadProgress& progress) : file_(file), progress_(progress) {}

    QImage read();

private:
    [[noreturn]] void fail(const std::string& what) const;
    [[noreturn]] void damaged(const std::string& why) const;
    [[noreturn]] void tooLarge(std::uint32_t width, std::uint32_t height) const;
    void readLayout();
    void checkPieces(bool tiled) const;
    std::string piece(bool tiled, std::uint32_t index) const;
    int countPages();
    bool storedAsKept(const QImage& image) const;
    void readStrips(QImage& image);
    void readTiles(QImage& image);
    void storeRow(const std::uint8_t* packed, std::uint32_t firstPixel, std::uint32_t count, std::uint32_t y,
                  QImage& image) const;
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
    if (sampleFormat == SAMPLEFORMAT_IEEEFP)
        fail("its samples are floating-point numbers, which are not supported");
    if (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID)
        fail("its samples are signed or complex numbers, which are not supported");
    if (!TIFFIsCODECConfigured(compression))
        fail("its compression (" + std::to_string(compression) + ") is not supported");
    if (planar != PLANARCONFIG_CONTIG && s_.perPixel > 1)
        fail("its colour channels are stored in separate planes, which is not supported");
    if (s_.bits != 1 && s_.bits != 2 && s_.bits != 4 && s_.bits != 8 && s_.bits != 16)
        fail(std::to_string(s_.bits) + " bits a sample are not supported");
    if (s_.perPixel == 0)
        damaged("it says a pixel has no samples");

    // JPEG data in a TIFF is mostly YCbCr: libtiff's JPEG codec gives it as
    // RGB when asked. Reading the directory again would undo this (and the
    // sizes of strips and tiles would then be those of subsampled data).
    if (compression == COMPRESSION_JPEG && s_.photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        s_.photometric = PHOTOMETRIC_RGB;
    }
    const bool grey = s_.photometric == PHOTOMETRIC_MINISBLACK || s_.photometric == PHOTOMETRIC_MINISWHITE;
    if (grey) {
        s_.format = s_.bits == 16 ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
    } else if (s_.photometric == PHOTOMETRIC_RGB && s_.perPixel >= 3) {
        if (s_.bits == 8)
            s_.format = s_.alpha && s_.perPixel >= 4 ? QImage::Format_ARGB32 : QImage::Format_RGB888;
        else if (s_.bits == 16)
            s_.format = s_.alpha && s_.perPixel >= 4 ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
        else
            fail(std::to_string(s_.bits) + "-bit colour samples are not supported");
        s_.alpha = s_.alpha && s_.perPixel >= 4;
    } else if (s_.photometric == PHOTOMETRIC_PALETTE && s_.perPixel == 1 && s_.bits <= 8) {
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue))
            damaged("its palette is missing");
        for (int i = 0; i < (1 << s_.bits); ++i)
            s_.palette << qRgb(red[i] >> 8, green[i] >> 8, blue[i] >> 8);
        s_.format = QImage::Format_Indexed8;
    } else {
        fail("its colour model (photometric interpretation " + std::to_string(s_.photometric) + ") is not supported");
    }
    if (!grey)
        s_.alpha = s_.alpha && s_.format != QImage::Format_Indexed8;

    std::uint16_t stated = 0;
    s_.maximum = (1 << s_.bits) - 1;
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

// Whether the file's rows hold the picture's bytes as they are kept: one
// sample a pixel of 8 or 16 bits, not inverted, or 8-bit colour without
// extra samples.
bool Reader::storedAsKept(const QImage& image) const
{
    if (s_.photometric == PHOTOMETRIC_MINISWHITE)
        return false;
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
    const bool direct = storedAsKept(image) && image.bytesPerLine() == rowBytes;
    std::vector<std::uint8_t> strip(direct ? 0 : static_cast<std::size_t>(stripBytes));
    for (std::uint32_t top = 0; top < s_.height; top += rowsPerStrip) {
        const std::uint32_t rows = std::min(rowsPerStrip, s_.height - top);
        const tmsize_t wanted = rowBytes * tmsize_t(rows);
        std::uint8_t* into = direct ? image.scanLine(int(top)) : strip.data();
        const tmsize_t read = TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, top, 0), into, wanted);
        if (read < wanted)
            damaged("the data of " + piece(false, TIFFComputeStrip(tiff, top, 0)) + " cannot be decoded");
        if (!direct)
            for (std::uint32_t r = 0; r < rows; ++r)
                storeRow(strip.data() + std::size_t(r) * std::size_t(rowBytes), 0, s_.width, top + r, image);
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
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileBytes));
    for (std::uint32_t top = 0; top < s_.height; top += tileHeight) {
        const std::uint32_t rows = std::min(tileHeight, s_.height - top);
        for (std::uint32_t left = 0; left < s_.width; left += tileWidth) {
            const std::uint32_t index = TIFFComputeTile(tiff, left, top, 0, 0);
            if (TIFFReadEncodedTile(tiff, index, tile.data(), tileBytes) < tileBytes)
                damaged("the data of " + piece(true, index) + " cannot be decoded");
            const std::uint32_t columns = std::min(tileWidth, s_.width - left);
            for (std::uint32_t r = 0; r < rows; ++r)
                storeRow(tile.data() + std::size_t(r) * std::size_t(tileRowBytes), left, columns, top + r, image);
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
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, i);
        const std::uint64_t bytes = TIFFGetStrileByteCount(tiff, i);
        if (offset == 0 || bytes == 0)
            damaged("it does not say where " + piece(tiled, i) + " lies");
        if (offset > size || bytes > size - offset)
            damaged(piece(tiled, i) + " lies beyond the end of the file");
        if (compression != COMPRESSION_NONE)
            continue;
        const std::uint64_t rows = std::min<std::uint64_t>(rowsPerStrip, s_.height - std::min<std::uint64_t>(s_.height, std::uint64_t(i) * rowsPerStrip));
        const std::uint64_t wanted = tiled ? std::uint64_t(TIFFTileSize64(tiff)) : std::uint64_t(TIFFVStripSize64(tiff, std::uint32_t(rows)));
        if (bytes < wanted)
            damaged(piece(tiled, i) + " is cut short");
    }
}

// The pages after the first, counted up to a bound: a file of a million
// pages would take seconds to walk. Only their directories are read.
int Reader::countPages()
{
    int pages = 1;
    while (pages <= kPagesCounted && TIFFReadDirectory(tiff_.get()) == 1)
        ++pages;
    return pages;
}

QImage Reader::read()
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
    const int fd = ::dup(file_.Descriptor());
    tiff_.reset(fd < 0 ? nullptr : TIFFFdOpenExt(fd, "picture", "rmD", options));
    TIFFOpenOptionsFree(options);
    if (!tiff_) {
        if (fd >= 0)
            ::close(fd);
        fail("it is not a TIFF file, or its header is damaged");
    }
    readLayout();
    const bool tiled = TIFFIsTiled(tiff_.get()) != 0;

    const std::uint64_t pictureBytes = PictureImageBytes(s_.width, s_.height, s_.format);
    const tmsize_t buffer = tiled ? TIFFTileSize(tiff_.get()) : TIFFStripSize(tiff_.get());
    // The picture, the buffer it is decoded through, and the copy the
    // picture window paints a 16-bit picture from.
    ensureRoom(pictureBytes + DisplayCopyBytes(s_.format, s_.width, s_.height), buffer > 0 ? std::uint64_t(buffer) : 0);
    checkPieces(tiled);
    QImage image = NewPictureImage(int(s_.width), int(s_.height), s_.format);
    if (image.isNull())
        tooLarge(s_.width, s_.height);
    if (!s_.palette.isEmpty())
        image.setColorTable(s_.palette);
    if (tiled)
        readTiles(image);
    else
        readStrips(image);
    SetStatedMaximum(image, s_.stated);
    SetPageCount(image, countPages());
    return image;
}

} // namespace

QImage ReadTiffPicture(FileSource& file, const LoadProgress& progress)
{
    Reader reader(file, progress);
    return reader.read();
}

} // namespace platform
