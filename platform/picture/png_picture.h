#pragma once
// PNG pictures through libpng, row by row (so that progress is told and a
// stop is heard), every stored level kept: 16-bit grey as
// Format_Grayscale16, 16-bit colour as Format_RGBX64 or Format_RGBA64,
// 8-bit grey as Format_Grayscale8, palettes (with their transparency) as
// Format_Indexed8, 8-bit colour as Format_RGB888 or, with alpha,
// Format_ARGB32 (shown over the window's colour as bitmaps are). The
// significant bits an sBIT chunk states are kept (StoredMaximum).

#include "picture/file_source.h"
#include "picture/picture_file_loader.h"

#include <QImage>

namespace platform {

// Throws PictureError "Cannot read picture <path>: <what is wrong>." for a
// damaged or unsupported file, and "…: it is too large to open (W x H
// pixels)." for one whose pixels the memory left cannot hold.
QImage ReadPngPicture(FileSource& file, const LoadProgress& progress);

} // namespace platform
