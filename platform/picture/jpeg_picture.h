#pragma once
// JPEG pictures through Qt's reader: grey ones as Format_Grayscale8, colour
// ones as Format_RGB32, turned as their EXIF orientation says.

#include "picture/file_source.h"

#include <QImage>

namespace platform {

// Throws PictureError "Cannot read picture <path>: <what is wrong>." for a
// damaged (or cut short) or unsupported file, or one that says it is too
// large. The file's bytes are read first, then decoded in one step.
QImage ReadJpegPicture(FileSource& file);

} // namespace platform
