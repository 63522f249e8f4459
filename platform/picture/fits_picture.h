#pragma once
// FITS images through cfitsio: the first HDU that holds an image (a
// compressed one too), its values after BZERO and BSCALE. Unsigned data of
// 8 or 16 bits (BITPIX 8, or 16 with BZERO 32768) is kept as
// Format_Grayscale16, all other data (signed, 32-bit, floating-point, or
// with BLANK pixels, which become NaN) as float samples (float_samples.h).
// SATURATE, where given, is the level at which a pixel counts as saturated.
// FITS rows run from the bottom up: the picture is shown as FITS viewers
// show it, FITS pixel (1, 1) at the bottom left, so that the loupe's
// (x, y) is FITS pixel (x + 1, NAXIS2 - y). The planes of a cube
// (NAXIS3) are its pages.

#include "picture/file_source.h"
#include "picture/picture_file_loader.h"

#include <QImage>

namespace platform {

// Throws PictureError "Cannot read picture <path>: <what is wrong>." as
// the TIFF reader does.
QImage ReadFitsPicture(FileSource& file, const LoadProgress& progress, int page = 0);

} // namespace platform
