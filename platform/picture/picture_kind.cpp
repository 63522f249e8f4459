#include "picture/picture_kind.h"

#include "picture/netpbm_picture.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

bool startsWith(const std::uint8_t* bytes, std::size_t size, const char* magic, std::size_t length)
{
    return size >= length && std::memcmp(bytes, magic, length) == 0;
}

bool isTiff(const std::uint8_t* b, std::size_t size)
{
    return startsWith(b, size, "II*\0", 4) || startsWith(b, size, "MM\0*", 4) || startsWith(b, size, "II+\0", 4)
           || startsWith(b, size, "MM\0+", 4);
}

// A FITS file's first card: "SIMPLE  =" and the logical T in column 30.
bool isFits(const std::uint8_t* b, std::size_t size)
{
    return startsWith(b, size, "SIMPLE  =", 9) && size >= 30 && b[29] == 'T';
}

} // namespace

PictureKind KindByContent(FileSource& file)
{
    const std::size_t size = std::size_t(std::min<std::uint64_t>(file.size(), 80));
    if (size == 0)
        return PictureKind::Unknown;
    const std::uint8_t* b = file.bytes(0, size);
    if (startsWith(b, size, "\x89PNG\r\n\x1a\n", 8))
        return PictureKind::Png;
    if (startsWith(b, size, "\xff\xd8\xff", 3))
        return PictureKind::Jpeg;
    if (isTiff(b, size))
        return PictureKind::Tiff;
    if (isFits(b, size))
        return PictureKind::Fits;
    if (LooksLikeNetpbm(b, size))
        return PictureKind::Netpbm;
    if (startsWith(b, size, "BM", 2))
        return PictureKind::Bitmap;
    return PictureKind::Unknown;
}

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
        {"fts", PictureKind::Fits},
    };
    for (const auto& k : kinds)
        if (extension == QLatin1String(k.extension))
            return k.kind;
    return PictureKind::Unknown;
}

} // namespace platform
