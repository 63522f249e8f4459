#pragma once
// Netpbm grey and colour pictures (PGM and PPM: P2, P5, P3, P6), binary or
// written out in decimal, of 1 to 16 bits. A maximum value of 255 gives
// Format_Grayscale8 or Format_RGB888; any other keeps the samples as stored
// in Format_Grayscale16 or Format_RGBX64 with the maximum as the stated top
// (stored_levels.h). Only the file's first picture is read.

#include "picture/file_source.h"
#include "picture/picture_file_loader.h"

#include <QImage>

namespace platform {

// Whether the bytes begin as a PGM or PPM does ("P2", "P3", "P5", "P6"
// and a blank).
bool LooksLikeNetpbm(const std::uint8_t* bytes, std::size_t size);

// Throws PictureError "Cannot read picture <path>: <what is wrong>." as
// the TIFF reader does.
QImage ReadNetpbmPicture(FileSource& file, const LoadProgress& progress);

} // namespace platform
