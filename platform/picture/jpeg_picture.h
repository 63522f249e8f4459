#pragma once
// JPEG pictures through Qt's reader: grey ones as Format_Grayscale8, colour
// ones as Format_RGB32, turned as their EXIF orientation says.

#include "picture/file_source.h"
#include "picture/picture_file_loader.h"

#include <QImage>

namespace platform {

// Throws PictureError "Cannot read picture <path>: <what is wrong>." for a
// damaged (or cut short) or unsupported file, and "…: it is too large to
// open (W x H pixels)." for one whose pixels the memory left cannot hold. The file's bytes are read first; `progress` is told how far the
// decoder has read them and may throw to stop it.
QImage ReadJpegPicture(FileSource& file, const LoadProgress& progress);

} // namespace platform
