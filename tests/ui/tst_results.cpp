// The results table through the real windows and its real journal: every
// computed result (and every pattern measured) becomes a row at once and
// reaches the journal, a failed computation adds none; Ctrl+T from each
// window opens the table modally over it and Esc closes it; the summary of
// the selected rows; Copy as tab-separated rows; Export to CSV, and a
// failed export that keeps what was there; Delete, Undo and Clear; a
// journal that cannot be written warns once and loses nothing; a damaged
// journal keeps what can be read and is set aside; a killed program's
// result is there at the next start; Ctrl+S saves the picture with its
// marks and caption.

#include "ui/Unit3.h"
#include "ui/program_windows.h"
#include "ui/calibrations_window.h"
#include "gui_helpers.h"
#include "controls/overlay_painting.h"
#include "ui/pattern_result.h"
#include "logic/point_capture.h"
#include "logic/spacing.h"
#include "logic/measurement_record.h"
#include "logic/result_row.h"
#include "ui/results_model.h"
#include "state/results_store.h"
#include "state/open_picture.h"
#include "ui/results_window.h"
#include "synthetic_patterns.h"
#include "synthetic_picture.h"
#include "app/tapplication.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <QAccessible>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QProcess>
#include <QSortFilterProxyModel>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns the whole file, or an empty array when it cannot be opened. A missing file and an empty
// one therefore compare alike, and the export tests compare against this to see that a file was
// left as it was.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates, then writes every byte. QVERIFY and QCOMPARE in a void helper return from the helper
// only. The calling test goes on, but the failure is still recorded against it.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Runs `action` on the first modal window of type T once it is up.
template <typename T>
void whenModalOfType(std::function<void(T*)> action)
{
    // The timer lives on the heap because this function returns before the modal window exists.
    // The modal window's own event loop runs it every 5 ms until a window of type T is active and
    // visible.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [=] {
        // qobject_cast yields null when the active modal window is of another type, so other modal
        // windows are waited past. The timer is stopped and scheduled for deletion before `action`
        // runs, because `action` may start nested event loops that would otherwise fire this
        // timeout again.
        if (T* window = qobject_cast<T*>(QApplication::activeModalWidget()); window != nullptr && window->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(window);
        }
    });
    // Safety net: if nothing matched within 5000 ms, every modal window still open is closed so
    // the test cannot hang. The single shot has the timer as its context, so it is cancelled once
    // the timer is deleted after a match.
    QTimer::singleShot(5000, timer, [] {
        while (QWidget* open = QApplication::activeModalWidget())
            open->close();
    });
    timer->start();
}

// Chooses `path` in the next file dialog; `beforeAccepting` runs then.
void chooseInFileDialog(const QString& path, std::function<void()> beforeAccepting = {})
{
    // accept is invoked with a direct connection, so it runs at once inside the callback while the
    // dialog's exec loop is spinning; the dialog then returns the selected file to whatever opened
    // it. `beforeAccepting` runs between selecting and accepting; the export-failure test uses it
    // to remove the chosen folder.
    whenModalOfType<QFileDialog>([path, beforeAccepting](QFileDialog* dialog) {
        dialog->selectFile(path);
        if (beforeAccepting)
            beforeAccepting();
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
}

// Presses the compute button `times` times in the measurement window the
// two presses at `first` and `second` open, then closes it; the result as
// the window showed it goes to `shown`.
void measure(QPoint first, QPoint second, int times = 1, QString* shown = nullptr)
{
    // The handler is registered before the two presses because the second press opens the
    // measurement window modally, and the press call returns only after that window closes. The
    // fields are read before close because closing empties them. Edit3 and Edit4 joined with a dot
    // give the same text that a row's result holds.
    gui_test::whenModal(Form3, [times, shown](QWidget* window) {
        for (int i = 0; i < times; ++i)
            QTest::mouseClick(Form3->Button1, Qt::LeftButton);
        if (shown != nullptr)
            *shown = Form3->Edit3->text() + "." + Form3->Edit4->text();
        window->close();
    });
    // The first press marks the first point; the second marks the second point and opens the
    // measurement window. The coordinates are image pixels as Image1MouseDown takes them.
    Form2->Image1MouseDown(Qt::LeftButton, {}, first.x(), first.y());
    Form2->Image1MouseDown(Qt::LeftButton, {}, second.x(), second.y());
}

// A two-point row with fixed coordinates 1, 2, 3, 4 and result text "x", under the default
// calibration. Only `spacing` differs between rows made here, so tests identify rows by their
// unrounded value (for example `*unrounded == 2.0`). The Python check later reads "x" back as the
// result column.
logic::ResultRow pointsRow(double spacing)
{
    return logic::PointsRow(1, 2, 3, 4, spacing, "x", logic::DefaultCalibration());
}

// main compares argv[1] with this text and runs computeAndWait instead of the tests. The kill test
// relaunches its own executable with it.
const char* const kChildArgument = "--compute-and-wait";

// The child of the kill test: the program's windows, a result computed,
// then it waits to be killed.
int computeAndWait(int argc, char** argv)
{
    // Points the data folder at the parent's temporary directory. The child's journal path is
    // derived from XDG_DATA_HOME, so the parent can open the same file afterwards; this line comes
    // before the application and the store are built.
    qputenv("XDG_DATA_HOME", qgetenv("RESULTS_TEST_DATA"));
    platform::TApplication application(argc, argv);
    QTemporaryDir start;
    gui_test::ProgramWindows windows(start.path());
    Results().Load();
    // Only the path is recorded; no such file exists. The parent checks that the row's file is
    // "killed.bmp".
    ShownPicture().Open("/lab/killed.bmp");
    // These four fields take the same two points that measure({10, 20}, {110, 20}) gives by
    // pressing: 10 and 20 for the first point, 110 and 20 for the second.
    Form3->Edit1->setText(QStringLiteral("10"));
    Form3->Edit5->setText(QStringLiteral("20"));
    Form3->Edit2->setText(QStringLiteral("110"));
    Form3->Edit6->setText(QStringLiteral("20"));
    Form3->Button1->click();
    // Prints "computed " followed by the shown result, then flushes at once. Stdout to a pipe is
    // block-buffered, and the process never exits normally, so without the flush the parent would
    // read nothing. The parent waits for the newline and takes the text after the first nine
    // characters.
    std::printf("computed %s.%s\n", qPrintable(Form3->Edit3->text()), qPrintable(Form3->Edit4->text()));
    std::fflush(stdout);
    // Never returns. The parent ends the process with SIGKILL, so no shutdown code runs. The row
    // must already be in the journal by the time the line above was printed.
    for (;;)
        QThread::sleep(1);
}

} // namespace

// Each private slot is one test. QtTest runs init before and cleanup after every one. The shared
// store behind Results() and the global windows Form1, Form2 and Form3 carry state between steps
// inside a test.
class TestResults : public QObject {
    Q_OBJECT

private slots:
    // Every test starts with no journal file, no journal folder and an empty in-memory store. It
    // also gets fresh program windows whose start folder is the shared sandbox.
    void init()
    {
        // Each test starts from an empty journal.
        QFile::remove(Results().Path());
        // Removing the whole folder also drops set-aside damaged copies. It also clears the
        // directory that the unwritable-journal test creates at the journal's own path, which
        // QFile::remove above cannot delete.
        QDir(QFileInfo(Results().Path()).absolutePath()).removeRecursively();
        // Reloading after the removal empties the in-memory rows; otherwise rows added by the
        // previous test would carry over.
        Results().Load();
        windows = std::make_unique<gui_test::ProgramWindows>(sandbox.path());
    }
    // The picture window is closed before the windows are destroyed. A modal window a test leaves
    // up makes the check below fail here instead of blocking the next test.
    void cleanup()
    {
        if (Form2->isVisible())
            Form2->close();
        windows.reset();
        QVERIFY(gui_test::noWindowLeftOpen());
    }

    // The whole path from opening a picture to a stored row, checked with a folder and a file
    // whose names are bytes that do not decode as UTF-8.
    void everyComputedResultIsARowAtOnce()
    {
        // Opened through the chooser, with a name that is not UTF-8.
        const QByteArray folder = QFile::encodeName(sandbox.path()) + "/r\xe9seau";
        // The folder is created with the raw byte path because such a name cannot round-trip
        // through QString.
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        const QByteArray file = "spot \xff.bmp";
        const QByteArray path = folder + "/" + file;
        // Written under a plain name, then given its odd bytes.
        gui_test::writeBitmap(sandbox.filePath(QStringLiteral("plain.bmp")), 300, 200);
        QVERIFY(::rename(QFile::encodeName(sandbox.filePath(QStringLiteral("plain.bmp"))).constData(), path.constData()) == 0);
        QString shown;
        bool failedAddedNone = false;
        // OpenNamedPicture shows the picture window modally and returns only when it closes, so
        // the whole measurement runs in this handler, registered before that call.
        gui_test::whenModal(Form2, [&](QWidget* window) {
            // Pressing twice gives two rows.
            measure({10, 20}, {110, 20}, 2, &shown);
            // A computation that fails adds nothing.
            const std::size_t before = Results().Rows().size();
            // With the first field emptied, computing fails with an error box. The row count taken
            // just before must not change.
            gui_test::whenModal(Form3, [&](QWidget* measurement) {
                Form3->Edit1->setText(QString());
                const gui_test::ErrorBox box =
                    gui_test::captureErrorBox([] { QTest::mouseClick(Form3->Button1, Qt::LeftButton); });
                failedAddedNone = box.shown && Results().Rows().size() == before;
                measurement->close();
            });
            // Two close presses (5,5) and (7,7) open the measurement window for the failing
            // computation.
            Form2->Image1MouseDown(Qt::LeftButton, {}, 5, 5);
            Form2->Image1MouseDown(Qt::LeftButton, {}, 7, 7);
            window->close();
        });
        Form1->OpenNamedPicture(path);
        // Names the toolkit cannot decode are removed by their bytes.
        ::unlink(path.constData());
        ::rmdir(folder.constData());
        QVERIFY(!gui_test::timedOut());
        QVERIFY(failedAddedNone);
        // The fields were emptied on close; the rows keep what they showed.
        QCOMPARE(Form3->Edit3->text(), QString());
        const logic::ResultRows& rows = Results().Rows();
        QCOMPARE(rows.size(), std::size_t(2));
        const logic::ResultRow& row = rows[0];
        QCOMPARE(row.method, logic::ResultMethod::Points);
        QCOMPARE(QByteArray::fromStdString(row.folder), folder);
        QCOMPARE(QByteArray::fromStdString(row.file), file);
        // Point fields are optional in a row; a two-point row has all four. From (10,20) to
        // (110,20) the distance is 100.
        QCOMPARE(*row.x1, 10);
        QCOMPARE(*row.y1, 20);
        QCOMPARE(*row.x2, 110);
        QCOMPARE(*row.y2, 20);
        QCOMPARE(*row.distance, 100.0);
        QCOMPARE(QString::fromStdString(*row.result), shown);
        // ComputeSpacing takes both x values first, then both y values: (10, 110, 20, 20).
        QCOMPARE(*row.unrounded, logic::ComputeSpacing(10, 110, 20, 20));
        QCOMPARE(QString::fromStdString(*row.calibration), QStringLiteral("default"));
        // The two presses give distinct ids and non-decreasing times, even when both fall in the
        // same millisecond.
        QVERIFY(rows[1].id != row.id);
        QVERIFY(rows[1].timeMs >= row.timeMs);
        // In the journal as they are in the table.
        ResultsStore again(Results().Path());
        again.Load();
        QVERIFY(again.Problem().isEmpty());
        QVERIFY(again.Rows() == rows);
        // Shown as the chooser shows such names.
        ResultsForm* table = ResultsWindow();
        // In the table model, column 1 is the folder, column 2 the file and column 9 the result.
        // Bytes that do not decode are shown as \x escapes with capital hex digits.
        gui_test::whenModal(table, [&](QWidget* window) {
            const QAbstractItemModel* model = table->ResultsTable->model();
            QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("spot \\xFF.bmp"));
            QVERIFY(model->index(0, 1).data().toString().endsWith(QStringLiteral("/r\\xE9seau")));
            QCOMPARE(model->index(0, 9).data().toString(), shown);
            window->close();
        });
        // ShowResults opens the table modally; the handler above runs inside it.
        Form1->ShowResults(Form1);
    }

    void aMeasuredPatternIsARow()
    {
        // A fixed seed makes the same synthetic grating on every run, with the spacing
        // `plan.spacing1` of 150 that the row must recover.
        std::mt19937 random(5);
        synthetic::PatternPlan plan;
        plan.width = 900;
        plan.height = 240;
        plan.spacing1 = 150;
        const synthetic::PatternPhoto photo = synthetic::MakePatternPhoto(plan, random);
        QVERIFY(gui_test::showInPictureWindow(synthetic::GreyPicture(synthetic::Render(photo.scene, random)),
                                              QStringLiteral("grating.bmp")));
        // The shown image comes from showInPictureWindow. The row takes its folder "/lab" and file
        // "grating.bmp" from the path recorded here.
        ShownPicture().Open("/lab/grating.bmp");
        std::size_t rowsWhileShown = 0;
        // The count is read while the pattern result window is still up, proving the row is stored
        // before the user reads or closes it.
        gui_test::whenModal(Form2->PatternWindow(), [&](QWidget* window) {
            rowsWhileShown = Results().Rows().size();
            window->close();
        });
        // P on the image starts the pattern measurement, whose result window opens modally.
        QTest::keyClick(Form2->Image1, Qt::Key_P);
        QVERIFY(!gui_test::timedOut());
        // Kept before the result window was even read.
        QCOMPARE(rowsWhileShown, std::size_t(1));
        const logic::ResultRow row = Results().Row(0);
        QCOMPARE(row.method, logic::ResultMethod::Pattern);
        QCOMPARE(row.file, std::string("grating.bmp"));
        QCOMPARE(row.folder, std::string("/lab"));
        // Pattern rows have no points and no result text; their values sit in the spacing fields.
        QVERIFY(!row.x1 && !row.result);
        // Recovered spacing must match the synthetic one within 100e-6 relative, that is 100 parts
        // per million.
        QVERIFY(std::fabs(*row.spacing / photo.spacing1 - 1) < 100e-6);
        QVERIFY(*row.uSpacing > 0);
        // Under the default calibration the calibrated spacing equals the raw one.
        QCOMPARE(*row.calibrated, *row.spacing);
        QCOMPARE(*row.dimensions, 1LL);
        QVERIFY(*row.spotsUsed >= 3);
        QVERIFY(row.residual.has_value());
    }

    // Rows measured in the windows say where they came from, as the command
    // line's records do: the photo's hash, size and time, the program, the
    // set-up and its hash; in the table and in the journal.
    void aRowSaysWhereItCameFrom()
    {
        std::mt19937 random(5);
        synthetic::PatternPlan plan;
        plan.width = 900;
        plan.height = 240;
        plan.spacing1 = 150;
        const synthetic::PatternPhoto photo = synthetic::MakePatternPhoto(plan, random);
        const QString path = sandbox.filePath(QStringLiteral("grating.png"));
        // Saved as PNG under the sandbox, so it is opened through the chooser like a real file.
        QVERIFY(synthetic::GreyPicture(synthetic::Render(photo.scene, random)).save(path));
        QByteArray bytes;
        std::string modified;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            // One two-point row, then one pattern row from the same unchanged file; both must
            // carry its hash, size and time.
            measure({10, 20}, {110, 20});
            gui_test::whenModal(Form2->PatternWindow(), [](QWidget* result) { result->close(); });
            QTest::keyClick(Form2->Image1, Qt::Key_P);
            // Written over while shown: the file holds another photo now,
            // which the next row must not claim to come from.
            bytes = readAll(path);
            modified = QFileInfo(path).lastModified().toUTC().toString(Qt::ISODateWithMs).toStdString();
            // After the overwrite the file no longer matches the shown picture. The third row must
            // therefore have no hash, no size and no set-up hash.
            writeAll(path, "another photo");
            measure({10, 20}, {110, 30});
            window->close();
        });
        Form1->OpenNamedPicture(QFile::encodeName(path));
        QVERIFY(!gui_test::timedOut());
        const std::string sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();

        // The set-up hash is SHA-256 over the default calibration's content text, as
        // CalibrationContent writes it.
        const std::string setUp = logic::CalibrationContent(logic::DefaultCalibration());
        const std::string setUpSha256 =
            QCryptographicHash::hash(QByteArray::fromStdString(setUp), QCryptographicHash::Sha256).toHex().toStdString();
        const logic::ResultRows rows = Results().Rows();
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(rows[0].method, logic::ResultMethod::Points);
        QCOMPARE(rows[1].method, logic::ResultMethod::Pattern);
        // Iterates over copies of the first two rows only; the third is checked separately below.
        for (const logic::ResultRow& row : {rows[0], rows[1]}) {
            QCOMPARE(row.sha256.value_or(""), sha256);
            QCOMPARE(row.bytes.value_or(-1), (long long)bytes.size());
            QCOMPARE(row.modified.value_or(""), modified);
            QVERIFY(!row.version.value_or("").empty());
            QCOMPARE(row.calibration.value_or(""), std::string("default"));
            QCOMPARE(row.calibrationSha256.value_or(""), setUpSha256);
            QVERIFY(!row.channel); // a grey photo
        }
        QVERIFY(!rows[2].sha256 && !rows[2].bytes && !rows[2].calibrationSha256);
        ResultsStore again(Results().Path());
        again.Load();
        QVERIFY(again.Rows() == rows);
    }

    // Ctrl+T and Ctrl+L are the window's: they work from the focus a user
    // finds at start-up (the folder list) and from every control of the
    // chooser and of the picture window that takes the focus.
    void ctrlTAndCtrlLWorkWhereverTheFocusIs()
    {
        // At start-up the chooser must be active and hold the focus, so the first check starts
        // from the focus a user actually gets.
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        QVERIFY(QApplication::focusWidget() != nullptr);
        QCOMPARE(QApplication::focusWidget()->window(), Form1);
        // Keys reach the active window only, as under a window manager.
        const auto opens = [](QWidget* from, QWidget* window, Qt::Key key) {
            from->window()->activateWindow();
            if (!QTest::qWaitForWindowActive(from->window()))
                return false;
            from->setFocus(Qt::OtherFocusReason);
            bool shown = false;
            gui_test::whenModal(window, [&](QWidget* modal) {
                shown = true;
                modal->close();
            });
            QTest::keyClick(from, key, Qt::ControlModifier);
            return shown && !gui_test::timedOut() && !window->isVisible();
        };
        QWidget* startFocus = QApplication::focusWidget();
        // The control's object name is the failure message, so a failing control is named in the
        // output.
        QVERIFY2(opens(startFocus, ResultsWindow(), Qt::Key_T), qPrintable(startFocus->objectName()));
        QVERIFY2(opens(startFocus, CalibrationsWindow(), Qt::Key_L), qPrintable(startFocus->objectName()));

        // Tries every child that is visible, enabled and takes tab focus. Children that refuse the
        // focus are skipped, since a user cannot put the focus there. It returns the name and
        // class of each control where either key failed.
        auto everyFocusable = [&](QWidget* window) {
            QStringList failed;
            for (QWidget* control : window->findChildren<QWidget*>()) {
                if (!control->isVisibleTo(window) || !(control->focusPolicy() & Qt::TabFocus) || !control->isEnabled())
                    continue;
                control->setFocus(Qt::TabFocusReason);
                if (QApplication::focusWidget() != control)
                    continue;
                if (!opens(control, ResultsWindow(), Qt::Key_T) ||
                    !opens(control, CalibrationsWindow(), Qt::Key_L))
                    failed << control->objectName() + QStringLiteral(" (") + control->metaObject()->className() + ")";
            }
            return failed;
        };
        QCOMPARE(everyFocusable(Form1), QStringList());
        // A 40×30 image of any content is enough to show the picture window and its focusable
        // controls.
        QVERIFY(gui_test::showInPictureWindow(QImage(40, 30, QImage::Format_RGB32), QStringLiteral("a.bmp")));
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        QCOMPARE(everyFocusable(Form2), QStringList());
    }

    void ctrlTOpensTheTableOverEachWindowAndEscClosesIt()
    {
        QVERIFY(gui_test::showInPictureWindow(QImage(40, 30, QImage::Format_RGB32), QStringLiteral("a.bmp")));
        ResultsForm* table = ResultsWindow();
        // One control from each window: the chooser's list, the picture and a field of the
        // measurement window. The table must open centred over each of them.
        for (QWidget* over : {static_cast<QWidget*>(Form1->FileListBox1), static_cast<QWidget*>(Form2->Image1),
                              static_cast<QWidget*>(Form3->Edit1)}) {
            QWidget* window = over->window();
            // Keys reach the active window only, as under a window manager
            // (the measurement window is active once shown, below).
            if (window != Form3) {
                window->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(window));
            }
            bool modalOverIt = false, closedByEsc = false;
            gui_test::whenModal(table, [&](QWidget*) {
                // Over it means application-modal, with centres at most 2 pixels apart, measured
                // as Manhattan length.
                const QPoint offset = table->frameGeometry().center() - window->frameGeometry().center();
                modalOverIt = table->windowModality() == Qt::ApplicationModal && offset.manhattanLength() <= 2;
                // Esc goes to the table's view, the focus a user has. closedByEsc is read at once,
                // before this handler returns.
                QTest::keyClick(table->ResultsTable, Qt::Key_Escape);
                closedByEsc = !table->isVisible();
            });
            // The measurement window is modal itself. Ctrl+T must be pressed from inside its own
            // handler, so the table stacks over it; waitUntilSeen lets it appear on screen first.
            if (window == Form3) {
                // The measurement window is itself shown modally.
                gui_test::whenModal(Form3, [&](QWidget* measurement) {
                    gui_test::waitUntilSeen();
                    QTest::keyClick(Form3->Edit1, Qt::Key_T, Qt::ControlModifier);
                    measurement->close();
                });
                // Two presses on the picture open the measurement window, whose handler above then
                // opens the table.
                Form2->Image1MouseDown(Qt::LeftButton, {}, 1, 1);
                Form2->Image1MouseDown(Qt::LeftButton, {}, 2, 2);
            } else {
                QTest::keyClick(over, Qt::Key_T, Qt::ControlModifier);
            }
            QVERIFY2(!gui_test::timedOut(), over->objectName().toUtf8());
            QVERIFY2(modalOverIt, over->objectName().toUtf8());
            QVERIFY2(closedByEsc, over->objectName().toUtf8());
        }
        // A plain t is the field's typing, not the table.
        Form3->Edit1->setText(QString());
        QTest::keyClick(Form3->Edit1, Qt::Key_T);
        QCOMPARE(Form3->Edit1->text(), QStringLiteral("t"));
        QVERIFY(!table->isVisible());
        // The chooser's button opens it too; the window is named for screen readers.
        QStringList names;
        gui_test::whenModal(table, [&](QWidget* window) {
            for (QWidget* widget : {static_cast<QWidget*>(table), static_cast<QWidget*>(table->ResultsTable),
                                    static_cast<QWidget*>(table->SummaryText), static_cast<QWidget*>(table->ExportButton)})
                names << QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
            window->close();
        });
        QTest::mouseClick(Form1->ResultsButton, Qt::LeftButton);
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(names, QStringList({"Results", "Measurements", "Summary", "Export CSV…"}));
    }

    void theSummaryIsOfTheSelectedRowsByMethod()
    {
        // Four two-point rows with spacings 1 to 4: mean 2.5; squared deviations sum to 5, so the
        // sample SD is sqrt(5/3) = 1.290994449, and SEM = SD/sqrt(4) = 0.6454972244.
        for (const double spacing : {1.0, 2.0, 3.0, 4.0})
            Results().Add(pointsRow(spacing));
        // Two pattern rows of 10 and 14: mean 12, sample SD sqrt(8) = 2.828427125, SEM =
        // SD/sqrt(2) = 2. Pattern rows are summarised apart from the two-point rows.
        logic::LatticeResult lattice;
        lattice.dimensions = 1;
        lattice.spacing = 10;
        Results().Add(logic::PatternRow(lattice, logic::DefaultCalibration()));
        lattice.spacing = 14;
        Results().Add(logic::PatternRow(lattice, logic::DefaultCalibration()));
        ResultsForm* table = ResultsWindow();
        QStringList all, selected;
        gui_test::whenModal(table, [&](QWidget* window) {
            all = table->SummaryText->toPlainText().split('\n');
            QItemSelectionModel* selection = table->ResultsTable->selectionModel();
            const QAbstractItemModel* model = table->ResultsTable->model();
            // The first, second and fourth two-point rows and both patterns.
            for (const int row : {0, 1, 3, 4, 5})
                selection->select(model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            selected = table->SummaryText->toPlainText().split('\n');
            window->close();
        });
        Form1->ShowResults(Form1);
        QVERIFY(!gui_test::timedOut());
        // Before any selection the summary covers every row and says none is selected.
        QCOMPARE(all.value(0), QStringLiteral("All 6 rows (none selected):"));
        QCOMPARE(all.value(1), QStringLiteral("Two points under default, 4 rows: spacing mean 2.5, SD 1.290994449, SEM 0.6454972244, "
                                              "min 1, max 4 micrometer"));
        QCOMPARE(selected.value(0), QStringLiteral("5 rows selected:"));
        // 1, 2, 4: mean 7/3, SD sqrt(7/3), SEM sqrt(7/9).
        QCOMPARE(selected.value(1), QStringLiteral("Two points under default, 3 rows: spacing mean 2.333333333, SD 1.527525232, "
                                                   "SEM 0.8819171037, min 1, max 4 micrometer"));
        // The third line is the calibrated value of the same three rows, written indented under
        // the spacing line.
        QVERIFY2(selected.value(2).startsWith(QStringLiteral("    under the calibration, 3 rows: mean ")),
                 qPrintable(selected.value(2)));
        QCOMPARE(selected.value(3), QStringLiteral("Pattern under default, 2 rows: spacing mean 12, SD 2.828427125, SEM 2, "
                                                   "min 10, max 14 micrometer"));
    }

    // Rows of different pictures or calibrations are never averaged
    // together, neither over every row nor over a selection; an empty
    // table says so and offers nothing to delete or export.
    void theSummaryHasALineForEachPictureAndCalibration()
    {
        // A two-point row on /lab/`file` under a calibration renamed to `calibration`. Summary
        // groups are keyed by picture and by calibration name.
        auto row = [](double spacing, const char* file, const char* calibration) {
            logic::Calibration c = logic::DefaultCalibration();
            c.name = calibration;
            logic::ResultRow r = logic::PointsRow(1, 2, 3, 4, spacing, "x", c);
            r.folder = "/lab";
            r.file = file;
            return r;
        };
        ResultsForm* table = ResultsWindow();
        QStringList empty;
        bool deleteOnEmpty = true, exportOnEmpty = true;
        // On an empty table, only the "No rows" line is checked, along with whether Delete and
        // Export are enabled.
        gui_test::whenModal(table, [&](QWidget* window) {
            empty = table->SummaryText->toPlainText().split('\n');
            deleteOnEmpty = table->DeleteButton->isEnabled();
            exportOnEmpty = table->ExportButton->isEnabled();
            window->close();
        });
        Form1->ShowResults(Form1);
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(empty, QStringList({"No rows"}));
        QVERIFY(!deleteOnEmpty);
        QVERIFY(!exportOnEmpty);

        // a.bmp under bench gets 1 and 3, b.bmp under bench gets 100, and a.bmp under "other
        // bench" gets 7. That makes three groups that must never be averaged together.
        for (const double spacing : {1.0, 3.0})
            Results().Add(row(spacing, "a.bmp", "bench"));
        Results().Add(row(100, "b.bmp", "bench"));
        Results().Add(row(7, "a.bmp", "other bench"));
        QStringList all, selected;
        gui_test::whenModal(table, [&](QWidget* window) {
            all = table->SummaryText->toPlainText().split('\n');
            QItemSelectionModel* selection = table->ResultsTable->selectionModel();
            const QAbstractItemModel* model = table->ResultsTable->model();
            // Rows 0 and 2 in model order are 1 on a.bmp and 100 on b.bmp. They stay two separate
            // lines even when selected together.
            for (const int r : {0, 2})
                selection->select(model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            selected = table->SummaryText->toPlainText().split('\n');
            window->close();
        });
        Form1->ShowResults(Form1);
        QVERIFY(!gui_test::timedOut());
        // Only lines with ": spacing " are compared, leaving out header and calibrated lines.
        // a.bmp/bench has mean 2, SD sqrt(2) = 1.414213562 and SEM 1; a group of one value says it
        // has no spread.
        const QStringList spacingLines = all.filter(QStringLiteral(": spacing "));
        QCOMPARE(spacingLines,
                 QStringList({"Two points on a.bmp under bench, 2 rows: spacing mean 2, SD 1.414213562, SEM 1, min 1, "
                              "max 3 micrometer",
                              "Two points on b.bmp under bench, 1 row: spacing 100 micrometer (one value: no spread)",
                              "Two points on a.bmp under other bench, 1 row: spacing 7 micrometer (one value: no spread)"}));
        QCOMPARE(all.value(0), QStringLiteral("All 4 rows (none selected):"));
        QCOMPARE(selected.value(0), QStringLiteral("2 rows selected:"));
        QCOMPARE(selected.filter(QStringLiteral(": spacing ")),
                 QStringList({"Two points on a.bmp under bench, 1 row: spacing 1 micrometer (one value: no spread)",
                              "Two points on b.bmp under bench, 1 row: spacing 100 micrometer (one value: no spread)"}));
    }

    // The columns a person reads first fit the window at its size; the
    // others are chosen from the header's menu, and the choice is kept for
    // the next run. Values show the digits their uncertainty supports.
    void theDefaultColumnsFitAndAChosenColumnIsRemembered()
    {
        logic::LatticeResult lattice;
        lattice.dimensions = 1;
        // Uncertainty 0.0000741 shows as 0.000074, and the spacing is rounded at the same sixth
        // decimal: 10.891850578… becomes 10.891851.
        lattice.spacing = 10.891850578355321;
        lattice.uSpacing = 0.0000741;
        logic::ResultRow pattern = logic::PatternRow(lattice, logic::DefaultCalibration());
        // Long folder and file names test that the default columns still fit without a horizontal
        // scroll.
        pattern.folder = "/home/lab/photos/2026-12-17 gratings of the second bench";
        pattern.file = "a grating photographed with the long lens, second try.bmp";
        Results().Add(pattern);
        ResultsForm* table = ResultsWindow();
        QStringList headers;
        QString measured, spacing, uncertainty;
        QStringList cut;
        int scrollRoom = -1;
        bool pointsShownAfter = true;
        gui_test::whenModal(table, [&](QWidget* window) {
            QHeaderView* header = table->ResultsTable->horizontalHeader();
            const QAbstractItemModel* model = table->ResultsTable->model();
            // Headers are collected in visual order and hidden sections are skipped, giving what a
            // person sees from left to right.
            for (int visual = 0; visual < header->count(); ++visual)
                if (!header->isSectionHidden(header->logicalIndex(visual)))
                    headers << model->headerData(header->logicalIndex(visual), Qt::Horizontal).toString();
            // A scroll bar maximum of 0 means every shown column fits in the view's width.
            scrollRoom = table->ResultsTable->horizontalScrollBar()->maximum();
            // Fitted, not squeezed: only the long file name is cut.
            for (int column = 0; column < model->columnCount(); ++column) {
                const QString name = model->headerData(column, Qt::Horizontal).toString();
                const int needed =
                    table->ResultsTable->fontMetrics().horizontalAdvance(model->index(0, column).data().toString());
                if (!header->isSectionHidden(column) && name != QStringLiteral("File") && header->sectionSize(column) < needed)
                    cut << name;
            }
            for (int column = 0; column < model->columnCount(); ++column) {
                const QString name = model->headerData(column, Qt::Horizontal).toString();
                const QString text = model->index(0, column).data().toString();
                if (name == QStringLiteral("Spacing \u00b1 u, micrometer"))
                    measured = text;
                else if (name == QStringLiteral("Spacing, micrometer"))
                    spacing = text;
                else if (name == QStringLiteral("u, micrometer"))
                    uncertainty = text;
            }
            // Shows x1 from the header's menu.
            QTimer::singleShot(0, [&] {
                QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr);
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                for (QAction* action : menu->actions())
                    if (action->text() == QStringLiteral("x1"))
                        menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
            });
            // Emitting the header's signal directly stands in for a right-click at (5, 5).
            emit header->customContextMenuRequested(QPoint(5, 5));
            window->close();
        });
        Form1->ShowResults(Form1);
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(headers, QStringList({"Time", "File", "Method", "Result, micrometer", "Spacing \u00b1 u, micrometer",
                                       "Calibration"}));
        QCOMPARE(scrollRoom, 0);
        QCOMPARE(cut.join(QLatin1Char(',')), QString());
        QCOMPARE(measured, QStringLiteral("10.891851 \u00b1 0.000074"));
        QCOMPARE(spacing, QStringLiteral("10.891851"));
        // The separate uncertainty column must be present but short; a full unrounded double would
        // exceed ten characters.
        QVERIFY2(!uncertainty.isEmpty() && uncertainty.size() <= 10, qPrintable(uncertainty));
        // Remembered: the next run's table shows x1 too.
        ResultsForm later;
        const QAbstractItemModel* model = later.ResultsTable->model();
        for (int column = 0; column < model->columnCount(); ++column)
            if (model->headerData(column, Qt::Horizontal).toString() == QStringLiteral("x1"))
                pointsShownAfter = !later.ResultsTable->isColumnHidden(column);
        QVERIFY(pointsShownAfter);
    }

    // Export starts where the newest row's picture is, writes the rows in
    // the order shown and says where it wrote them.
    void exportWritesTheRowsAsShownAndSaysWhere()
    {
        for (const double spacing : {1.5, 3.5, 2.5}) {
            logic::ResultRow row = pointsRow(spacing);
            // Every row's picture is in the sandbox, so the export dialog must start in that
            // folder.
            row.folder = QFile::encodeName(sandbox.path()).toStdString();
            row.file = "a.bmp";
            Results().Add(row);
        }
        const QString path = sandbox.filePath(QStringLiteral("sorted.csv"));
        QFile::remove(path);
        ResultsForm* table = ResultsWindow();
        QString startFolder, said;
        gui_test::whenModal(table, [&](QWidget* window) {
            // Column 10 is sorted descending, so export must follow this shown order (3.5, 2.5,
            // 1.5), not the order of adding (1.5, 3.5, 2.5).
            table->ResultsTable->sortByColumn(10, Qt::DescendingOrder);
            // The handler reads the dialog's starting folder before choosing the file, which
            // chooseInFileDialog would not report.
            whenModalOfType<QFileDialog>([&](QFileDialog* dialog) {
                startFolder = dialog->directory().absolutePath();
                dialog->selectFile(path);
                QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
            });
            QTest::mouseClick(table->ExportButton, Qt::LeftButton);
            // The report is the visible label whose accessible name is "Exported". It gives the
            // row count and the native-separator path.
            for (QLabel* label : table->findChildren<QLabel*>())
                if (label->accessibleName() == QStringLiteral("Exported") && label->isVisible())
                    said = label->text();
            window->close();
        });
        Form1->ShowResults(Form1);
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(startFolder, QDir(sandbox.path()).absolutePath());
        QCOMPARE(said, QStringLiteral("Exported 3 rows to ") + QDir::toNativeSeparators(path));
        // CSV lines end in CRLF. The header plus three rows makes four lines, and the value column
        // is found by its header name.
        QStringList lines = QString::fromUtf8(readAll(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        const int unrounded = int(lines[0].split(',').indexOf(QStringLiteral("result_unrounded_um")));
        QStringList spacings;
        for (int i = 1; i < lines.size(); ++i)
            spacings << lines[i].split(',').value(unrounded);
        QCOMPARE(spacings, QStringList({"3.5", "2.5", "1.5"}));
    }

    void copyPutsTheSelectedRowsAsTabSeparatedText()
    {
        for (const double spacing : {1.5, 2.5, 3.5})
            Results().Add(pointsRow(spacing));
        ResultsForm* table = ResultsWindow();
        gui_test::whenModal(table, [&](QWidget* window) {
            const QAbstractItemModel* model = table->ResultsTable->model();
            // Sorted by the spacing, descending: the rows copy in the order shown.
            table->ResultsTable->sortByColumn(10, Qt::DescendingOrder);
            QItemSelectionModel* selection = table->ResultsTable->selectionModel();
            for (const int row : {0, 2})
                selection->select(model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            QTest::keyClick(table->ResultsTable, Qt::Key_C, Qt::ControlModifier);
            window->close();
        });
        Form1->ShowResults(Form1);
        QVERIFY(!gui_test::timedOut());
        // The clipboard holds the header, identical to ExportHeader with tabs, followed by one
        // line per selected row.
        const QStringList lines = QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QString::fromStdString(logic::ExportHeader('\t')));
        const QStringList columns = lines[0].split('\t');
        const int unrounded = int(columns.indexOf(QStringLiteral("result_unrounded_um")));
        QVERIFY(unrounded > 0);
        // Each copied row has as many tab-separated fields as the header, so no value adds or
        // loses a field.
        QCOMPARE(lines[1].split('\t').size(), columns.size());
        QCOMPARE(lines[1].split('\t')[unrounded].toDouble(), 3.5);
        QCOMPARE(lines[2].split('\t')[unrounded].toDouble(), 1.5);
    }

    // By a text column as the texts are, past what the sort keeps of each
    // too; by the time column, the order they were measured in.
    void sortingByATextColumn()
    {
        // The names differ only after a long shared prefix ("…2" against "…10"). One contains a
        // tab and one is a bare prefix. std::sort orders them bytewise, so "…10.bmp" comes before
        // "…2.bmp" and the tab sorts before a space.
        const std::vector<std::string> files{"photo b.bmp", "photo a long name that goes on and on 2.bmp", "photo\tc.bmp",
                                             "photo a long name that goes on and on 10.bmp", "photo"};
        for (const std::string& file : files) {
            logic::ResultRow row = pointsRow(1);
            row.file = file;
            Results().Add(row);
        }
        std::vector<std::string> sorted = files;
        std::sort(sorted.begin(), sorted.end());
        QStringList up, down, measured, expectedUp, expectedMeasured;
        for (const std::string& file : sorted)
            expectedUp << ResultsModel::Shown(file);
        for (const std::string& file : files)
            expectedMeasured << ResultsModel::Shown(file);
        ResultsForm* table = ResultsWindow();
        gui_test::whenModal(table, [&](QWidget* window) {
            const QAbstractItemModel* model = table->ResultsTable->model();
            auto column = [&] {
                QStringList texts;
                for (int row = 0; row < model->rowCount(); ++row)
                    texts << model->index(row, 2).data().toString();
                return texts;
            };
            table->ResultsTable->sortByColumn(2, Qt::AscendingOrder);
            up = column();
            table->ResultsTable->sortByColumn(2, Qt::DescendingOrder);
            down = column();
            // Column 0 is the time; ascending, it must give the order the rows were added.
            table->ResultsTable->sortByColumn(0, Qt::AscendingOrder);
            measured = column();
            window->close();
        });
        Form1->ShowResults(Form1);
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(up, expectedUp);
        std::reverse(expectedUp.begin(), expectedUp.end());
        QCOMPARE(down, expectedUp);
        QCOMPARE(measured, expectedMeasured);
    }

    void exportWritesEveryRowAndAFailureKeepsWhatWasThere()
    {
        // The values 5.752731904622511 and 0.1 + 0.2 (0.30000000000000004 in double) need
        // seventeen significant digits. Python's repr reproduces them only if the CSV holds enough
        // digits to round-trip.
        Results().Add(pointsRow(5.752731904622511));
        Results().Add(pointsRow(0.1 + 0.2));
        const QString path = sandbox.filePath(QStringLiteral("results.csv"));
        // Existing content in the chosen file is first replaced after a confirmation, then must
        // survive the failed export below.
        writeAll(path, "what the user had\n");
        ResultsForm* table = ResultsWindow();
        // A file dialog confirms replacing the file.
        gui_test::whenModal(table, [&](QWidget* window) {
            chooseInFileDialog(path);
            // Registered after the file dialog handler. It presses Yes on the confirmation box
            // that comes up after the file is chosen.
            gui_test::whenModal(nullptr, [](QWidget* box) {
                static_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click();
            });
            QTest::mouseClick(table->ExportButton, Qt::LeftButton);
            window->close();
        });
        Form1->ShowResults(Form1);
        QVERIFY(!gui_test::timedOut());
        const QByteArray written = readAll(path);
        // The file holds exactly what CsvOf gives for the store, byte for byte.
        QCOMPARE(written, ResultsForm::CsvOf(Results()));
        // Read back by Python's csv module: every value exactly.
        QProcess python;
        // DictReader reads the file as UTF-8 CSV. The script prints the row count, then each row's
        // unrounded value as repr and its result text.
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv,sys\n"
                                     "rows=list(csv.DictReader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
                                     "print(len(rows)); [print(repr(float(r['result_unrounded_um'])), r['result']) for r in rows]"),
                      path});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
                 QStringList({"2", "5.752731904622511 x", "0.30000000000000004 x"}));
        // Into a folder that went away once chosen: said why, and nothing changes.
        const QString gone = sandbox.filePath(QStringLiteral("stick"));
        QVERIFY(QDir().mkpath(gone));
        const QString blocked = gone + QStringLiteral("/results.csv");
        gui_test::ErrorBox box;
        gui_test::whenModal(table, [&](QWidget* window) {
            chooseInFileDialog(blocked, [gone] { QDir(gone).removeRecursively(); });
            box = gui_test::captureErrorBox([&] { QTest::mouseClick(table->ExportButton, Qt::LeftButton); });
            window->close();
        });
        Form1->ShowResults(Form1);
        QVERIFY(!gui_test::timedOut());
        QVERIFY(box.shown);
        // The message names the path and, after a colon, the reason. No file is created, the
        // earlier export is untouched, and the rows are unchanged.
        QVERIFY2(box.text.startsWith(QStringLiteral("Cannot write ") + blocked + QStringLiteral(": ")), qPrintable(box.text));
        QVERIFY(!QFile::exists(blocked));
        QCOMPARE(readAll(path), written);
        QCOMPARE(Results().Rows().size(), std::size_t(2));
    }

    void deleteUndoAndClear()
    {
        for (const double spacing : {1.0, 2.0, 3.0})
            Results().Add(pointsRow(spacing));
        const logic::ResultRows original = Results().Rows();
        // Reads the journal through a fresh store, so each check sees the file rather than the
        // shared store's memory.
        auto journalRows = [] {
            ResultsStore again(Results().Path());
            again.Load();
            return again.Rows();
        };
        ResultsForm* table = ResultsWindow();
        std::size_t afterDelete = 0, afterUndo = 0, afterNo = 0, afterYes = 0;
        gui_test::whenModal(table, [&](QWidget* window) {
            const QAbstractItemModel* model = table->ResultsTable->model();
            // Row 1 is deleted with the Delete key and restored with Ctrl+Z. Clear is then refused
            // with No and confirmed with Yes; the view's row count is read after each step.
            table->ResultsTable->selectionModel()->select(model->index(1, 0),
                                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
            QTest::keyClick(table->ResultsTable, Qt::Key_Delete);
            afterDelete = std::size_t(model->rowCount());
            QTest::keyClick(table->ResultsTable, Qt::Key_Z, Qt::ControlModifier);
            afterUndo = std::size_t(model->rowCount());
            gui_test::whenModal(nullptr, [](QWidget* box) { static_cast<QMessageBox*>(box)->button(QMessageBox::No)->click(); });
            QTest::mouseClick(table->ClearButton, Qt::LeftButton);
            afterNo = std::size_t(model->rowCount());
            gui_test::whenModal(nullptr, [](QWidget* box) { static_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click(); });
            QTest::mouseClick(table->ClearButton, Qt::LeftButton);
            afterYes = std::size_t(model->rowCount());
            window->close();
        });
        Form1->ShowResults(Form1);
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(afterDelete, std::size_t(2));
        QCOMPARE(afterUndo, std::size_t(3));
        QCOMPARE(afterNo, std::size_t(3));
        QCOMPARE(afterYes, std::size_t(0));
        // A confirmed clear also empties the journal file.
        QVERIFY(journalRows().empty());
        // Clearing is undone like any deletion, in the journal too.
        Results().UndoDelete();
        QVERIFY(Results().Rows() == original);
        QVERIFY(journalRows() == original);
    }

    void deletingKeepsRowsAnotherProgramAdded()
    {
        Results().Add(pointsRow(1));
        Results().Add(pointsRow(2));
        // A second store on the same file stands in for another running program. Its row 3 is
        // appended after the shared store was loaded, so the shared store never held it.
        ResultsStore other(Results().Path());
        other.Load();
        other.Add(pointsRow(3));
        // Deleting row 0 through the shared store must keep the other program's row. The file ends
        // with spacings 2 and 3.
        Results().Delete({0});
        ResultsStore again(Results().Path());
        again.Load();
        QCOMPARE(again.Rows().size(), std::size_t(2));
        QCOMPARE(*again.Rows()[0].unrounded, 2.0);
        QCOMPARE(*again.Rows()[1].unrounded, 3.0);
    }

    void aJournalThatCannotBeWrittenWarnsOnceAndLosesNothing()
    {
        QVERIFY(gui_test::showInPictureWindow(QImage(200, 100, QImage::Format_RGB32), QStringLiteral("a.bmp")));
        // A folder where the journal should be: every append fails.
        QVERIFY(QDir().mkpath(Results().Path()));
        QStringList labels, results;
        // Two computations in a row. The first must warn in the calibrated label, the second must
        // not warn again, and neither may show an error box.
        for (int i = 0; i < 2; ++i) {
            gui_test::whenModal(Form3, [&](QWidget* window) {
                const gui_test::ErrorBox box = gui_test::captureErrorBox([] { QTest::mouseClick(Form3->Button1, Qt::LeftButton); });
                results << (box.shown ? QStringLiteral("error box") : Form3->Edit3->text() + "." + Form3->Edit4->text());
                labels << Form3->CalibratedLabel->text();
                window->close();
            });
            Form2->Image1MouseDown(Qt::LeftButton, {}, 10, 10);
            Form2->Image1MouseDown(Qt::LeftButton, {}, 110, 10);
        }
        QVERIFY(!gui_test::timedOut());
        // The prescribed fields as computed, no error box.
        const logic::SpacingResult spacing = logic::FormatSpacing(logic::ComputeSpacing(10, 110, 10, 10));
        const QString expected = QString::fromStdString(spacing.integerPart + "." + spacing.fraction);
        QCOMPARE(results, QStringList({expected, expected}));
        QVERIFY2(labels.value(0).startsWith(QStringLiteral("The results are not being kept: Cannot write ")), qPrintable(labels.value(0)));
        QCOMPARE(labels.value(1), QString());
        // Both rows are kept in memory although the file could not be written.
        QCOMPARE(Results().Rows().size(), std::size_t(2));
        ResultsForm* table = ResultsWindow();
        QString warning;
        gui_test::whenModal(table, [&](QWidget* window) {
            // The table shows the write problem in its ProblemLabel, which is read only while
            // visible.
            warning = table->ProblemLabel->isVisible() ? table->ProblemLabel->text() : QString();
            window->close();
        });
        Form1->ShowResults(Form1);
        QVERIFY(warning.startsWith(QStringLiteral("The results are not being kept")));
        // Once the journal can be written, the rows kept back reach it too.
        QVERIFY(QDir(Results().Path()).removeRecursively());
        Results().Add(pointsRow(7));
        QVERIFY(Results().WriteProblem().isEmpty());
        ResultsStore again(Results().Path());
        again.Load();
        QCOMPARE(again.Rows().size(), std::size_t(3));
    }

    void aDamagedJournalKeepsWhatCanBeReadAndIsSetAside_data()
    {
        // `before` is written to the file, and `after` is what the file must hold after loading.
        // `rows` is the count read, and `problem` is the start of the report, empty when there is
        // no damage.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("problem");
        const QByteArray header = QByteArray(logic::kJournalHeader.data(), qsizetype(logic::kJournalHeader.size())) + '\n';
        logic::ResultRow a = pointsRow(1), b = pointsRow(2);
        a.id = 1;
        b.id = 2;
        // b gets a different id and time from a, so the two lines are two distinct rows.
        b.timeMs = 1000;
        const QByteArray lineA = QByteArray::fromStdString(logic::JournalLine(a)) + '\n';
        const QByteArray lineB = QByteArray::fromStdString(logic::JournalLine(b)) + '\n';
        QTest::newRow("whole") << header + lineA + lineB << header + lineA + lineB << 2 << QString();
        // Perhaps being written by another program: neither read nor damage.
        QTest::newRow("a last line without its end")
            << header + lineA + lineB.left(30) << header + lineA + lineB.left(30) << 1 << QString();
        // The unreadable line and the cut copy of b at the end make "2 lines". The file is
        // rewritten to hold only its readable lines.
        QTest::newRow("garbage") << header + lineA + "\x01\xfe garbage\n" + lineB + lineB.left(30)
                                 << header + lineA + lineB << 2 << QStringLiteral("2 lines");
        // A journal whose first line is a different header is rewritten under the current header,
        // keeping line a and reporting one line.
        QTest::newRow("a newer version") << QByteArray("# Veltrascope results journal 2\n") + lineA
                                         << header + lineA << 1 << QStringLiteral("1 line");
        // Only the first of rows with the same id is read; the journal stays.
        QTest::newRow("the same row twice") << header + lineA + lineA + lineB << header + lineA + lineA + lineB << 2
                                            << QString();
        // A later version's method: kept as it is, neither a row nor damage.
        const QByteArray later = "id=3\ttime=2026-12-17T07:30:03.123Z\tmethod=ring_fit\tradius_px=12.5\n";
        QTest::newRow("a later version's method") << header + lineA + later + lineB << header + lineA + later + lineB
                                                  << 2 << QString();
        QTest::newRow("a later version's method among damage")
            << header + lineA + later + "garbage\n" + lineB << header + lineA + later + lineB << 2
            << QStringLiteral("1 line");
        // The length is given explicitly because the bytes contain zeros. Nothing is read, the
        // file becomes just the header, and three lines are reported.
        QTest::newRow("not a journal") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11) << header << 0
                                       << QStringLiteral("3 lines");
    }
    void aDamagedJournalKeepsWhatCanBeReadAndIsSetAside()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(int, rows);
        QFETCH(QString, problem);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("results.journal"));
        writeAll(path, before);
        ResultsStore store(path);
        store.Load();
        QCOMPARE(int(store.Rows().size()), rows);
        QCOMPARE(readAll(path), after);
        // Damaged journals are copied to files named results.journal.damaged-* in the same folder.
        const QStringList aside = QDir(folder.path()).entryList({QStringLiteral("results.journal.damaged-*")});
        if (problem.isEmpty()) {
            QCOMPARE(store.Problem(), QString());
            QVERIFY(aside.isEmpty());
            return;
        }
        // The report starts with the line count and the words above, and ends with the path of the
        // copy set aside.
        QVERIFY2(store.Problem().startsWith(problem + QStringLiteral(" of the results journal ")), qPrintable(store.Problem()));
        QCOMPARE(aside.size(), 1);
        QVERIFY(store.Problem().endsWith(folder.filePath(aside[0])));
        QCOMPARE(readAll(folder.filePath(aside[0])), before);
        // Set aside again later: the first is never replaced.
        writeAll(path, before);
        ResultsStore later(path);
        later.Load();
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("results.journal.damaged-*")}).size(), 2);
    }

    // A journal larger than any limit of memory (here over 256 MiB) is read
    // whole, deleted from and put back, every row kept.
    void aJournalOfAnySizeIsReadWhole()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("results.journal"));
        // Long lines, quick to read: each with a later version's note, and
        // no check, as an earlier version wrote them.
        const std::string note = "\tnote=" + std::string(std::size_t(1) << 16, 'n');
        // 257 MiB is 269484032 bytes; divided by 65542 that is 4111, plus one gives 4112 rows.
        // Together with the rest of each line, the file passes 256 MiB.
        const std::size_t rows = (std::size_t(257) << 20) / note.size() + 1;
        {
            std::string bytes = std::string(logic::kJournalHeader) + '\n';
            bytes.reserve(rows * (note.size() + 200));
            for (std::size_t i = 0; i < rows; ++i)
                bytes += "id=" + std::to_string(i + 1) + "\ttime=" + logic::UtcText(std::int64_t(i) * 1000) +
                         "\tmethod=points\tfolder=/lab\tfile=a.bmp\tresult_unrounded_um=" + std::to_string(i) + note + '\n';
            writeAll(path, QByteArray::fromStdString(bytes));
        }
        QVERIFY(QFileInfo(path).size() > (qint64(256) << 20));
        ResultsStore store(path);
        store.Load();
        QCOMPARE(store.Problem(), QString());
        QCOMPARE(store.Count(), rows);
        QCOMPARE(*store.Row(rows - 1).unrounded, double(rows - 1));
        // The group key is points, empty calibration, /lab and a.bmp. Its greatest spacing must be
        // the last row's, showing that every row reached the summary.
        const auto group = store.Groups().Groups().find({logic::ResultMethod::Points, {}, "/lab", "a.bmp"});
        QVERIFY(group != store.Groups().Groups().end());
        QCOMPARE(group->second.spacing.Summary().greatest, double(rows - 1));
        // Deleting the first and last rows rewrites the large file. Undo puts both back, and a
        // fresh load finds every row with no problem.
        store.Delete({0, rows - 1});
        ResultsStore deleted(path);
        deleted.Load();
        QCOMPARE(deleted.Count(), rows - 2);
        QCOMPARE(*deleted.Row(0).unrounded, 1.0);
        store.UndoDelete();
        ResultsStore again(path);
        again.Load();
        QCOMPARE(again.Problem(), QString());
        QCOMPARE(again.Count(), rows);
        QCOMPARE(*again.Row(rows - 1).unrounded, double(rows - 1));
    }

    // Read behind the windows as at start-up: the table window says it is
    // reading, then shows the rows, with one added meanwhile once.
    void theJournalIsReadBehindTheWindows()
    {
        for (const double spacing : {1.0, 2.0, 3.0})
            Results().Add(pointsRow(spacing));
        // The load runs in the background while another row is added. The added row must appear
        // exactly once and after the three read ones.
        Results().LoadInBackground();
        Results().Add(pointsRow(4));
        ResultsForm* table = ResultsWindow();
        int shownAtLast = 0;
        QString summary;
        gui_test::whenModal(table, [&](QWidget* window) {
            // Waits up to 10 s inside the open table for the load to end, then reads what the
            // table shows.
            QTRY_VERIFY_WITH_TIMEOUT(!Results().Loading(), 10000);
            shownAtLast = table->ResultsTable->model()->rowCount();
            summary = table->SummaryText->toPlainText().split('\n').value(1);
            window->close();
        });
        Form1->ShowResults(Form1);
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(shownAtLast, 4);
        QVERIFY2(summary.startsWith(QStringLiteral("Two points under default, 4 rows: spacing mean 2.5,")), qPrintable(summary));
        std::vector<double> spacings;
        for (const logic::ResultRow& row : Results().Rows())
            spacings.push_back(*row.unrounded);
        QCOMPARE(spacings, std::vector<double>({1.0, 2.0, 3.0, 4.0}));
    }

    // A last line torn by a killed program is ended by the next append: it
    // fails its check and is set aside as damage, never read as a row.
    void aTornLastLineNeverBecomesARow()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("results.journal"));
        const QByteArray header = QByteArray(logic::kJournalHeader.data(), qsizetype(logic::kJournalHeader.size())) + '\n';
        logic::ResultRow a = pointsRow(1), torn = pointsRow(16.337745123456789);
        a.id = 1;
        torn.id = 2;
        const QByteArray tornLine = QByteArray::fromStdString(logic::JournalLine(torn));
        // "result_unrounded_um=" is 20 characters, so 24 keeps four characters of the value,
        // "16.3", and no line end.
        const QByteArray cut = tornLine.left(tornLine.indexOf("result_unrounded_um=") + 24); // ...=16.3
        writeAll(path, header + QByteArray::fromStdString(logic::JournalLine(a)) + '\n' + cut);
        ResultsStore store(path);
        store.Load();
        // The cut last line is not read, since it may still be in the middle of being written.
        QCOMPARE(store.Rows().size(), std::size_t(1));
        // The append puts a newline after the cut text, ending it as a whole line that then fails
        // its check.
        store.Add(pointsRow(3));
        QVERIFY(readAll(path).contains(cut + '\n'));
        ResultsStore next(path);
        next.Load();
        std::vector<double> spacings;
        for (const logic::ResultRow& row : next.Rows())
            spacings.push_back(*row.unrounded);
        // The next load reads 1 and 3. It reports the torn line as one damaged line and removes it
        // from the file.
        QCOMPARE(spacings, std::vector<double>({1.0, 3.0}));
        QVERIFY2(next.Problem().startsWith(QStringLiteral("1 line of the results journal ")), qPrintable(next.Problem()));
        QVERIFY(!readAll(path).contains(cut));
    }

    // A later version's row stays in the journal through Delete and Undo.
    void aLaterVersionsRowSurvivesDeleteAndUndo()
    {
        const QByteArray header = QByteArray(logic::kJournalHeader.data(), qsizetype(logic::kJournalHeader.size())) + '\n';
        const QByteArray later = "id=3\ttime=2026-12-17T07:30:03.123Z\tmethod=ring_fit\tradius_px=12.5\n";
        logic::ResultRow a = pointsRow(1), b = pointsRow(2);
        a.id = 1;
        b.id = 2;
        // init removed the journal's folder, so it is made again before the file is written
        // directly.
        QVERIFY(QDir().mkpath(QFileInfo(Results().Path()).absolutePath()));
        writeAll(Results().Path(), header + QByteArray::fromStdString(logic::JournalLine(a)) + '\n' + later +
                                       QByteArray::fromStdString(logic::JournalLine(b)) + '\n');
        Results().Load();
        QCOMPARE(Results().Rows().size(), std::size_t(2));
        // Delete and UndoDelete both rewrite the file; the unknown line must be in it after each.
        Results().Delete({0});
        QVERIFY(readAll(Results().Path()).contains(later));
        Results().UndoDelete();
        QVERIFY(readAll(Results().Path()).contains(later));
        ResultsStore again(Results().Path());
        again.Load();
        QCOMPARE(again.Rows().size(), std::size_t(2));
        QVERIFY(again.Problem().isEmpty());
    }

    void aKilledProgramsResultIsThereAtTheNextStart()
    {
        QTemporaryDir data;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("RESULTS_TEST_DATA"), data.path());
        // The offscreen platform lets the child build its windows without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        // Starts this same executable with the child argument and the data folder in its
        // environment.
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildArgument)});
        QVERIFY(child.waitForStarted(10000));
        QByteArray said;
        // Waits up to 300 × 100 ms for a whole line from the child, collecting output as it comes.
        for (int i = 0; i < 300 && !said.contains('\n'); ++i) {
            child.waitForReadyRead(100);
            said += child.readAllStandardOutput();
        }
        QVERIFY2(said.startsWith("computed "), said.constData());
        child.kill(); // SIGKILL: nothing of the program runs after it
        QVERIFY(child.waitForFinished(10000));
        // CrashExit confirms the child was killed rather than exiting.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // The journal lies under the child's XDG_DATA_HOME folder, at the path its store used.
        ResultsStore next(data.filePath(QStringLiteral("Veltrascope/results.journal")));
        next.Load();
        QVERIFY(next.Problem().isEmpty());
        QCOMPARE(next.Rows().size(), std::size_t(1));
        // The first nine characters, "computed ", and the trailing newline are dropped; what
        // remains must equal the stored result.
        QCOMPARE(QByteArray::fromStdString(*next.Rows()[0].result), said.mid(9).trimmed());
        QCOMPARE(next.Rows()[0].file, std::string("killed.bmp"));
    }

    void ctrlSSavesThePictureWithItsMarksAndCaption()
    {
        // A single fill colour, so any other pixel in the saved image is a mark or caption.
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(QColor(40, 60, 80));
        QVERIFY(gui_test::showInPictureWindow(picture, QStringLiteral("plate.bmp")));
        // The recorded path gives the caption's first line.
        ShownPicture().Open(QFile::encodeName(sandbox.filePath(QStringLiteral("plate.bmp"))));
        measure({50, 100}, {250, 100});
        const QString path = sandbox.filePath(QStringLiteral("plate measured.png"));
        // Ctrl+S opens a file dialog modally, so the choice is registered before the key is
        // pressed.
        chooseInFileDialog(path);
        QTest::keyClick(Form2->Image1, Qt::Key_S, Qt::ControlModifier);
        const QImage saved(path);
        QVERIFY(!saved.isNull());
        // The saved image is at least as wide and strictly taller than the picture: the caption is
        // drawn below it.
        QVERIFY(saved.width() >= picture.width());
        QVERIFY(saved.height() > picture.height());
        // The marks are drawn in: their light ring two pixels out.
        QCOMPARE(saved.pixelColor(50 + 2, 100), platform::overlay::kFirstLight);
        QCOMPARE(saved.pixelColor(250 - 2, 100), platform::overlay::kSecondLight);
        // The picture itself elsewhere, at its natural size.
        QCOMPARE(saved.pixelColor(150, 20), QColor(40, 60, 80));
        QCOMPARE(saved.pixelColor(299, 199), QColor(40, 60, 80));
        // The caption gives the file, the points and the latest result.
        const QStringList caption = Form2->AnnotationCaption();
        QCOMPARE(caption.value(0), sandbox.filePath(QStringLiteral("plate.bmp")));
        QCOMPARE(caption.value(1), QStringLiteral("First point x 50, y 100; second point x 250, y 100"));
        const logic::SpacingResult spacing = logic::FormatSpacing(logic::ComputeSpacing(50, 250, 100, 100));
        const QString result = QString::fromStdString(spacing.integerPart + "." + spacing.fraction);
        QVERIFY2(caption.value(2).startsWith(QStringLiteral("Spacing %1 micrometer (two points, x 50, y 100 to x 250, y 100; ").arg(result)),
                 qPrintable(caption.value(2)));
        bool captionDrawn = false;
        // Scans the strip below the picture for any pixel other than white. The caption's text
        // must be drawn there.
        for (int y = picture.height(); y < saved.height() && !captionDrawn; ++y)
            for (int x = 0; x < saved.width() && !captionDrawn; ++x)
                captionDrawn = saved.pixelColor(x, y) != Qt::white;
        QVERIFY(captionDrawn);
    }

private:
    // One temporary folder for the whole run, shared by every test. init builds new windows in it
    // each time.
    QTemporaryDir sandbox;
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

// The child check comes first so the child never runs the tests. AA_Use96Dpi is set before the
// application object is built, fixing a logical resolution of 96 DPI for the run.
int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], kChildArgument) == 0)
        return computeAndWait(argc, argv);
    QApplication::setAttribute(Qt::AA_Use96Dpi);
    platform::TApplication application(argc, argv);
    TestResults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_results.moc"
