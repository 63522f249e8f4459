// Zooming the picture window through the real windows (this test also runs
// at display scales 1.25 and 2): at every level a press records the
// picture pixel drawn under it, read back from a grab; marks keep their
// size around their pixel; the keys and Ctrl+wheel step within the range,
// centred on the pointer, with the ranges and scroll positions that
// follow; natural size is as before; the smallest and the longest
// pictures zoom and fit.

#include "ui/Unit3.h"
#include "gui_helpers.h"
#include "controls/loupe.h"
#include "controls/overlay_painting.h"
#include "logic/point_capture.h"
#include "app/tapplication.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// A colour for each picture pixel (or each block of pixels), so that a grab
// tells which pixel is drawn where.
QRgb colourOf(int x, int y)
{
    return qRgb(x & 255, y & 255, 64 + 16 * ((x >> 8) & 3) + 4 * ((y >> 8) & 3));
}

QImage codedPicture(int width, int height, int block = 1)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, colourOf(x / block, y / block));
    return picture;
}

// Presses device pixel `device` of the picture control, as a real press
// arrives: at device / scale in logical coordinates.
void pressDevicePixel(QPoint device)
{
    const qreal scale = Form2->devicePixelRatioF();
    gui_test::pressThroughWindowAt(Form2, QPointF(Form2->Image1->mapTo(Form2, QPoint(0, 0))) + QPointF(device) / scale);
}

QPoint recordedPoint()
{
    return {Form3->Edit1->text().toInt(), Form3->Edit5->text().toInt()};
}

} // namespace

class TestZoom : public QObject {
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

    // Zoomed in, every device pixel of a pixel's block records that pixel:
    // its first, its middle and its last, along both axes.
    void zoomedInAPressRecordsThePixelDrawnThere_data()
    {
        QTest::addColumn<double>("zoom");
        for (const double zoom : {std::sqrt(2.0), 2.0, 2 * std::sqrt(2.0), 8.0, 32.0})
            QTest::newRow(qPrintable(QString::number(zoom * 100, 'f', 0) + " %")) << zoom;
    }
    void zoomedInAPressRecordsThePixelDrawnThere()
    {
        QFETCH(double, zoom);
        showPicture(codedPicture(300, 200));
        Form2->ZoomTo(zoom, QPoint(0, 0));
        QCOMPARE(Form2->Image1->Zoom(), zoom);
        const QImage grab = Form2->Image1->grab(Form2->ScrollBox->viewport()->rect().translated(-Form2->Image1->pos())).toImage();
        const QPoint offset = -Form2->Image1->pos() * grab.devicePixelRatio();
        for (const QPoint pixel : {QPoint(2, 3), QPoint(5, 1), QPoint(7, 6)}) {
            if (pixel.x() * zoom > Form2->ScrollBox->viewport()->width() - 2)
                continue;
            // The device pixels that show this picture pixel, along its middle row.
            QList<int> columns;
            QList<int> rows;
            for (int d = 0; d < grab.width(); ++d)
                for (int e = 0; e < grab.height(); ++e)
                    if (grab.pixel(d, e) == colourOf(pixel.x(), pixel.y())) {
                        if (!columns.contains(d))
                            columns << d;
                        if (!rows.contains(e))
                            rows << e;
                    }
            QVERIFY2(!columns.isEmpty(), qPrintable(QString("pixel %1, %2 is not drawn").arg(pixel.x()).arg(pixel.y())));
            std::sort(columns.begin(), columns.end());
            std::sort(rows.begin(), rows.end());
            for (const int d : {columns.first(), columns[columns.size() / 2], columns.last()})
                for (const int e : {rows.first(), rows[rows.size() / 2], rows.last()}) {
                    logic::CapturedPoints = 0;
                    pressDevicePixel(QPoint(d, e) + offset);
                    QCOMPARE(recordedPoint(), pixel);
                }
            // The block is as wide as the zoom says, within a device pixel.
            const double expected = zoom * grab.devicePixelRatio();
            QVERIFY(std::fabs(columns.size() - expected) <= 1 && std::fabs(rows.size() - expected) <= 1);
        }
    }

    // Zoomed out, a device pixel shows the mean of the pixels it covers; a
    // press on it records the pixel under its position: one of them.
    void zoomedOutAPressRecordsAPixelItCovers_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::newRow("71 %") << std::sqrt(0.5);
        QTest::newRow("50 %") << 0.5;
        QTest::newRow("25 %") << 0.25;
        QTest::newRow("fit") << -1.0;
    }
    void zoomedOutAPressRecordsAPixelItCovers()
    {
        QFETCH(double, zoom);
        // 16-pixel blocks of one colour: averaging keeps a block's colour
        // where a device pixel lies inside it.
        constexpr int kBlock = 16;
        showPicture(codedPicture(2400, 1600, kBlock));
        Form2->Image1->WaitForZoomCopies();
        if (zoom < 0)
            zoom = Form2->FittingZoom();
        Form2->ZoomTo(zoom, QPoint(0, 0));
        QCOMPARE(Form2->Image1->Zoom(), zoom);
        const QImage grab = Form2->Image1->grab(Form2->ScrollBox->viewport()->rect()).toImage();
        int checked = 0;
        for (int e = 1; e < grab.height() - 1 && checked < 40; e += 37)
            for (int d = 1; d < grab.width() - 1 && checked < 40; d += 29) {
                const QRgb shown = grab.pixel(d, e);
                // Only device pixels well inside one block show its colour.
                const int bx = qRed(shown) + 256 * ((qBlue(shown) - 64) / 16);
                const int by = qGreen(shown) + 256 * (((qBlue(shown) - 64) % 16) / 4);
                if (grab.pixel(d - 1, e) != shown || grab.pixel(d + 1, e) != shown || colourOf(bx, by) != shown)
                    continue;
                logic::CapturedPoints = 0;
                pressDevicePixel(QPoint(d, e));
                const QPoint pixel = recordedPoint();
                QVERIFY2(pixel.x() / kBlock == bx && pixel.y() / kBlock == by,
                         qPrintable(QString("device %1, %2 shows block %3, %4; the press gave %5, %6")
                                        .arg(d).arg(e).arg(bx).arg(by).arg(pixel.x()).arg(pixel.y())));
                ++checked;
            }
        QVERIFY(checked >= 10);
    }

    // Marks keep their own size around their pixel's block at every level,
    // the pixel itself uncovered.
    void marksSurroundTheirPixelAtEveryLevel_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::newRow("50 %") << 0.5;
        QTest::newRow("200 %") << 2.0;
        QTest::newRow("800 %") << 8.0;
    }
    void marksSurroundTheirPixelAtEveryLevel()
    {
        QFETCH(double, zoom);
        QImage white(400, 300, QImage::Format_RGB32);
        white.fill(Qt::white);
        showPicture(white);
        Form2->Image1->WaitForZoomCopies();
        Form2->ZoomTo(zoom, QPoint(0, 0));
        const QPoint pixel(20, 12);
        Form3->Edit1->setText("20");
        Form3->Edit5->setText("12");
        logic::CapturedPoints = 1;
        Form2->RefreshMarks();
        const QRect box = Form2->Image1->PixelBox(pixel);
        const QImage grab = Form2->Image1->grab().toImage();
        const qreal s = grab.devicePixelRatio();
        auto at = [&](double x, double y) { return grab.pixelColor(int(std::floor(x * s)), int(std::floor(y * s))); };
        const double cx = box.left() + box.width() / 2.0, cy = box.top() + box.height() / 2.0;
        QCOMPARE(at(cx, cy), QColor(Qt::white));
        // The light ring two pixels out and the black one three out, on the
        // box's every side, whatever the zoom.
        QCOMPARE(at(box.left() - 1.5, cy), QColor(platform::overlay::kFirstLight));
        QCOMPARE(at(box.right() + 2.5, cy), QColor(platform::overlay::kFirstLight));
        QCOMPARE(at(cx, box.top() - 2.5), QColor(platform::overlay::kDark));
        QCOMPARE(at(cx, box.bottom() + 3.5), QColor(platform::overlay::kDark));
        QCOMPARE(at(box.right() + 12.5, cy), QColor(Qt::white));
    }

    // The loupe names and magnifies the pixel under the pointer at every
    // level, and stays clear of it.
    void theLoupeShowsThePixelUnderThePointer_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::newRow("50 %") << 0.5;
        QTest::newRow("800 %") << 8.0;
    }
    void theLoupeShowsThePixelUnderThePointer()
    {
        QFETCH(double, zoom);
        showPicture(codedPicture(600, 400));
        Form2->ZoomTo(zoom, QPoint(0, 0));
        QWidget* view = Form2->ScrollBox->viewport();
        const QPoint pointer(101, 77);
        QTest::mouseMove(Form2->windowHandle(), view->mapTo(Form2, pointer + QPoint(1, 0)));
        QTest::mouseMove(Form2->windowHandle(), view->mapTo(Form2, pointer));
        QCoreApplication::processEvents();
        const QPoint pixel = Form2->Image1->PixelAt(QPointF(pointer - Form2->Image1->pos()));
        platform::Loupe* loupe = Form2->Loupe();
        QVERIFY(loupe->isVisible());
        QCOMPARE(loupe->Lines().value(0), QString("x %1, y %2").arg(pixel.x()).arg(pixel.y()));
        const QImage magnified = loupe->grab().toImage();
        const QPoint middle = platform::Loupe::CellRect(QPoint(0, 0)).center() * magnified.devicePixelRatio();
        QCOMPARE(magnified.pixel(middle), colourOf(pixel.x(), pixel.y()));
        QVERIFY(!loupe->geometry().intersects(QRect(pointer - QPoint(12, 12), QSize(25, 25))));
    }

    void theKeysStepWithinTheRangeAndReturnToNaturalSize()
    {
        const QImage picture = codedPicture(2000, 1500);
        showPicture(picture);
        const QString title = Form2->windowTitle();
        QScrollBar* horizontal = Form2->ScrollBox->horizontalScrollBar();
        QList<double> levels;
        for (int i = 0; i < 14; ++i) {
            QTest::keyClick(Form2->Image1, Qt::Key_Plus);
            levels << Form2->Image1->Zoom();
        }
        // Steps of the square root of two up to 3200 %, and no further.
        QCOMPARE(levels.first(), std::sqrt(2.0));
        QCOMPARE(levels[9], 32.0);
        QCOMPARE(levels.last(), 32.0);
        QCOMPARE(Form2->windowTitle(), title + " (3200 %)");
        QCOMPARE(Form2->ScrollBox->HorzRange(), 2000 * 32);
        QCOMPARE(Form2->ScrollBox->VertRange(), 1500 * 32);
        QTest::keyClick(Form2->Image1, Qt::Key_0);
        QCOMPARE(Form2->Image1->Zoom(), 1.0);
        QCOMPARE(Form2->windowTitle(), title);
        QCOMPARE(Form2->ScrollBox->HorzRange(), 2000);
        QCOMPARE(Form2->ScrollBox->VertRange(), 1500);
        // Down to the fitting level, and no further.
        for (int i = 0; i < 12; ++i)
            QTest::keyClick(Form2->Image1, Qt::Key_Minus);
        QCOMPARE(Form2->Image1->Zoom(), Form2->FittingZoom());
        QVERIFY(Form2->Image1->Zoom() < 0.3);
        QTest::keyClick(Form2->Image1, Qt::Key_0);
        QTest::keyClick(Form2->Image1, Qt::Key_F);
        QCOMPARE(Form2->Image1->Zoom(), Form2->FittingZoom());
        // Fitted: the whole picture in view, no scrolling.
        QCOMPARE(horizontal->maximum(), 0);
        QCOMPARE(Form2->ScrollBox->verticalScrollBar()->maximum(), 0);
        // A press still records a pixel of the picture.
        logic::CapturedPoints = 0;
        const QPoint device(13, 11);
        pressDevicePixel(device);
        QCOMPARE(recordedPoint(), Form2->Image1->PixelAt(QPointF(device) / Form2->devicePixelRatioF()));
    }

    void ctrlWheelZoomsAroundThePointer()
    {
        showPicture(codedPicture(1600, 1200));
        QWidget* view = Form2->ScrollBox->viewport();
        const QPoint pointer(200, 150);
        const QPoint before = Form2->Image1->PixelAt(QPointF(pointer - Form2->Image1->pos()));
        for (const int delta : {120, 120, 120, -120}) {
            QWheelEvent wheel(QPointF(pointer), view->mapToGlobal(QPointF(pointer)), {}, QPoint(0, delta),
                              Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view, &wheel);
            // The picture pixel under the pointer stays under it.
            QCOMPARE(Form2->Image1->PixelAt(QPointF(pointer - Form2->Image1->pos())), before);
        }
        QCOMPARE(Form2->Image1->Zoom(), 2.0);
        // The centre of pixel 200 (logical 401 at 200 %) under the pointer.
        QCOMPARE(Form2->ScrollBox->horizontalScrollBar()->value(), 401 - 200);
        // Without Ctrl the wheel scrolls as before.
        QWheelEvent wheel(QPointF(pointer), view->mapToGlobal(QPointF(pointer)), {}, QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        const int top = Form2->ScrollBox->verticalScrollBar()->value();
        QApplication::sendEvent(view, &wheel);
        QVERIFY(Form2->ScrollBox->verticalScrollBar()->value() > top);
        QCOMPARE(Form2->Image1->Zoom(), 2.0);
    }

    // From the fitting level up to 3200 %, the point under the pointer
    // stays under it: no drift from step to step.
    void zoomingInFromTheFitStaysOnThePointUnderThePointer()
    {
        showPicture(codedPicture(6000, 4000));
        QTest::keyClick(Form2->Image1, Qt::Key_F);
        const QPoint anchor(230, 170);
        const double fit = Form2->Image1->Zoom();
        const QPointF point = (QPointF(anchor) + QPointF(0.5, 0.5)) / fit;
        while (Form2->Image1->Zoom() < 32)
            Form2->ZoomIn(anchor);
        const QPoint pixel = Form2->Image1->PixelAt(QPointF(anchor - Form2->Image1->pos()));
        QVERIFY2(std::fabs(pixel.x() - point.x()) <= 1 && std::fabs(pixel.y() - point.y()) <= 1,
                 qPrintable(QString("%1, %2 for %3, %4").arg(pixel.x()).arg(pixel.y()).arg(point.x()).arg(point.y())));
    }

    // Steps that the picture's edge stopped do not lose the place: each
    // step keeps the point then under the pointer wherever the scroll
    // range allows it.
    void stepsStoppedAtAnEdgeKeepThePointUnderThePointer_data()
    {
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<bool>("fromEnd");
        QTest::addColumn<QString>("steps");
        QTest::newRow("top-left, out out in") << QPoint(285, 285) << false << "--+";
        QTest::newRow("top-left, out to the fit and back") << QPoint(285, 285) << false << "------++++++";
        QTest::newRow("bottom-right, out out in") << QPoint(285, 285) << true << "--+";
        QTest::newRow("bottom-right, in out out in in") << QPoint(40, 60) << true << "+--++";
        QTest::newRow("top-left near the corner, out in out in") << QPoint(10, 7) << false << "-+-+";
    }
    void stepsStoppedAtAnEdgeKeepThePointUnderThePointer()
    {
        QFETCH(QPoint, offset);
        QFETCH(bool, fromEnd);
        QFETCH(QString, steps);
        showPicture(codedPicture(2000, 1500));
        QScrollBar* horizontal = Form2->ScrollBox->horizontalScrollBar();
        QScrollBar* vertical = Form2->ScrollBox->verticalScrollBar();
        const QSize view = Form2->ScrollBox->viewport()->size();
        QVERIFY(view.width() > 300 && view.height() > 300);
        const QPoint anchor = fromEnd ? QPoint(view.width(), view.height()) - offset : offset;
        if (fromEnd) {
            horizontal->setValue(horizontal->maximum());
            vertical->setValue(vertical->maximum());
        }
        auto pointUnderAnchor = [&] {
            return QPointF(Form2->Image1->PixelAt(QPointF(anchor - Form2->Image1->pos()))) + QPointF(0.5, 0.5);
        };
        for (int i = 0; i < steps.size(); ++i) {
            const QPointF before = pointUnderAnchor();
            if (steps[i] == '+')
                Form2->ZoomIn(anchor);
            else
                Form2->ZoomOut(anchor);
            const double zoom = Form2->Image1->Zoom();
            const QPointF after = pointUnderAnchor();
            const double tolerance = std::max(1.0, 1 / zoom);
            const auto keepable = [&](double at, int anchorAt, const QScrollBar* bar) {
                const double needed = at * zoom - anchorAt;
                return needed >= 1 && needed <= bar->maximum() - 1;
            };
            const QString where = QStringLiteral("step %1 to %2: %3, %4 became %5, %6")
                                      .arg(i + 1)
                                      .arg(zoom)
                                      .arg(before.x())
                                      .arg(before.y())
                                      .arg(after.x())
                                      .arg(after.y());
            if (keepable(before.x(), anchor.x(), horizontal))
                QVERIFY2(std::fabs(after.x() - before.x()) <= tolerance, qPrintable(where));
            if (keepable(before.y(), anchor.y(), vertical))
                QVERIFY2(std::fabs(after.y() - before.y()) <= tolerance, qPrintable(where));
        }
    }

    void aSmallPictureStaysAtTheTopLeftAndNeverFitsLarger()
    {
        showPicture(codedPicture(100, 80));
        QTest::keyClick(Form2->Image1, Qt::Key_F);
        QCOMPARE(Form2->Image1->Zoom(), 1.0);
        QTest::keyClick(Form2->Image1, Qt::Key_Minus);
        QCOMPARE(Form2->Image1->Zoom(), 1.0);
        QTest::keyClick(Form2->Image1, Qt::Key_Plus);
        QCOMPARE(Form2->Image1->pos(), QPoint(0, 0));
    }

    void theSmallestAndTheLongestPicturesZoomAndFit_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1 x 1") << QSize(1, 1);
        QTest::newRow("65535 x 1") << QSize(65535, 1);
        QTest::newRow("1 x 30000") << QSize(1, 30000);
    }
    void theSmallestAndTheLongestPicturesZoomAndFit()
    {
        QFETCH(QSize, size);
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(qRgb(250, 30, 30));
        showPicture(picture);
        Form2->Image1->WaitForZoomCopies();
        for (const Qt::Key key : {Qt::Key_F, Qt::Key_Minus, Qt::Key_Minus, Qt::Key_Plus, Qt::Key_Plus, Qt::Key_Plus}) {
            QTest::keyClick(Form2->Image1, key);
            const double zoom = Form2->Image1->Zoom();
            QVERIFY(zoom >= Form2->SmallestZoom() * (1 - 1e-9) && zoom <= 32);
            // The picture is drawn: its colour at the top-left corner.
            const QImage grab = Form2->Image1->grab(QRect(0, 0, 4, 4)).toImage();
            QCOMPARE(grab.pixel(0, 0), qRgb(250, 30, 30));
        }
    }

private:
    void showPicture(const QImage& picture)
    {
        QVERIFY(gui_test::showInPictureWindow(picture, QStringLiteral("zoomed.bmp")));
        logic::CapturedPoints = 0;
    }

    QTemporaryDir sandbox;
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

GUI_TEST_MAIN(TestZoom)
#include "tst_zoom.moc"
