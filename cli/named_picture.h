#pragma once
// A picture named on the command line (measure, calibrate), loaded as the
// windows load one. What the loader would call an unknown extension is
// said as what it is: a folder, or a name without an extension.

#include <QImage>

#include <string>

// Throws platform::PictureError with the message the user reads.
QImage LoadNamedPicture(const std::string& path);
