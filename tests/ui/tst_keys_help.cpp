// F1 in each window shows that window's keys over it, from the focus a
// user finds there; `?` does so in the picture window too. The box closes
// with Esc and leaves the window as it was.

#include "ui/Unit3.h"
#include "ui/program_windows.h"
#include "ui/calibrations_window.h"
#include "state/chooser_settings.h"
#include "gui_helpers.h"
#include "logic/point_capture.h"
#include "ui/results_window.h"
#include "app/tapplication.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The text of the box that `key` brings up from `from`, closed with Esc;
// empty when none came.
QString keysShownBy(QWidget* from, int key)
{
    // The hook is set before the key press because the box blocks inside keyClick; modals that are
    // not message boxes are passed over.
    QString text;
    bool closed = false;
    gui_test::whenModal(nullptr, [&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            text = box->text();
            QTest::keyClick(box, Qt::Key_Escape);
            closed = !box->isVisible();
        }
    });
    QTest::keyClick(from, Qt::Key(key));
    // Text comes back only if Esc closed the box, so a box that stays open counts as none.
    return closed ? text : QString();
}

} // namespace

class TestKeysHelp : public QObject {
    Q_OBJECT

private slots:
    // Each test starts new windows over the same sandbox folder.
    void init() { windows = std::make_unique<gui_test::ProgramWindows>(sandbox.path()); }
    void cleanup()
    {
        // A test may leave the picture window open; it is closed before the windows go.
        if (Form2->isVisible())
            Form2->close();
        windows.reset();
        QVERIFY(gui_test::noWindowLeftOpen());
    }

    void theChooserFromItsStartUpFocus()
    {
        // Waiting for activation makes focusWidget the focus a user finds at start.
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        const QString text = keysShownBy(QApplication::focusWidget(), Qt::Key_F1);
        for (const char* key : {"Tab", "Ctrl+L", "Ctrl+T", "F1"})
            QVERIFY2(text.contains(key), qPrintable(text));
        // The chooser must still be shown after the box closed.
        QVERIFY(Form1->isVisible());
    }

    // The first picture of the first run says where the keys are, until
    // the first key; later pictures and runs do not.
    void theFirstPictureSaysWhereTheKeysAre()
    {
        // Without the settings file the run counts as the first.
        QFile::remove(chooser_settings::Path());
        // A missing label and a hidden one both read as no hint.
        auto hint = [] {
            const auto* note = Form2->findChild<QLabel*>(QStringLiteral("KeysHint"));
            return note != nullptr && note->isVisible() ? note->text() : QString();
        };
        QVERIFY(gui_test::showInPictureWindow(QImage(40, 30, QImage::Format_RGB32), QStringLiteral("a.bmp")));
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        QCOMPARE(hint(), QStringLiteral("F1 or ? shows this window's keys"));
        // Any key, here M, ends the hint; QTRY lets it go after the key is handled.
        QTest::keyClick(Form2->Image1, Qt::Key_M);
        QTRY_COMPARE(hint(), QString());
        Form2->close();
        // A second picture in the same run shows no hint.
        QVERIFY(gui_test::showInPictureWindow(QImage(40, 30, QImage::Format_RGB32), QStringLiteral("b.bmp")));
        QCOMPARE(hint(), QString());
        Form2->close();
        windows.reset();
        // A further run over the same sandbox must not show it either.
        windows = std::make_unique<gui_test::ProgramWindows>(sandbox.path(), gui_test::ProgramWindows::Run::Again);
        QVERIFY(gui_test::showInPictureWindow(QImage(40, 30, QImage::Format_RGB32), QStringLiteral("c.bmp")));
        QCOMPARE(hint(), QString());
    }

    // The key is kept as an int so one column serves both rows.
    void thePictureWindowWithF1AndQuestionMark_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("F1") << int(Qt::Key_F1);
        QTest::newRow("?") << int(Qt::Key_Question);
    }
    void thePictureWindowWithF1AndQuestionMark()
    {
        QFETCH(int, key);
        QVERIFY(gui_test::showInPictureWindow(QImage(40, 30, QImage::Format_RGB32), QStringLiteral("a.bmp")));
        QVERIFY(QTest::qWaitForWindowActive(Form2));
        // Keys go to Image1, the focus inside the picture window.
        const QString text = keysShownBy(Form2->Image1, key);
        for (const char* shown : {"arrow keys", "Space or Enter", "<b>c</b>", "<b>p</b>", "<b>m</b>", "<b>0</b>", "<b>f</b>",
                                  "Ctrl+S", "Ctrl+L", "Ctrl+T", "F1 or ?"})
            QVERIFY2(text.contains(shown), qPrintable(shown + QStringLiteral(" in ") + text));
        // Neither key is a press or a point.
        QCOMPARE(logic::CapturedPoints, 0);
        // The picture window stays open after the box.
        QVERIFY(Form2->isVisible());
    }

    void theMeasurementWindow()
    {
        QString text;
        // ShowModal blocks, so the hook, set first, waits until the window is seen before pressing
        // F1 in Edit1.
        gui_test::whenModal(Form3, [&](QWidget* window) {
            gui_test::waitUntilSeen();
            text = keysShownBy(Form3->Edit1, Qt::Key_F1);
            window->close();
        });
        Form3->ShowModal();
        QVERIFY(!gui_test::timedOut());
        for (const char* key : {"Enter", "Esc", "Ctrl+L", "Ctrl+T", "F1"})
            QVERIFY2(text.contains(key), qPrintable(text));
    }

    void theResultsTableAndTheCalibrations()
    {
        QString results, calibrations;
        ResultsForm* table = ResultsWindow();
        gui_test::whenModal(table, [&](QWidget* window) {
            QVERIFY(QTest::qWaitForWindowActive(window));
            results = keysShownBy(table->ResultsTable, Qt::Key_F1);
            window->close();
        });
        // Each ShowOver blocks until its window closes, so each hook is set before its call.
        table->ShowOver(Form1);
        CalibrationsForm* book = CalibrationsWindow();
        gui_test::whenModal(book, [&](QWidget* window) {
            QVERIFY(QTest::qWaitForWindowActive(window));
            calibrations = keysShownBy(book->CalibrationList, Qt::Key_F1);
            window->close();
        });
        // The calibrations window is opened with an empty image and name.
        book->ShowOver(Form1, QImage(), QString());
        // One check covers both windows' hooks.
        QVERIFY(!gui_test::timedOut());
        for (const char* key : {"Ctrl+C", "Delete", "Ctrl+Z", "Esc"})
            QVERIFY2(results.contains(key), qPrintable(results));
        // The calibrations box need only name Esc and F1.
        QVERIFY2(calibrations.contains("Esc") && calibrations.contains("F1"), qPrintable(calibrations));
    }

private:
    QTemporaryDir sandbox;
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

GUI_TEST_MAIN(TestKeysHelp)
#include "tst_keys_help.moc"
