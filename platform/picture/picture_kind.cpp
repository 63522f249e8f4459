/*
 * Tells a picture's kind from its first bytes, and failing that from its name's extension.
 * KindByContent looks at no more than the first 80 bytes and tests the known signatures in a fixed
 * order, where the first match wins. A TIFF is further split into plain TIFF or camera raw, the
 * latter also by its directories. KindByExtension is the fallback the loader uses when the content
 * matches nothing.
 */
#include "picture/picture_kind.h"

#include "picture/netpbm_picture.h"
#include "picture/tiff_picture.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// False when there are fewer bytes than the signature, so a short file is never read past its
// size.
bool startsWith(const std::uint8_t* bytes, std::size_t size, const char* magic, std::size_t length)
{
    return size >= length && std::memcmp(bytes, magic, length) == 0;
}

bool isTiff(const std::uint8_t* b, std::size_t size)
{
    // Little- and big-endian byte orders, each for classic TIFF (42, '*') and BigTIFF (43, '+').
    return startsWith(b, size, "II*\0", 4) || startsWith(b, size, "MM\0*", 4) || startsWith(b, size, "II+\0", 4)
           || startsWith(b, size, "MM\0+", 4);
}

// A FITS file's first card: "SIMPLE  =" and the logical T in column 30.
bool isFits(const std::uint8_t* b, std::size_t size)
{
    // Column 30 counts from 1, hence index 29.
    return startsWith(b, size, "SIMPLE  =", 9) && size >= 30 && b[29] == 'T';
}

// Camera raw files that are no TIFF: Canon CRW and CR3, Fujifilm RAF,
// Olympus ORF, Panasonic RW2, Minolta MRW, Sigma X3F.
bool isOtherRaw(const std::uint8_t* b, std::size_t size)
{
    // The two size checks come before the comparisons at offsets 6 and 4, so bytes up to 13 and 11
    // exist.
    return startsWith(b, size, "FUJIFILMCCD-RAW", 15) || startsWith(b, size, "IIRO", 4) || startsWith(b, size, "IIRS", 4)
           || startsWith(b, size, "MMOR", 4) || startsWith(b, size, "IIU\0", 4) || startsWith(b, size, "\0MRM", 4)
           || startsWith(b, size, "FOVb", 4) || (size >= 14 && std::memcmp(b + 6, "HEAPCCDR", 8) == 0)
           || (size >= 12 && std::memcmp(b + 4, "ftypcrx ", 8) == 0);
}

// Canon's CR2 is a TIFF marked so after its header.
bool isCanonTiff(const std::uint8_t* b, std::size_t size)
{
    // Bytes 8 and 9 lie just past the 8-byte TIFF header.
    return size >= 10 && b[8] == 'C' && b[9] == 'R';
}

} // namespace

PictureKind KindByContent(FileSource& file)
{
    // At most 80 bytes are looked at; an empty file is Unknown.
    const std::size_t size = std::size_t(std::min<std::uint64_t>(file.size(), 80));
    if (size == 0)
        return PictureKind::Unknown;
    const std::uint8_t* b = file.bytes(0, size);
    if (startsWith(b, size, "\x89PNG\r\n\x1a\n", 8))
        return PictureKind::Png;
    if (startsWith(b, size, "\xff\xd8\xff", 3))
        return PictureKind::Jpeg;
    if (isTiff(b, size))
        return isCanonTiff(b, size) || TiffHoldsCameraRaw(file) ? PictureKind::CameraRaw : PictureKind::Tiff;
    if (isOtherRaw(b, size))
        return PictureKind::CameraRaw;
    if (isFits(b, size))
        return PictureKind::Fits;
    if (LooksLikeNetpbm(b, size))
        return PictureKind::Netpbm;
    if (startsWith(b, size, "BM", 2))
        return PictureKind::Bitmap;
    return PictureKind::Unknown;
}

// Matches exactly, so the caller must lower the case first. Every extension listed by
// PictureExtensions has an entry here, so a new kind needs both lists.
PictureKind KindByExtension(const QString& extension)
{
    static const struct {
        const char* extension;
        PictureKind kind;
    } kinds[] = {
        {"bmp", PictureKind::Bitmap},    {"png", PictureKind::Png},        {"jpg", PictureKind::Jpeg},
        {"jpeg", PictureKind::Jpeg},     {"tif", PictureKind::Tiff},       {"tiff", PictureKind::Tiff},
        {"stk", PictureKind::Tiff},      {"pgm", PictureKind::Netpbm},     {"ppm", PictureKind::Netpbm},
        {"pnm", PictureKind::Netpbm},    {"fits", PictureKind::Fits},      {"fit", PictureKind::Fits},
        {"fts", PictureKind::Fits},       {"dng", PictureKind::CameraRaw},  {"nef", PictureKind::CameraRaw},
        {"cr2", PictureKind::CameraRaw},  {"cr3", PictureKind::CameraRaw},  {"crw", PictureKind::CameraRaw},
        {"arw", PictureKind::CameraRaw},  {"pef", PictureKind::CameraRaw},  {"orf", PictureKind::CameraRaw},
        {"raf", PictureKind::CameraRaw},  {"rw2", PictureKind::CameraRaw},  {"nrw", PictureKind::CameraRaw},
        {"srw", PictureKind::CameraRaw},
    };
    // A linear search; the first entry that matches gives the kind.
    for (const auto& k : kinds)
        if (extension == QLatin1String(k.extension))
            return k.kind;
    return PictureKind::Unknown;
}

} // namespace platform
