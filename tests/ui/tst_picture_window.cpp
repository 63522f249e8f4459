// The picture window through real window-system presses: every press
// counts, coordinates are picture pixels whatever the scroll position, and
// every second press opens the measurement window modally.

#include "ui/Unit3.h"
#include "gui_helpers.h"
#include "logic/point_capture.h"
#include "app/tapplication.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <QScrollBar>
#include <QTemporaryDir>
#include <QCursor>
#include <QtTest>

#include <cmath>

class TestPictureWindow : public QObject {
    Q_OBJECT

private slots:
    void init() { windows = std::make_unique<gui_test::ProgramWindows>(sandbox.path()); }
    void cleanup()
    {
        if (Form2->isVisible())
            Form2->close();
        windows.reset();
        QVERIFY(gui_test::noWindowLeftOpen());
    }

    void aPressOfAnyButtonWithAnyModifiersCounts_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("left") << Qt::LeftButton << Qt::KeyboardModifiers();
        QTest::newRow("right") << Qt::RightButton << Qt::KeyboardModifiers();
        QTest::newRow("middle") << Qt::MiddleButton << Qt::KeyboardModifiers();
        QTest::newRow("shift+left") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier);
        QTest::newRow("ctrl+alt+right") << Qt::RightButton << (Qt::ControlModifier | Qt::AltModifier);
    }
    void aPressOfAnyButtonWithAnyModifiersCounts()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        showPicture(200, 150);
        QTest::mousePress(Form2->windowHandle(), button, modifiers, QPoint(17, 23));
        QTest::mouseRelease(Form2->windowHandle(), button, modifiers, QPoint(17, 23));
        QCOMPARE(Form3->Edit1->text(), QString("17"));
        QCOMPARE(Form3->Edit5->text(), QString("23"));
        QCOMPARE(logic::CapturedPoints, 1);
        QVERIFY(!Form3->isVisible());
    }

    void everySecondPressOpensTheMeasurementWindow()
    {
        showPicture(200, 150);
        press(10, 20);
        QStringList seen;
        gui_test::whenModal(Form3, [&](QWidget* window) {
            seen << Form3->Edit1->text() << Form3->Edit5->text() << Form3->Edit2->text() << Form3->Edit6->text();
            // The picture window takes no presses while it is open.
            press(1, 1);
            seen << Form3->Edit1->text();
            window->close();
        });
        press(110, 40);
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(seen, QStringList({"10", "20", "110", "40", "10"}));
        QCOMPARE(logic::CapturedPoints, 0);

        // After it closed, presses keep working: a new first point, the old
        // second point kept, and the window only on the press after.
        press(5, 6);
        QCOMPARE(Form3->Edit1->text(), QString("5"));
        QCOMPARE(Form3->Edit5->text(), QString("6"));
        QCOMPARE(Form3->Edit2->text(), QString("110"));
        QVERIFY(!Form3->isVisible());
        bool reopened = false;
        gui_test::whenModal(Form3, [&](QWidget* window) {
            reopened = true;
            QCOMPARE(Form3->Edit3->text(), QString());
            window->close();
        });
        press(7, 8);
        QVERIFY(reopened);
    }

    void aDoubleClickIsTwoPresses()
    {
        showPicture(200, 150);
        int opened = 0;
        gui_test::whenModal(Form3, [&](QWidget* window) {
            ++opened;
            window->close();
        });
        // Press, release, press, release at once: Qt turns the second press
        // into a double-click event.
        QTest::mouseDClick(Form2->windowHandle(), Qt::LeftButton, {}, QPoint(30, 40));
        QTRY_COMPARE(opened, 1);
        QCOMPARE(Form3->Edit1->text(), QString("30"));
        QCOMPARE(Form3->Edit2->text(), QString("30"));
        QCOMPARE(Form3->Edit6->text(), QString("40"));
        QCOMPARE(logic::CapturedPoints, 0);
    }

    // A picture just opened has had no pointer move: the first Space still
    // presses, under the pointer when it rests over the picture, else in
    // the middle of the part in view.
    void theFirstSpaceOnAPictureJustOpenedCounts_data()
    {
        QTest::addColumn<bool>("pointerOver");
        QTest::newRow("pointer over the picture") << true;
        QTest::newRow("pointer elsewhere") << false;
    }
    void theFirstSpaceOnAPictureJustOpenedCounts()
    {
        QFETCH(bool, pointerOver);
        showPicture(1200, 900);
        Form2->ScrollBox->horizontalScrollBar()->setValue(300);
        Form2->ScrollBox->verticalScrollBar()->setValue(200);
        QVERIFY(!Form2->Image1->Probe().has_value());
        const QPoint pointer = Form2->Image1->mapToGlobal(QPoint(300 + 37, 200 + 21));
        QCursor::setPos(pointerOver ? pointer : Form2->frameGeometry().bottomRight() + QPoint(50, 50));
        QTest::keyClick(Form2->Image1, Qt::Key_Space);
        const QSize view = Form2->ScrollBox->viewport()->size();
        const QPoint expected = pointerOver ? QPoint(337, 221) : QPoint(300 + (view.width() - 1) / 2, 200 + (view.height() - 1) / 2);
        QCOMPARE(Form3->Edit1->text(), QString::number(expected.x()));
        QCOMPARE(Form3->Edit5->text(), QString::number(expected.y()));
        QCOMPARE(logic::CapturedPoints, 1);
    }

    void aPressBesideASmallPictureIsRecordedToo()
    {
        showPicture(40, 30);
        QCOMPARE(Form2->Image1->size(), Form2->ScrollBox->viewport()->size());
        press(300, 200);
        QCOMPARE(Form3->Edit1->text(), QString("300"));
        QCOMPARE(Form3->Edit5->text(), QString("200"));
    }

    void scrolledPressesGiveThePicturePixel()
    {
        showPicture(1500, 1200);
        QScrollBar* horizontal = Form2->ScrollBox->horizontalScrollBar();
        QScrollBar* vertical = Form2->ScrollBox->verticalScrollBar();
        QVERIFY(horizontal->isVisible());
        QCOMPARE(horizontal->maximum(), 1500 - Form2->ScrollBox->viewport()->width());
        horizontal->setValue(300);
        vertical->setValue(250);
        QCOMPARE(Form2->Image1->pos(), QPoint(-300, -250));
        press(10, 20);
        QCOMPARE(Form3->Edit1->text(), QString("310"));
        QCOMPARE(Form3->Edit5->text(), QString("270"));

        // Scrolled to the very end, the last row and column are in reach.
        horizontal->setValue(horizontal->maximum());
        vertical->setValue(vertical->maximum());
        const QSize client = Form2->ScrollBox->viewport()->size();
        gui_test::whenModal(Form3, [](QWidget* window) { window->close(); });
        press(client.width() - 1, client.height() - 1);
        QCOMPARE(Form3->Edit2->text(), QString("1499"));
        QCOMPARE(Form3->Edit6->text(), QString("1199"));
    }

    // Under a fractional display scale a press on screen pixel d arrives
    // at d / scale, between two logical pixels; the pixel recorded is the
    // one drawn there, floor(d / scale), not the rounded one. This test runs
    // at display scales 1.25 and 2 as well.
    void aPressUnderAFractionalScaleGivesThePixelDrawnUnderIt()
    {
        showPicture(1500, 300);
        Form2->ScrollBox->horizontalScrollBar()->setValue(300);
        const qreal scale = Form2->devicePixelRatio();
        if (scale == std::floor(scale) && scale == 1)
            QSKIP("needs a fractional display scale (this test also runs under QT_SCALE_FACTOR)");
        // Screen pixels whose logical position has a fraction of one half or more.
        const QPoint viewport = Form2->ScrollBox->viewport()->mapTo(Form2, QPoint(0, 0));
        for (const int screen : {251, 403}) {
            const QPointF logical(screen / scale, (screen - 200) / scale);
            gui_test::pressThroughWindowAt(Form2, QPointF(viewport) + logical);
            QCOMPARE(Form3->Edit1->text(), QString::number(300 + int(std::floor(logical.x()))));
            QCOMPARE(Form3->Edit5->text(), QString::number(int(std::floor(logical.y()))));
            logic::CapturedPoints = 0;
        }
    }

private:
    // The picture window showing a picture as the chooser loads one, but
    // not modally, so that the test can press on it directly.
    void showPicture(int width, int height)
    {
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        Form2->Image1->SetPicture(picture);
        Form2->ScrollBox->SetHorzRange(width);
        Form2->ScrollBox->SetVertRange(height);
        Form2->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
    }

    // A press and release at a position of the picture's viewport.
    static void press(int x, int y)
    {
        gui_test::clickThroughWindow(Form2->ScrollBox->viewport(), QPoint(x, y));
    }

    QTemporaryDir sandbox;
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

GUI_TEST_MAIN(TestPictureWindow)
#include "tst_picture_window.moc"
