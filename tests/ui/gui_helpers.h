#pragma once
// Helpers for tests through the real windows: create them as the program
// does, act on modal windows from the event loop, and read error boxes.

#include <QMessageBox>
#include <QTimer>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class ProgramWindows;

namespace gui_test {

// The program as at start-up: the three windows, created in the program's
// order with the process's current directory set to `startDirectory`, only
// Form1 shown, and no point captured yet. The windows are destroyed again,
// in reverse order, with the object. A first run, unless Run::Again: what the
// chooser remembered of an earlier one is forgotten.
class ProgramWindows {
public:
    enum class Run { First, Again };
    explicit ProgramWindows(const QString& startDirectory, Run run = Run::First);
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

private:
    std::unique_ptr<::ProgramWindows> windows_;
};

// Runs `action` from the event loop once QApplication::activeModalWidget()
// is `window` (or, with nullptr, any window of type QMessageBox). Gives up
// after a few seconds, closing every modal window so that no test hangs,
// and reports that through `timedOut()`. Deleting the returned timer
// cancels the wait.
QTimer* whenModal(QWidget* window, std::function<void(QWidget*)> action);
bool timedOut();

// True when no top-level window is visible and none is modal: what every
// test must leave behind once the program's windows are gone.
bool noWindowLeftOpen();

struct ErrorBox {
    bool shown = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool applicationModal = false;
};

// Runs `trigger` (which should end up showing an error box), reads the box
// and presses its OK button.
ErrorBox captureErrorBox(const std::function<void()>& trigger);

// Clicks at `position` of `widget` through the window system, as a real
// press arrives: the event passes Qt's modality checks, unlike QTest's
// clicks on a widget, which are delivered to it directly.
void clickThroughWindow(QWidget* widget, QPoint position, Qt::MouseButton button = Qt::LeftButton);
void doubleClickThroughWindow(QWidget* widget, QPoint position);
// A press and release of the left button at `local` (logical, with a
// fraction: a screen pixel d under display scale s arrives at d / s) in
// `window`, through the window system, never taken as part of a double click.
void pressThroughWindowAt(QWidget* window, QPointF local);

// The picture window showing `picture` at natural size as the chooser
// leaves it, but not modally, so that a test can act on it directly;
// captioned `title` when one is given. False when it never got on screen.
bool showInPictureWindow(const QImage& picture, const QString& title = {});

// Waits as long as a person takes to see a window that has just opened:
// keys typed before that are not taken by the measurement window.
void waitUntilSeen();

// Writes a 24-bit bitmap of the given size: pale blue, with a red pixel at
// each corner.
void writeBitmap(const QString& path, int width, int height);

// Clicks the chooser's file list on the entry `name` (scrolled into view),
// through the window system; fails the test when it is not listed once.
void clickListedFile(const QString& name);

// The pointer over pixel (x, y) of the picture window's picture, at natural
// size and not scrolled (moved there from the pixel beside it, so that the
// move is seen even where the pointer already was).
void hoverPixel(int x, int y);

} // namespace gui_test

// A main() for a GUI test class: our application object, 96 dpi metrics.
#define GUI_TEST_MAIN(TestClass)                                 \
    int main(int argc, char** argv)                              \
    {                                                            \
        QApplication::setAttribute(Qt::AA_Use96Dpi);             \
        platform::TApplication application(argc, argv);          \
        TestClass test;                                          \
        return QTest::qExec(&test, argc, argv);                  \
    }
