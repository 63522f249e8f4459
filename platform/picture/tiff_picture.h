#pragma once
// TIFF pictures through libtiff, with every stored level kept: 16-bit grey
// as Format_Grayscale16, 16-bit colour as Format_RGBX64 or Format_RGBA64,
// 8-bit grey as Format_Grayscale8, palettes as Format_Indexed8, 8-bit
// colour as Format_RGB888 or, with alpha, Format_ARGB32. Strips and tiles, any
// compression libtiff was built with; the first page of a multi-page file
// (PageCount says how many it has).

#include "picture/file_source.h"
#include "picture/picture_file_loader.h"

#include <QImage>

namespace platform {

// Throws PictureError "Cannot read picture <path>: <what is wrong>." for a
// damaged or unsupported file, and "…: it is too large to open (W x H
// pixels)." for one whose pixels the memory left cannot hold.
QImage ReadTiffPicture(FileSource& file, const LoadProgress& progress);

} // namespace platform
