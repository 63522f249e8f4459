#pragma once
// Loads a picture file for the image control. A name ending in ".bmp", in
// any letter case, is read by our own decoder; any other file by what its
// first bytes say it is (picture_kind.h): BMP, PNG, JPEG, TIFF and BigTIFF,
// netpbm, FITS, camera raw (see png_picture.h, jpeg_picture.h,
// tiff_picture.h, netpbm_picture.h, fits_picture.h, raw_picture.h: pictures of more than 8 bits keep their
// stored levels, stored_levels.h and float_samples.h), and only a file whose
// bytes are none of these by its extension.

#include "picture/picture_error.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

// Told how many of a picture's rows are decoded, from the thread that
// loads; it may throw to stop the load (nothing is kept then).
using LoadProgress = std::function<void(std::uint32_t rowsDone, std::uint32_t rows)>;

// The extensions of the kinds the loader reads, in lower case, "bmp" first:
// what the chooser lists as pictures.
const QStringList& PictureExtensions();

// Throws PictureError with the user's message:
//   "Unknown picture file extension (.<ext>)" (a file whose name and bytes
//   are no picture's), "Cannot open file <path>: <why>",
//   "Bitmap image is not valid: <path>: <why>", or one that says the picture
//   is too large.
// Nothing is kept of a failed load.
// Palette pictures come as Format_Indexed8 (Format_Mono at 1 bit a pixel)
// with their colour table, 24-bit ones as Format_BGR888, others as
// Format_RGB32, or Format_ARGB32 where the picture has transparent pixels
// (see CompositeOver). An embedded colour
// profile has been applied: the colours are sRGB. `progress` is told of
// the rows decoded, and of every band of the profile's conversion after.
// `page` counts from 0: the pages of a TIFF (PageCount); other kinds have
// one.
QImage LoadPicture(const QString& path, const LoadProgress& progress = {}, int page = 0);
// The same by the file's native path; messages show it as ShownName does.
QImage LoadNativePicture(const QByteArray& nativePath, const LoadProgress& progress = {}, int page = 0);

// A picture with transparent pixels made opaque as shown over `background`
// (Format_RGB32, in place when the picture is not shared); others unchanged.
// `checkpoint` is called every 256 rows and may throw to stop.
void CompositeOver(QImage& picture, QRgb background, const std::function<void()>& checkpoint = {});

// Decodes a bitmap held in memory (a picture built into the program).
// Throws PictureError as LoadPicture does.
QImage DecodePicture(const std::uint8_t* data, std::size_t size);

} // namespace platform
