#pragma once
// What kind of picture a file holds, told by its first bytes, whatever its
// name says.

#include "picture/file_source.h"

namespace platform {

enum class PictureKind { Unknown, Bitmap, Png, Jpeg, Tiff, Netpbm, Fits, CameraRaw };

// Reads the file's first bytes (a file too short for any kind is Unknown);
// a TIFF's directories too, for the raw data of a camera (a DNG, a NEF).
PictureKind KindByContent(FileSource& file);

// The kind a name's extension (lower case, no dot) stands for; Unknown for
// any other.
PictureKind KindByExtension(const QString& extension);

} // namespace platform
