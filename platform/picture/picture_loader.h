#pragma once
// Loads a picture file for the image control, choosing the decoder by the
// file's extension. Only ".bmp" (any letter case) is registered.

#include "picture_error.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace platform {

// Throws PictureError with the user's message:
//   "Unknown picture file extension (.<ext>)", "Cannot open file <path>",
//   "Bitmap image is not valid", or one that says the picture is too large.
// Nothing is kept of a failed load.
QImage LoadPicture(const QString& path);
// The same by the file's native path; messages show it as ShownName does.
QImage LoadNativePicture(const QByteArray& nativePath);

// Decodes a bitmap held in memory (a picture built into the program).
// Throws PictureError as LoadPicture does.
QImage DecodePicture(const std::uint8_t* data, std::size_t size);

} // namespace platform
