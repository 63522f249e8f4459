#pragma once
// Camera raw files through libraw (DNG, NEF, CR2, ARW, PEF, ORF, RAF and
// the others it knows): the sensor's own linear levels, never the camera's
// rendering (no white balance, no colour matrix, no gamma).
//
// A Bayer mosaic is kept at half resolution, each pixel the sum of the four
// sites of one 2x2 cell (red, two greens, blue), each site less its black
// level: the sum follows the light falling on the cell whatever its colour,
// and keeps every level (a laser's red light is not lost as it would be in
// the green plane alone). The top is the sum of the sites' white levels
// less their black; a cell with a site at its white level is saturated and
// kept at that top. Sums that fit 16 bits are kept as Format_Grayscale16,
// deeper ones as float samples (exact: they stay below 2^24). A sensor
// without colour filters is kept whole, each pixel less its black level.
// Pixel (x, y) is the cell whose top-left site is at (2x, 2y) of the
// picture area libraw reports (the margins of masked pixels left out).
//
// The frame's exposure and ISO speed, where the file gives them, are kept
// with the picture (RawExposureText).

#include "picture/file_source.h"
#include "picture/picture_file_loader.h"

#include <QImage>
#include <QString>

namespace platform {

// Throws PictureError "Cannot read picture <path>: <what is wrong>." for a
// damaged, cut-short or unsupported file, and "…: it is too large to open
// (W x H pixels)." for one whose levels the memory left cannot hold.
QImage ReadRawPicture(FileSource& file, const LoadProgress& progress);

// "1/250 s, ISO 200" of a raw picture, what of it the file gave; empty for
// other pictures.
QString RawExposureText(const QImage& picture);

} // namespace platform
