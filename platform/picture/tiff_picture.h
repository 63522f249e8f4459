#pragma once
// TIFF pictures through libtiff, with every stored level kept: grey of 9
// to 16 bits (packed 10-, 12- and 14-bit data unpacked, its top stated) as
// Format_Grayscale16, colour of 9 to 16 bits as Format_RGBX64 or
// Format_RGBA64, grey of up to 8 bits as Format_Grayscale8, palettes as
// Format_Indexed8, 8-bit colour as Format_RGB888 or, with alpha,
// Format_ARGB32; grey floating-point, signed and 32-bit samples, and LogLuv's
// luminance, as float samples (float_samples.h). Strips and tiles, samples
// side by side or in separate planes, any compression libtiff was built
// with; any page of a multi-page file (PageCount says how many it has).

#include "picture/file_source.h"
#include "picture/picture_file_loader.h"

#include <QImage>

namespace platform {

// Throws PictureError "Cannot read picture <path>: <what is wrong>." for a
// damaged or unsupported file, and "…: it is too large to open (W x H
// pixels)." for one whose pixels the memory left cannot hold.
// `page` counts from 0; a page the file lacks is refused ("it has no page 3").
QImage ReadTiffPicture(FileSource& file, const LoadProgress& progress, int page = 0);

// Whether a TIFF file is a camera's raw file (raw_picture.h): a DNG, or one
// whose first directory or the directories beneath it (where NEF, ARW and
// PEF files keep their raw data behind a preview) hold colour filter
// array data. A file libtiff cannot open is not.
bool TiffHoldsCameraRaw(FileSource& file);

} // namespace platform
