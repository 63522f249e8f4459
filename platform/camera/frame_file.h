#pragma once
// A frame kept as a 16-bit grey TIFF with its stored levels: the samples as
// the camera gave them, with MaxSampleValue stating their top (255 for an
// 8-bit camera), so that the loader reads the same levels and the same
// saturation top back. Encoded in memory and written whole through
// QSaveFile; an existing file is never replaced.

#include "camera/camera_frame.h"

#include <QString>

namespace camera {

// Throws CameraError saying what failed.
void SaveFrameTiff(const CameraFrame& frame, const QString& path);

} // namespace camera
