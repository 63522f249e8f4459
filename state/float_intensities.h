#pragma once
// The intensities of a picture of float samples (picture/float_samples.h)
// as the fits take them: the values as stored. A pixel that is missing
// (NaN or infinite) is flagged, as a saturated one is, so that no fit
// takes it, and holds the lowest finite value; a pixel at or above the
// file's stated saturation level is flagged saturated. No level is
// saturated where the file states none.

#include "logic/intensity_grid.h"

#include <QImage>
#include <QRect>

#include <atomic>

logic::IntensityGrid FloatIntensitiesOf(const QImage& picture, QRect area, const std::atomic<bool>* cancelled);
