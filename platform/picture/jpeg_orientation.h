#pragma once
// The EXIF orientation of a JPEG picture, and the picture turned upright
// by it.

#include <QImage>

#include <cstddef>
#include <cstdint>

namespace platform {

// The orientation (1 to 8; 1: upright) an APP1 segment's EXIF data states;
// 1 where the segment holds none or is damaged.
int ExifOrientation(const std::uint8_t* segment, std::size_t size);

// The picture as it is meant to be seen; a null image when there is no
// memory for the turned copy.
QImage Oriented(const QImage& picture, int orientation);

} // namespace platform
