#include "app/background_work.h"
#include "app/test_hooks.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QTimer>

#include <exception>
#include <thread>

namespace platform {

namespace {

std::atomic<bool> workRunning{false};
std::function<void(WorkProgress&)> workStart;

// Holds back input to every window but the progress window, and the
// closing of any window, for as long as it lives.
class InputHold final : public QObject {
public:
    InputHold()
    {
        workRunning = true;
        qApp->installEventFilter(this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~InputHold() override
    {
        QApplication::restoreOverrideCursor();
        qApp->removeEventFilter(this);
        workRunning = false;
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
        const bool held = widget != nullptr && (allowed == nullptr || widget->window() != allowed);
        // A close request is refused, not just unheard: an accepted one
        // would hide the window without its closing handler.
        if (held && event->type() == QEvent::Close)
            event->ignore();
        return held;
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

// The scale the progress bar counts in: QProgressDialog takes ints.
int barValue(std::uint64_t value, std::uint64_t total)
{
    constexpr std::uint64_t kSteps = 1000;
    return total == 0 ? 0 : int(std::min(kSteps, value * kSteps / total));
}

} // namespace

void SetWorkStartForTesting(std::function<void(WorkProgress&)> observer)
{
    workStart = std::move(observer);
}

bool BackgroundWorkRunning()
{
    return workRunning;
}

bool RunShowingProgress(const QString& label, QWidget* owner, const std::function<void(WorkProgress&)>& work)
{
    // One work at a time, whatever asks for another (a queued call, an
    // accessibility client's action): the second does not run.
    if (workRunning)
        return false;
    InputHold hold;
    WorkProgress progress;
    std::atomic<bool> finished{false};
    std::exception_ptr error;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            if (workStart)
                workStart(progress);
            work(progress);
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    QProgressDialog* dialog = nullptr;
    QTimer showProgress;
    showProgress.setSingleShot(true);
    showProgress.setTimerType(Qt::PreciseTimer);
    QObject::connect(&showProgress, &QTimer::timeout, [&] {
        dialog = new QProgressDialog(label, QStringLiteral("Cancel"), 0, 1000, owner);
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->setWindowTitle(owner != nullptr ? owner->window()->windowTitle() : QString());
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumDuration(0);
        hold.allowed = dialog;
        // The Cancel button and closing the window cancel; Esc rejects.
        const auto cancel = [&progress, dialog] {
            progress.cancelled = true;
            dialog->hide();
        };
        QObject::connect(dialog, &QProgressDialog::canceled, cancel);
        QObject::connect(dialog, &QDialog::rejected, cancel);
        dialog->show();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (dialog != nullptr && !progress.cancelled)
            dialog->setValue(barValue(progress.done, progress.total));
    });
    showProgress.start(kProgressDelayMs);
    poll.start(50);

    // The worker ends the loop once it has finished; after a cancel it
    // stops at its next look at the request.
    if (!finished)
        loop.exec();
    // The loop ended before the work: the program is quitting. The work is
    // cancelled rather than waited for to its end.
    if (!finished)
        progress.cancelled = true;
    poll.stop();
    showProgress.stop();
    if (dialog != nullptr)
        dialog->hide();
    worker.join();
    delete dialog;

    if (progress.cancelled)
        return false;
    if (error)
        std::rethrow_exception(error);
    return true;
}

} // namespace platform
