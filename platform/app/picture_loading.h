#pragma once
// Loading a picture the way the windows need it: decoded as background
// work (see background_work.h), whose progress window names the file.

#include "background_work.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace platform {

// Returns the picture, made opaque over `background` where it has
// transparent pixels, or nothing when the user cancelled (then nothing is
// kept). Throws PictureError as LoadNativePicture does. `owner` is the
// window the progress window belongs to.
std::optional<QImage> LoadPictureShowingProgress(const QByteArray& nativePath, QWidget* owner, QRgb background);

// True while a load (or other background work) runs: the windows take no
// input then.
bool PictureLoadRunning();

// Called on the worker thread each time rows are reported done, before a
// cancel is looked at; lets a test hold a load at a known point.
void SetLoadObserverForTesting(std::function<void(std::uint32_t rowsDone)> observer);

} // namespace platform
