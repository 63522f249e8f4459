#pragma once
// JPEG pictures through libjpeg(-turbo): grey ones as Format_Grayscale8,
// colour ones as Format_RGB32, turned as their EXIF orientation says. A
// file the decoder finds damaged (it warns and makes up the pixels) is
// refused, and so is one whose claimed size its bytes cannot hold.

#include "picture/file_source.h"
#include "picture/picture_file_loader.h"

#include <QImage>

namespace platform {

// Throws PictureError "Cannot read picture <path>: <what is wrong>." for a
// damaged (or cut short) or unsupported file, and "…: it is too large to
// open (W x H pixels)." for one whose pixels the memory left cannot hold.
// The file's bytes are read first; `progress` is told how far the decoder
// is, in rows, and may throw to stop it.
QImage ReadJpegPicture(FileSource& file, const LoadProgress& progress);

} // namespace platform
