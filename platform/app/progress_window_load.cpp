/*
 * Loads a picture as background work through RunShowingProgress, decoding the page and then
 * compositing it over the background. Row reports from the decoder feed the shared WorkProgress. A
 * cancel is noticed at each row report and during compositing by throwing LoadCancelled, which the
 * work catches itself, so the run ends quietly and the function returns nothing. Other exceptions
 * leave the work uncaught here.
 */
#include "app/progress_window_load.h"
#include "app/test_hooks.h"

#include "app/background_work.h"
#include "files/native_path.h"
#include "picture/picture_error.h"
#include "picture/picture_file_loader.h"

namespace platform {

namespace {

// Test hook called on the worker thread at each row report, before the cancel check.
std::function<void(std::uint32_t)> loadObserver;

struct LoadCancelled {};

QString fileNameOf(const QByteArray& path)
{
    // Keeps what follows the last "/", e.g. "/data/pic.bmp" gives "pic.bmp"; without a slash
    // lastIndexOf is -1 and the whole name is kept.
    const QString shown = ShownName(path);
    return shown.mid(shown.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

bool PictureLoadRunning()
{
    return BackgroundWorkRunning();
}

void SetLoadObserverForTesting(std::function<void(std::uint32_t)> observer)
{
    loadObserver = std::move(observer);
}

std::optional<QImage> LoadPictureShowingProgress(const QByteArray& nativePath, QWidget* owner, QRgb background,
                                                 int page)
{
    // Written only when decoding and compositing both finished without a cancel.
    QImage loaded;
    const bool ran = RunShowingProgress(QStringLiteral("Loading %1").arg(fileNameOf(nativePath)), owner,
                                        [&](WorkProgress& progress) {
                                            try {
                                                QImage picture = LoadNativePicture(
                                                    nativePath, [&progress](std::uint32_t done, std::uint32_t rows) {
                                                        progress.total = rows;
                                                        progress.done = done;
                                                        if (loadObserver)
                                                            loadObserver(done);
                                                        // After a cancel the load stops at its next report.
                                                        if (progress.cancelled)
                                                            throw LoadCancelled{};
                                                    }, page);
                                                CompositeOver(picture, background, [&progress] {
                                                    if (progress.cancelled)
                                                        throw LoadCancelled{};
                                                });
                                                loaded = std::move(picture);
                                            } catch (const LoadCancelled&) {
                                            }
                                        });
    // RunShowingProgress gives false when the user cancelled; the image is then dropped.
    if (!ran)
        return std::nullopt;
    return loaded;
}

} // namespace platform
