#pragma once
// A synthetic photo's intensities as the picture an 8-bit grey camera
// bitmap loads as: a palette picture of 256 grey levels.

#include "logic/intensity_grid.h"

#include <QImage>

namespace synthetic {

QImage GreyPicture(const logic::IntensityGrid& grid);

} // namespace synthetic
