/*
 * Reads the Orientation tag from an EXIF segment, and applies it to a picture as a mirror followed
 * by a clockwise turn.
 */
#include "picture/jpeg_orientation.h"

#include <QTransform>

#include <cstring>

namespace platform {

int ExifOrientation(const std::uint8_t* segment, std::size_t size)
{
    // "Exif\0\0", then a TIFF header and its first directory.
    constexpr std::size_t kTiff = 6;
    // At least the six-byte "Exif" header and the eight-byte TIFF header must be present.
    if (size < kTiff + 8 || std::memcmp(segment, "Exif\0\0", 6) != 0)
        return 1;
    const std::uint8_t* tiff = segment + kTiff;
    const std::size_t length = size - kTiff;
    // "II" marks little-endian numbers and "MM" big-endian ones; anything else is not TIFF.
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return 1;
    const auto u16 = [&](std::size_t at) {
        return little ? unsigned(tiff[at] | tiff[at + 1] << 8) : unsigned(tiff[at] << 8 | tiff[at + 1]);
    };
    const auto u32 = [&](std::size_t at) {
        return little ? std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16
                      : std::uint32_t(u16(at)) << 16 | std::uint32_t(u16(at + 2));
    };
    // The first directory's offset counts from the TIFF header, and its two-byte entry count must
    // lie inside the segment.
    const std::uint32_t directory = u32(4);
    if (directory > length - 2)
        return 1;
    const unsigned entries = u16(directory);
    for (unsigned i = 0; i < entries; ++i) {
        // Each entry is 12 bytes: tag, type, count, then the value, which for a SHORT sits in the
        // first two of the last four bytes.
        const std::size_t entry = directory + 2 + std::size_t(i) * 12;
        if (entry + 12 > length)
            return 1;
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3) { // Orientation, SHORT
            const unsigned value = u16(entry + 8);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

QImage Oriented(const QImage& picture, int orientation)
{
    // Mirrored first (2, 4, 5, 7), then turned clockwise (3, 5 to 8).
    const bool mirror = orientation == 2 || orientation == 7;
    const bool flip = orientation == 4 || orientation == 5;
    int degrees = 0;
    // Example: 6 is a 90-degree turn alone, while 5 is flipped top to bottom and then turned 90
    // degrees.
    switch (orientation) {
    case 3:
        degrees = 180;
        break;
    case 5:
    case 6:
    case 7:
        degrees = 90;
        break;
    case 8:
        degrees = 270;
        break;
    default:
        break;
    }
    QImage turned = mirror || flip ? picture.mirrored(mirror, flip) : picture;
    // A null image from a failed mirror is passed on as it is.
    if (degrees != 0 && !turned.isNull())
        turned = turned.transformed(QTransform().rotate(degrees));
    return turned;
}

} // namespace platform
