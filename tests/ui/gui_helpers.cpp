/*
 * Carries out the GUI test helpers: program windows created in a chosen current directory and
 * restored afterwards, waits on modal windows polled from a timer, clicks sent through the window
 * system, and small test pictures. A flag shared at file level is cleared by each whenModal call,
 * set by its time-out and read by timedOut; captureErrorBox is built on whenModal. An object at
 * namespace scope points the XDG data and config locations at a temporary folder during static
 * initialisation. The helpers that reach Form1 or Form2 need a ProgramWindows object to exist.
 */
#include "gui_helpers.h"

#include "ui/Unit3.h"
#include "state/chooser_settings.h"
#include "state/results_table_settings.h"
#include "logic/point_capture.h"
#include "ui/program_windows.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QStyleHints>
#include <QTimer>
#include <QtTest>

#include <algorithm>

namespace gui_test {

namespace {

// Shared by every wait: each whenModal call clears it, so a later call hides an earlier give-up
// from timedOut.
bool gaveUp = false;
// A single slot, so a second ProgramWindows created while one exists would overwrite the directory
// to go back to.
QString previousDirectory;

// Every test program keeps the results it measures, and what the toolkit
// remembers of its file dialogs, in folders of its own, removed at its
// end: never in the user's. Set before main, so before either place is
// first asked for.
struct PrivateDataFolder {
    PrivateDataFolder()
    {
        // When the temporary folder could not be made, the environment is left as it was.
        if (!folder.isValid())
            return;
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath(QStringLiteral("config"))));
    }
    QTemporaryDir folder;
};
// Its QTemporaryDir removes the folder, with everything written into it, when this object is
// destroyed at program exit.
const PrivateDataFolder privateData;

} // namespace

ProgramWindows::ProgramWindows(const QString& startDirectory, Run run)
{
    // The two settings files are removed first, and only then is the keys hint recorded, so that
    // record is the single setting a first run starts with.
    if (run == Run::First) {
        QFile::remove(chooser_settings::Path());
        QFile::remove(results_table_settings::Path());
        // A user who has seen the first picture's note on the keys (its
        // own test starts without it).
        chooser_settings::SetKeysHintShown();
    }
    previousDirectory = QDir::currentPath();
    // Changed before the windows are created, so anything they read from the current directory at
    // creation sees `startDirectory`.
    QDir::setCurrent(startDirectory);
    windows_ = std::make_unique<::ProgramWindows>();
    Form1->show();
    // Cleared so that points captured in an earlier test do not carry over into this one.
    logic::CapturedPoints = 0;
}

ProgramWindows::~ProgramWindows()
{
    // The windows go before the directory is restored, so they are torn down in the directory they
    // were created in.
    windows_.reset();
    QDir::setCurrent(previousDirectory);
}

QTimer* whenModal(QWidget* window, std::function<void(QWidget*)> action)
{
    gaveUp = false;
    // The timer has no parent: it deletes itself after acting, or the caller deletes it to cancel.
    // It polls every 5 ms.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        // With a window given, that window must be both the active modal widget and visible; with
        // nullptr, any QMessageBox will do.
        const bool ready = window != nullptr ? modal == window && window->isVisible()
                                             : qobject_cast<QMessageBox*>(modal) != nullptr;
        if (ready) {
            // Stopped before the action runs, so a modal loop the action opens cannot fire it a
            // second time.
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    // Fires also inside a modal loop that the action itself got stuck in.
    // Generous: under the sanitizers on a loaded machine a fit behind a
    // window can take several seconds before its box comes up, and giving
    // up then would leave that box open with no one to close it.
    const QPointer<QWidget> expected = window;
    // The polling timer is the context, so when it is deleted, after acting or by the caller, Qt
    // drops this give-up as well.
    QTimer::singleShot(30000, timer, [expected] {
        gaveUp = true;
        while (QWidget* open = QApplication::activeModalWidget())
            open->close();
        // QPointer becomes null if the window was deleted during the wait, so the close is
        // skipped.
        if (expected)
            expected->close();
    });
    timer->start();
    return timer;
}

bool noWindowLeftOpen()
{
    if (QApplication::activeModalWidget() != nullptr)
        return false;
    const QWidgetList windows = QApplication::topLevelWidgets();
    // Any visible top-level widget, whatever its kind, counts as a window left open.
    return std::none_of(windows.begin(), windows.end(), [](const QWidget* w) { return w->isVisible(); });
}

bool timedOut()
{
    return gaveUp;
}

ErrorBox captureErrorBox(const std::function<void()>& trigger)
{
    ErrorBox seen;
    // QPointer, because once it has acted the timer deletes itself and this becomes null, making
    // the delete below a no-op. If no box ever came, the delete cancels the wait together with its
    // give-up.
    const QPointer<QTimer> waiting = whenModal(nullptr, [&seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        seen.shown = true;
        seen.text = box->text();
        seen.title = box->windowTitle();
        seen.icon = box->icon();
        seen.applicationModal = box->windowModality() == Qt::ApplicationModal;
        for (QAbstractButton* button : box->buttons())
            seen.buttons << button->text();
        // The OK button is clicked when the box has one, so the box closes as a user would close
        // it; otherwise the box is closed.
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->close();
    });
    // The trigger runs the box's modal loop, and inside that loop the polling timer fires and
    // reads the box.
    trigger();
    delete waiting.data();
    return seen;
}

void clickThroughWindow(QWidget* widget, QPoint position, Qt::MouseButton button)
{
    QWidget* window = widget->window();
    // The event goes to the top-level QWindow, so the position is mapped into that window's
    // coordinates.
    const QPoint inWindow = widget->mapTo(window, position);
    QTest::mouseClick(window->windowHandle(), button, {}, inWindow);
}

void doubleClickThroughWindow(QWidget* widget, QPoint position)
{
    QWidget* window = widget->window();
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, position));
}

void pressThroughWindowAt(QWidget* window, QPointF local)
{
    // Press and release are injected straight into the window-system event path, each with the
    // shared QTest timestamp raised by one.
    qt_handleMouseEvent(window->windowHandle(), local, window->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                        QEvent::MouseButtonPress, Qt::NoModifier, ++QTest::lastMouseTimestamp);
    qt_handleMouseEvent(window->windowHandle(), local, window->mapToGlobal(local), Qt::NoButton, Qt::LeftButton,
                        QEvent::MouseButtonRelease, Qt::NoModifier, ++QTest::lastMouseTimestamp);
    // Moving the shared timestamp on by a full double-click interval keeps the next press from
    // pairing with this one.
    QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
    // Delivers the injected events before returning.
    QCoreApplication::processEvents();
}

bool showInPictureWindow(const QImage& picture, const QString& title)
{
    // The picture, and scroll ranges equal to its size, are set as the chooser sets them before
    // the window is shown.
    Form2->Image1->SetPicture(picture);
    Form2->ScrollBox->SetHorzRange(picture.width());
    Form2->ScrollBox->SetVertRange(picture.height());
    if (!title.isEmpty())
        Form2->setWindowTitle(title);
    Form2->show();
    return QTest::qWaitForWindowExposed(Form2);
}

void waitUntilSeen()
{
    // The double-click interval plus 50 ms.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
}

void writeBitmap(const QString& path, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(200, 220, 240));
    // For a 1 x 1 picture all four corners are the same pixel.
    for (const QPoint corner : {QPoint(0, 0), QPoint(width - 1, 0), QPoint(0, height - 1), QPoint(width - 1, height - 1)})
        image.setPixelColor(corner, Qt::red);
    image.save(path, "BMP");
}

void clickListedFile(const QString& name)
{
    platform::TFileListBox* list = Form1->FileListBox1;
    const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
    // On failure QVERIFY2 returns from this function, so no click is made; the caller goes on
    // unless it checks QTest::currentTestFailed.
    QVERIFY2(found.size() == 1, qPrintable(name));
    list->scrollToItem(found.first());
    clickThroughWindow(list->viewport(), list->visualItemRect(found.first()).center());
}

void hoverPixel(int x, int y)
{
    QWidget* viewport = Form2->ScrollBox->viewport();
    // The pointer first goes to the neighbouring pixel, so the second move always changes
    // position.
    QTest::mouseMove(Form2->windowHandle(), viewport->mapTo(Form2, QPoint(x + 1, y)));
    QTest::mouseMove(Form2->windowHandle(), viewport->mapTo(Form2, QPoint(x, y)));
    QCoreApplication::processEvents();
}

} // namespace gui_test
