#pragma once
// Loading a picture the way the windows need it: decoded on a worker
// thread while the windows keep repainting, the pointer busy and all input
// held back; after half a second a progress window names the file, with a
// Cancel button (Esc cancels too).

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace platform {

inline constexpr int kProgressDelayMs = 500;

// Returns the picture, made opaque over `background` where it has
// transparent pixels, or nothing when the user cancelled (then nothing is
// kept). Throws PictureError as LoadNativePicture does. `owner` is the
// window the progress window belongs to.
std::optional<QImage> LoadPictureShowingProgress(const QByteArray& nativePath, QWidget* owner, QRgb background);

// True while a load runs: the windows take no input then.
bool PictureLoadRunning();

// Called on the worker thread each time rows are reported done, before a
// cancel is looked at; lets a test hold a load at a known point.
void SetLoadObserverForTesting(std::function<void(std::uint32_t rowsDone)> observer);

} // namespace platform
