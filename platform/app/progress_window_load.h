#pragma once
// Loading a picture the way the windows need it: decoded as background
// work (see background_work.h), whose progress window names the file.

#include "app/background_work.h"

#include <QByteArray>
#include <QImage>

#include <optional>

class QWidget;

namespace platform {

// Returns the picture, made opaque over `background` where it has
// transparent pixels, or nothing when the user cancelled (then nothing is
// kept). Throws PictureError as LoadNativePicture does. `owner` is the
// window the progress window belongs to; `page` the page of the file, from
// 0 (LoadNativePicture).
std::optional<QImage> LoadPictureShowingProgress(const QByteArray& nativePath, QWidget* owner, QRgb background,
                                                 int page = 0);

// True while a load (or other background work) runs: the windows take no
// input then.
bool PictureLoadRunning();

} // namespace platform
