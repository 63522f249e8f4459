// Placing points precisely on the picture window, through the real
// windows: marks read back from a grab of the picture control on white and
// black pictures (this test runs at display scales 1, 1.25 and 2), points
// placed with the keys equal to mouse points, the loupe and its texts, a
// typed field moving its mark, and snapping to a spot's centre.

#include "ui/Unit3.h"
#include "gui_helpers.h"
#include "controls/loupe.h"
#include "controls/overlay_painting.h"
#include "picture/picture_file_loader.h"
#include "logic/point_capture.h"
#include "app/tapplication.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

using Mark = platform::TImage::Mark;
using Style = platform::TImage::MarkStyle;
namespace overlay = platform::overlay;

// The colour drawn over the middle of picture pixel `pixel` in a grab.
QColor colourOver(const QImage& grab, QPoint pixel)
{
    const qreal scale = grab.devicePixelRatio();
    return grab.pixelColor(int(std::floor((pixel.x() + 0.5) * scale)), int(std::floor((pixel.y() + 0.5) * scale)));
}

// At whole display scales every screen pixel of picture pixel `pixel` has
// that colour: the mark is crisp and does not bleed into its neighbours.
bool wholePixelIs(const QImage& grab, QPoint pixel, const QColor& colour)
{
    const qreal scale = grab.devicePixelRatio();
    if (scale != std::floor(scale))
        return colourOver(grab, pixel) == colour;
    const int s = int(scale);
    for (int dy = 0; dy < s; ++dy)
        for (int dx = 0; dx < s; ++dx)
            if (grab.pixelColor(pixel.x() * s + dx, pixel.y() * s + dy) != colour)
                return false;
    return true;
}

// A mark on `pixel`: the pixel and its neighbours untouched, the light
// ring two pixels out, the black ring three out, arms further out.
void verifyMark(const QImage& grab, QPoint pixel, const QColor& background, const QColor& light)
{
    const QPoint axes[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    QVERIFY2(wholePixelIs(grab, pixel, background), "the marked pixel itself is covered");
    for (const QPoint axis : axes) {
        QVERIFY(wholePixelIs(grab, pixel + axis, background));
        QVERIFY(wholePixelIs(grab, pixel + axis + QPoint(axis.y(), axis.x()), background)); // a diagonal neighbour
        QVERIFY(wholePixelIs(grab, pixel + 2 * axis, light));
        QVERIFY(wholePixelIs(grab, pixel + 3 * axis, overlay::kDark));
        QVERIFY(wholePixelIs(grab, pixel + 6 * axis, light));
        QVERIFY(wholePixelIs(grab, pixel + 6 * axis + QPoint(axis.y(), axis.x()), overlay::kDark));
        // Beyond the arms (across the horizontal lines that join the marks).
        if (axis.x() == 0)
            QVERIFY(wholePixelIs(grab, pixel + 9 * axis, background));
    }
}

void verifyNoMark(const QImage& grab, QPoint pixel, const QColor& background)
{
    for (const QPoint offset : {QPoint(0, 0), QPoint(2, 0), QPoint(0, 3), QPoint(-6, 0)})
        QVERIFY(wholePixelIs(grab, pixel + offset, background));
}

QImage pictureFilled(int width, int height, const QColor& colour)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
    int count = 0;
};

} // namespace

class TestPointPicking : public QObject {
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

    void marksSitOnTheirPixels_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::newRow("white") << QColor(Qt::white);
        QTest::newRow("black") << QColor(Qt::black);
        QTest::newRow("yellow, as the first mark") << QColor(overlay::kFirstLight);
    }
    void marksSitOnTheirPixels()
    {
        QFETCH(QColor, background);
        showPicture(pictureFilled(300, 200, background));
        QVERIFY(Form2->Image1->cursor().shape() == Qt::CrossCursor);

        // One press: the pending first point is marked, nothing else.
        press(40, 50);
        QImage grab = grabPicture();
        QCOMPARE(grab.devicePixelRatio(), qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble());
        verifyMark(grab, {40, 50}, background, overlay::kFirstLight);
        QCOMPARE(colourOver(grab, {120, 50}), background);

        // The second press: both marks and the line between them, under the
        // measurement window and after it closed.
        QImage underMeasurement;
        gui_test::whenModal(Form3, [&](QWidget* window) {
            underMeasurement = grabPicture();
            window->close();
        });
        press(200, 50);
        QVERIFY(!gui_test::timedOut());
        for (const QImage& pair : {underMeasurement, grabPicture()}) {
            verifyMark(pair, {40, 50}, background, overlay::kFirstLight);
            verifyMark(pair, {200, 50}, background, overlay::kSecondLight);
            QCOMPARE(colourOver(pair, {120, 50}), overlay::kProbeLight);
            QCOMPARE(colourOver(pair, {120, 49}), overlay::kDark);
            QCOMPARE(colourOver(pair, {120, 52}), background);
        }

        // The next press starts a new pair: the old one is gone.
        press(60, 120);
        grab = grabPicture();
        verifyMark(grab, {60, 120}, background, overlay::kFirstLight);
        verifyNoMark(grab, {40, 50}, background);
        verifyNoMark(grab, {200, 50}, background);
        QCOMPARE(colourOver(grab, {120, 50}), background);
    }

    // Keys typed ahead on the picture (c, Space, an arrow for the next
    // pair) reach the measurement window only once it can have been seen.
    void keysTypedAheadDoNotReachTheMeasurementWindow()
    {
        showPicture(pictureFilled(300, 200, Qt::white));
        press(40, 50);
        QString firstX, secondX;
        QString later;
        gui_test::whenModal(Form3, [&](QWidget* window) {
            // What the user had already typed arrives now, at the focus.
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus, Qt::Key_C);
            QTest::keyClick(focus, Qt::Key_Space);
            QTest::keyClick(focus, Qt::Key_Right);
            QTest::keyClicks(focus, "cccc");
            firstX = Form3->Edit1->text();
            secondX = Form3->Edit2->text();
            // Seen, the window takes keys as ever.
            gui_test::waitUntilSeen();
            Form3->Edit2->selectAll();
            QTest::keyClicks(Form3->Edit2, "77");
            later = Form3->Edit2->text();
            window->close();
        });
        press(200, 60);
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(firstX, QStringLiteral("40"));
        QCOMPARE(secondX, QStringLiteral("200"));
        QCOMPARE(later, QStringLiteral("77"));
    }

    void aTypedFieldMovesItsMark()
    {
        showPicture(pictureFilled(300, 200, Qt::white));
        press(40, 50);
        QList<Mark> typed, bad, mended;
        QImage grab;
        gui_test::whenModal(Form3, [&](QWidget* window) {
            gui_test::waitUntilSeen();
            Form3->Edit2->selectAll();
            QTest::keyClicks(Form3->Edit2, "150");
            typed = Form2->Image1->Marks();
            grab = grabPicture();
            QTest::keyClicks(Form3->Edit6, "x");
            bad = Form2->Image1->Marks();
            QTest::keyClick(Form3->Edit6, Qt::Key_Backspace);
            mended = Form2->Image1->Marks();
            window->close();
        });
        press(200, 60);
        QCOMPARE(typed, QList<Mark>({{{40, 50}, Style::First}, {{150, 60}, Style::Second}}));
        verifyMark(grab, {150, 60}, Qt::white, overlay::kSecondLight);
        verifyNoMark(grab, {200, 60}, Qt::white);
        // A field that does not convert has no mark, and no line.
        QCOMPARE(bad, QList<Mark>({{{40, 50}, Style::First}}));
        QCOMPARE(mended, typed);
        QVERIFY(Form2->Image1->MarksJoined());
    }

    void aPointFarBeyondAnyPictureHasNoMark()
    {
        showPicture(pictureFilled(300, 200, Qt::white));
        press(40, 50);
        QList<Mark> marks;
        gui_test::whenModal(Form3, [&](QWidget* window) {
            Form3->Edit2->setText("2147483647");
            Form3->Edit6->setText("-2147483648");
            marks = Form2->Image1->Marks();
            grabPicture();
            window->close();
        });
        press(200, 60);
        QCOMPARE(marks, QList<Mark>({{{40, 50}, Style::First}}));
        QVERIFY(!Form2->Image1->MarksJoined());
    }

    void aPairBegunOnOnePictureShowsItsFirstPointOnTheNext()
    {
        showPicture(pictureFilled(300, 200, Qt::white));
        press(40, 50);
        Form2->close();
        showPicture(pictureFilled(100, 80, Qt::black));
        QCOMPARE(Form2->Image1->Marks(), QList<Mark>({{{40, 50}, Style::First}}));
        QVERIFY(!Form2->Image1->MarksJoined());
        verifyMark(grabPicture(), {40, 50}, Qt::black, overlay::kFirstLight);
    }

    void keyboardPointsEqualMousePoints()
    {
        showPicture(pictureFilled(300, 200, Qt::white));
        hover(40, 50);
        QCOMPARE(Form2->Image1->Probe(), QPoint(40, 50));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(Form2->Image1, Qt::Key_Right);
        QTest::keyClick(Form2->Image1, Qt::Key_Down);
        QTest::keyClick(Form2->Image1, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(Form2->Image1, Qt::Key_Up, Qt::ShiftModifier);
        QTest::keyClick(Form2->Image1, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(Form2->Image1, Qt::Key_Left);
        QCOMPARE(Form2->Image1->Probe(), QPoint(52, 51));
        QTest::keyClick(Form2->Image1, Qt::Key_Space);
        QCOMPARE(Form3->Edit1->text(), QString("52"));
        QCOMPARE(Form3->Edit5->text(), QString("51"));
        QCOMPARE(logic::CapturedPoints, 1);

        // A mouse press on the same pixel gives the same texts; it is the
        // second point and opens the measurement window.
        QStringList seen;
        gui_test::whenModal(Form3, [&](QWidget* window) {
            seen << Form3->Edit2->text() << Form3->Edit6->text();
            window->close();
        });
        press(52, 51);
        QCOMPARE(seen, QStringList({"52", "51"}));

        // Enter presses too, and moving the mouse brings the point back to it.
        hover(10, 20);
        QTest::keyClick(Form2->Image1, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(Form2->Image1, Qt::Key_Return);
        QCOMPARE(Form3->Edit1->text(), QString("10"));
        QCOMPARE(Form3->Edit5->text(), QString("30"));
        hover(70, 80);
        QCOMPARE(Form2->Image1->Probe(), QPoint(70, 80));
        bool opened = false;
        gui_test::whenModal(Form3, [&](QWidget* window) {
            opened = true;
            window->close();
        });
        QTest::keyClick(Form2->Image1, Qt::Key_Space);
        QVERIFY(opened);
        QCOMPARE(Form3->Edit2->text(), QString("70"));
        QCOMPARE(Form3->Edit6->text(), QString("80"));
    }

    void theKeysScrollToKeepThePointInViewAndStayOnThePicture()
    {
        showPicture(pictureFilled(1500, 1200, Qt::gray));
        const QSize client = Form2->ScrollBox->viewport()->size();
        hover(client.width() - 5, 20);
        QScrollBar* horizontal = Form2->ScrollBox->horizontalScrollBar();
        QCOMPARE(horizontal->value(), 0);
        for (int i = 0; i < 20; ++i)
            QTest::keyClick(Form2->Image1, Qt::Key_Right, Qt::ShiftModifier);
        const QPoint probe = *Form2->Image1->Probe();
        QCOMPARE(probe, QPoint(client.width() - 5 + 200, 20));
        QVERIFY(horizontal->value() > 0);
        QVERIFY(Form2->Image1->visibleRegion().contains(probe));
        for (int i = 0; i < 10; ++i)
            QTest::keyClick(Form2->Image1, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(Form2->Image1->Probe()->y(), 0);
    }

    // In a narrow window a long text is wrapped, never cut; and the loupe
    // takes a corner away from the marks where one is free.
    void theLoupeShowsWholeTextsAndSparesTheMarks()
    {
        showPicture(pictureFilled(1200, 800, Qt::white));
        Form2->resize(300, Form2->height());
        QApplication::processEvents();
        const int low = Form2->ScrollBox->viewport()->height() - 30;
        press(30, low);
        // The same pixel again: the spacing it would give is an error.
        hover(30, low);
        platform::Loupe* loupe = Form2->Loupe();
        QVERIFY(loupe->isVisible());
        const QString error = loupe->Lines().constLast();
        QVERIFY2(error.size() > 20, qPrintable(error));
        const QRect view = Form2->ScrollBox->viewport()->rect();
        QVERIFY(view.contains(loupe->geometry()));
        for (const QString& line : loupe->ShownLines())
            QVERIFY2(loupe->fontMetrics().horizontalAdvance(line) <= loupe->TextWidth(), qPrintable(line));
        QCOMPARE(loupe->ShownLines().join(' ').simplified(), loupe->Lines().join(' ').simplified());

        // Two marks in the top corners of a wide window: the loupe goes below.
        Form2->resize(700, 500);
        QApplication::processEvents();
        const QRect wide = Form2->ScrollBox->viewport()->rect();
        Form3->Edit1->setText("20");
        Form3->Edit5->setText("20");
        Form3->Edit2->setText(QString::number(wide.width() - 20));
        Form3->Edit6->setText("20");
        logic::CapturedPoints = 0;
        Form2->RefreshMarks();
        hover(wide.width() / 2, wide.height() / 2);
        QVERIFY(loupe->isVisible());
        QVERIFY2(loupe->geometry().top() > wide.height() / 2,
                 qPrintable(QStringLiteral("loupe at %1, %2").arg(loupe->x()).arg(loupe->y())));
    }

    void theLoupeShowsThePixelsAndTheSpacingAPressWouldGive()
    {
        QImage picture = pictureFilled(600, 300, Qt::white);
        picture.setPixelColor(384, 50, Qt::red);
        showPicture(picture);
        press(100, 50);
        hover(384, 50);
        platform::Loupe* loupe = Form2->Loupe();
        QVERIFY(loupe->isVisible());
        QCOMPARE(loupe->Lines(), QStringList({"x 384, y 50", "d 284.00 px", "5.75273 micrometer"}));
        // Enlarged ten times, the pixel under the pointer in the middle.
        const QImage view = loupe->grab().toImage();
        const qreal scale = view.devicePixelRatio();
        const QPoint middle = platform::Loupe::CellRect({0, 0}).center();
        QCOMPARE(view.pixelColor(int(middle.x() * scale), int(middle.y() * scale)), QColor(Qt::red));
        const QPoint beside = platform::Loupe::CellRect({1, 0}).center();
        QCOMPARE(view.pixelColor(int(beside.x() * scale), int(beside.y() * scale)), QColor(Qt::white));

        // Moving the pointer repaints the loupe, not the picture under it.
        PaintCounter picturePaints(Form2->Image1);
        PaintCounter loupePaints(loupe);
        hover(390, 52);
        QTRY_VERIFY(loupePaints.count > 0);
        QCOMPARE(picturePaints.count, 0);

        // Back on the first point's pixel: no spacing yet, and no error.
        hover(100, 50);
        QCOMPARE(loupe->Lines(), QStringList({"x 100, y 50", "move to the second point"}));
        hover(101, 50);
        QCOMPARE(loupe->Lines().mid(0, 2), QStringList({"x 101, y 50", "d 1.00 px"}));

        // m hides it and shows it again.
        QTest::keyClick(Form2->Image1, Qt::Key_M);
        QVERIFY(!loupe->isVisible());
        QTest::keyClick(Form2->Image1, Qt::Key_M);
        QVERIFY(loupe->isVisible());

        // With no first point pending it shows only the coordinates.
        gui_test::whenModal(Form3, [](QWidget* window) { window->close(); });
        press(300, 100);
        hover(301, 101);
        QCOMPARE(loupe->Lines(), QStringList({"x 301, y 101"}));
    }

    void theLoupeNeverCoversThePixelsAroundThePointer()
    {
        showPicture(pictureFilled(600, 400, Qt::white));
        platform::Loupe* loupe = Form2->Loupe();
        const QSize client = Form2->ScrollBox->viewport()->size();
        for (int y = 0; y < client.height(); y += 23)
            for (int x = 0; x < client.width(); x += 31) {
                hover(x, y);
                if (!loupe->isVisible())
                    continue;
                const QRect around(x - 12, y - 12, 25, 25);
                QVERIFY2(!loupe->geometry().intersects(around), qPrintable(QString("at %1, %2").arg(x).arg(y)));
            }
        hover(client.width() / 2, client.height() / 2);
        QVERIFY(loupe->isVisible());
        // Outside the picture there is nothing to magnify.
        showPicture(pictureFilled(100, 100, Qt::white));
        hover(300, 200);
        QVERIFY(!loupe->isVisible());
    }

    void cSnapsToTheSpotsCentre()
    {
        QImage picture(200, 150, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const double r2 = (x - 60.3) * (x - 60.3) + (y - 40.7) * (y - 40.7);
                const int v = int(std::lround(20 + 200 * std::exp(-r2 / (2 * 3.0 * 3.0))));
                picture.setPixel(x, y, qRgb(v, v, v));
            }
        showPicture(picture);
        hover(57, 43);
        QTest::keyClick(Form2->Image1, Qt::Key_C);
        QCOMPARE(Form2->Image1->Probe(), QPoint(60, 41));
        QVERIFY(Form2->Image1->ProbeShown());
        // The centre to 0.001 px, each coordinate with its uncertainty to
        // two significant digits; the loupe shows every line whole.
        const QStringList lines = Form2->Loupe()->Lines();
        const QRegularExpression coordinate(QStringLiteral(R"(^spot ([xy]) (\d+\.\d{3}) \x{00b1} (0\.0*[1-9]\d?)$)"));
        const QRegularExpressionMatch x = coordinate.match(lines.value(1));
        const QRegularExpressionMatch y = coordinate.match(lines.value(2));
        QVERIFY2(x.hasMatch() && y.hasMatch(), qPrintable(lines.join(" | ")));
        QCOMPARE(x.captured(1), QString("x"));
        QCOMPARE(y.captured(1), QString("y"));
        QVERIFY(std::fabs(x.captured(2).toDouble() - 60.3) < 0.05);
        QVERIFY(std::fabs(y.captured(2).toDouble() - 40.7) < 0.05);
        QVERIFY(x.captured(3).toDouble() > 0 && x.captured(3).toDouble() < 0.05);
        QVERIFY(!lines.value(3).startsWith("saturated"));
        for (const QString& line : lines)
            QVERIFY2(Form2->Loupe()->fontMetrics().horizontalAdvance(line) <= Form2->Loupe()->width(), qPrintable(line));
        QTest::keyClick(Form2->Image1, Qt::Key_Space);
        QCOMPARE(Form3->Edit1->text(), QString("60"));
        QCOMPARE(Form3->Edit5->text(), QString("41"));

        // Where there is no spot the point stays, and the loupe says so.
        hover(170, 120);
        QTest::keyClick(Form2->Image1, Qt::Key_C);
        QCOMPARE(Form2->Image1->Probe(), QPoint(170, 120));
        QVERIFY2(Form2->Loupe()->Lines().contains("no spot: no peak within 48 px"),
                 qPrintable(Form2->Loupe()->Lines().join(" | ")));
    }

    void cOnASaturatedRedSpotSaysSoAndFindsItsCentre()
    {
        // A red laser's spot: red clipped at 255 over a disc, green and blue
        // well below, so the grey level never reaches the top.
        QImage picture(160, 120, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const double g = std::exp(-((x - 80.4) * (x - 80.4) + (y - 60.8) * (y - 60.8)) / (2 * 4.0 * 4.0));
                const int red = int(std::lround(std::min(255.0, 10 + 2000 * g)));
                const int rest = int(std::lround(5 + 60 * g));
                picture.setPixel(x, y, qRgb(red, rest, rest));
            }
        showPicture(picture);
        hover(78, 62);
        QTest::keyClick(Form2->Image1, Qt::Key_C);
        QCOMPARE(Form2->Image1->Probe(), QPoint(80, 61));
        const QStringList lines = Form2->Loupe()->Lines();
        QVERIFY2(std::fabs(lines.value(1).section(' ', 2, 2).toDouble() - 80.4) < 0.05 &&
                     std::fabs(lines.value(2).section(' ', 2, 2).toDouble() - 60.8) < 0.05,
                 qPrintable(lines.join(" | ")));
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^saturated: \d+ px left out$)")).match(lines.value(3)).hasMatch(),
                 qPrintable(lines.join(" | ")));
        // Moving on clears what the snap said.
        hover(20, 20);
        QVERIFY(!Form2->Loupe()->Lines().join(" ").contains("spot"));
    }

    void snappingOnTheDiffractionSampleGivesItsSpacing()
    {
        const QString sample = QStringLiteral(VELTRASCOPE_SOURCE_DIR "/samples/diffraction.bmp");
        showPicture(platform::LoadPicture(sample));
        hover(209, 72);
        QTest::keyClick(Form2->Image1, Qt::Key_C);
        QTest::keyClick(Form2->Image1, Qt::Key_Space);
        hover(506, 59);
        QTest::keyClick(Form2->Image1, Qt::Key_C);
        QString spacing;
        gui_test::whenModal(Form3, [&](QWidget* window) {
            Form3->Button1->click();
            spacing = Form3->Edit3->text() + "." + Form3->Edit4->text();
            window->close();
        });
        QTest::keyClick(Form2->Image1, Qt::Key_Space);
        QCOMPARE(Form3->Edit1->text() + "," + Form3->Edit5->text(), QString("216,66"));
        QCOMPARE(Form3->Edit2->text() + "," + Form3->Edit6->text(), QString("500,66"));
        QCOMPARE(spacing, QString("5.75273"));
    }

private:
    void showPicture(const QImage& picture)
    {
        QVERIFY(gui_test::showInPictureWindow(picture));
    }

    static QImage grabPicture() { return Form2->Image1->grab().toImage(); }

    static void press(int x, int y) { gui_test::clickThroughWindow(Form2->ScrollBox->viewport(), QPoint(x, y)); }

    // The pointer moved over the picture through the window system. Qt drops
    // a move to where the pointer already is (a press of an earlier test may
    // have left it there), so it comes from the next pixel.
    static void hover(int x, int y)
    {
        QWidget* viewport = Form2->ScrollBox->viewport();
        QTest::mouseMove(Form2->windowHandle(), viewport->mapTo(Form2, QPoint(x + 1, y)));
        QTest::mouseMove(Form2->windowHandle(), viewport->mapTo(Form2, QPoint(x, y)));
        QCoreApplication::processEvents();
    }

    QTemporaryDir sandbox;
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

GUI_TEST_MAIN(TestPointPicking)
#include "tst_point_picking.moc"
