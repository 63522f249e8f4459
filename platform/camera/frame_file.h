#pragma once
// A frame kept as a 16-bit grey PNG with its stored levels: the samples as
// the camera gave them, with the sBIT chunk stating their significant
// bits (8 for an 8-bit camera), so that the loader reads the same levels
// and the same saturation top back. Written whole through QSaveFile; an
// existing file is never replaced.

#include "camera/camera_frame.h"

#include <QString>

namespace camera {

// Throws CameraError saying what failed.
void SaveFramePng(const CameraFrame& frame, const QString& path);

} // namespace camera
