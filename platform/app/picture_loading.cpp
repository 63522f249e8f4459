#include "picture_loading.h"

#include "native_path.h"
#include "picture_error.h"
#include "picture_loader.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <exception>
#include <thread>

namespace platform {

namespace {

std::atomic<bool> loadRunning{false};
std::function<void(std::uint32_t)> loadObserver;

struct LoadCancelled {};

// What the worker and the interface share. The worker writes `picture` or
// `error` and then sets `finished`.
struct LoadState {
    std::atomic<std::uint32_t> rowsDone{0};
    std::atomic<std::uint32_t> rows{0};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    QImage picture;
    std::exception_ptr error;
};

void loadOnWorker(const QByteArray& path, QRgb background, LoadState& state, QEventLoop& loop)
{
    try {
        QImage picture = LoadNativePicture(path, [&state](std::uint32_t done, std::uint32_t rows) {
            state.rows = rows;
            state.rowsDone = done;
            if (loadObserver)
                loadObserver(done);
            if (state.cancelled)
                throw LoadCancelled{};
        });
        CompositeOver(picture, background);
        state.picture = std::move(picture);
    } catch (const LoadCancelled&) {
    } catch (...) {
        state.error = std::current_exception();
    }
    state.finished = true;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
}

// Holds back input to every window but the progress window, and the
// closing of any window, for as long as it lives.
class InputHold final : public QObject {
public:
    InputHold()
    {
        loadRunning = true;
        qApp->installEventFilter(this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~InputHold() override
    {
        QApplication::restoreOverrideCursor();
        qApp->removeEventFilter(this);
        loadRunning = false;
    }
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    QWidget* allowed = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!isInput(event))
            return false;
        // The window system's events reach each widget through here.
        auto* widget = qobject_cast<QWidget*>(watched);
        return widget != nullptr && (allowed == nullptr || widget->window() != allowed);
    }

private:
    // Everything a person does, and moves with a button held (the rest of a
    // press that was held back); plain moves only hover.
    static bool isInput(const QEvent* event)
    {
        switch (event->type()) {
        case QEvent::MouseMove:
            return static_cast<const QMouseEvent*>(event)->buttons() != Qt::NoButton;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::Close:
            return true;
        default:
            return false;
        }
    }
};

QString fileNameOf(const QByteArray& path)
{
    const QString shown = ShownName(path);
    return shown.mid(shown.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

bool PictureLoadRunning()
{
    return loadRunning;
}

void SetLoadObserverForTesting(std::function<void(std::uint32_t)> observer)
{
    loadObserver = std::move(observer);
}

std::optional<QImage> LoadPictureShowingProgress(const QByteArray& nativePath, QWidget* owner, QRgb background)
{
    InputHold hold;
    LoadState state;
    QEventLoop loop;
    std::thread worker(loadOnWorker, nativePath, background, std::ref(state), std::ref(loop));

    QProgressDialog* progress = nullptr;
    QTimer showProgress;
    showProgress.setSingleShot(true);
    showProgress.setTimerType(Qt::PreciseTimer);
    QObject::connect(&showProgress, &QTimer::timeout, [&] {
        progress = new QProgressDialog(QStringLiteral("Loading %1").arg(fileNameOf(nativePath)),
                                       QStringLiteral("Cancel"), 0, 1, owner);
        progress->setAttribute(Qt::WA_DeleteOnClose, false);
        progress->setWindowTitle(owner != nullptr ? owner->window()->windowTitle() : QString());
        progress->setWindowModality(Qt::ApplicationModal);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->setMinimumDuration(0);
        hold.allowed = progress;
        // The Cancel button and closing the window cancel; Esc rejects.
        const auto cancel = [&state, progress] {
            state.cancelled = true;
            progress->hide();
        };
        QObject::connect(progress, &QProgressDialog::canceled, cancel);
        QObject::connect(progress, &QDialog::rejected, cancel);
        progress->show();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (progress != nullptr && !state.cancelled) {
            progress->setMaximum(int(std::max<std::uint32_t>(1, state.rows)));
            progress->setValue(int(state.rowsDone));
        }
    });
    showProgress.start(kProgressDelayMs);
    poll.start(50);

    // The worker ends the loop once it has finished; after a cancel it
    // stops at its next report of rows done.
    if (!state.finished)
        loop.exec();
    poll.stop();
    showProgress.stop();
    if (progress != nullptr)
        progress->hide();
    worker.join();
    delete progress;

    if (state.cancelled)
        return std::nullopt;
    if (state.error)
        std::rethrow_exception(state.error);
    return std::move(state.picture);
}

} // namespace platform
