// The files labs bring, through the real windows: a float TIFF whose loupe
// shows the stored values (a missing one said so) and whose missing pixels
// the spot fit leaves out, a FITS shown as FITS viewers show it with its
// stored values, Ctrl+Page Down and Up through a stack (plain Page Down
// still scrolls), a MetaMorph-named stack and a renamed file opened by
// their bytes.

#include "app/handler_guard.h"
#include "state/open_picture.h"
#include "state/results_store.h"
#include "logic/result_row.h"
#include "app/tapplication.h"
#include "controls/loupe.h"
#include "gui_helpers.h"
#include "lab_file_writer.h"
#include "picture/float_samples.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <QComboBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QtTest>

#include <fitsio.h>
#include <tiffio.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 72;
constexpr double kSpotX = 47.37;
constexpr double kSpotY = 35.81;
constexpr QPoint kMissing(47, 36); // at the spot's top

bool isMissing(int x, int y)
{
    return QPoint(x, y) == kMissing || (x >= 50 && x <= 51 && y >= 35 && y <= 37);
}

// A spot on a small negative background, as an averaged and background-
// subtracted picture is, in float samples; its brightest pixel is NaN, and
// so is a patch of its right flank (a dead region of the sensor): given to
// the fit as values, they would pull its centre to the left.
float spotLevel(int x, int y)
{
    const double g = std::exp(-((x - kSpotX) * (x - kSpotX) + (y - kSpotY) * (y - kSpotY)) / (2 * 3.5 * 3.5));
    return float(-0.125 + 812.3 * g + 0.001 * x);
}

void writeFloatSpot(const QString& path)
{
    QVERIFY(synthetic::WriteFloatTiff(QFile::encodeName(path).toStdString(), kWidth, kHeight,
                                      [](int x, int y) { return isMissing(x, y) ? NAN : spotLevel(x, y); }, 8));
}

// FITS pixel (i, j), counted from 1 at the bottom left.
float fitsLevel(int i, int j)
{
    return float(i * 10 + j) + 0.25f;
}

void writeFits(const QString& path)
{
    fitsfile* fits = nullptr;
    int status = 0;
    const QByteArray name = "!" + QFile::encodeName(path); // "!": written over
    long sizes[2] = {kWidth, kHeight};
    fits_create_file(&fits, name.constData(), &status);
    fits_create_img(fits, FLOAT_IMG, 2, sizes, &status);
    std::vector<float> row(kWidth);
    for (int j = 1; j <= kHeight; ++j) {
        for (int i = 1; i <= kWidth; ++i)
            row[std::size_t(i - 1)] = fitsLevel(i, j);
        long first[2] = {1, j};
        fits_write_pix(fits, TFLOAT, first, kWidth, row.data(), &status);
    }
    fits_close_file(fits, &status);
    QCOMPARE(status, 0);
}

// Pages of 16-bit grey, each at its own level, tall enough to scroll.
constexpr int kPageHeight = 1500;
constexpr int kPages = 3;

int pageLevel(int page)
{
    return 1000 * (page + 1) + 7;
}

void writeStack(const QString& path)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    QVERIFY(tiff != nullptr);
    for (int page = 0; page < kPages; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 40);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kPageHeight);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 64);
        std::vector<std::uint16_t> row(40, std::uint16_t(pageLevel(page)));
        row[0] = 0; // the range a page is shown over
        for (int y = 0; y < kPageHeight; ++y)
            QVERIFY(TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0) == 1);
        QVERIFY(TIFFWriteDirectory(tiff) == 1);
    }
    TIFFClose(tiff);
}

using gui_test::clickListedFile;
using gui_test::hoverPixel;

QString loupeValue()
{
    return Form2->Loupe()->Lines().constLast();
}

} // namespace

class TestLabPictures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox.isValid());
        writeFloatSpot(sandbox.filePath("averaged.tif"));
        writeFits(sandbox.filePath("frame.fits"));
        writeStack(sandbox.filePath("stack.stk"));
        QVERIFY(QFile::copy(sandbox.filePath("frame.fits"), sandbox.filePath("frame-copy.dat")));
    }

    void init()
    {
        windows = std::make_unique<gui_test::ProgramWindows>(sandbox.path());
        Form1->PictureKindBox->setCurrentIndex(1);
    }
    void cleanup()
    {
        if (Form2->isVisible())
            Form2->close();
        windows.reset();
        QVERIFY(gui_test::noWindowLeftOpen());
    }

    void aFloatTiffShowsItsStoredValuesAndLeavesMissingOnesOutOfTheFit()
    {
        QString value, missing, spotX, spotY;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            hoverPixel(5, 6);
            value = loupeValue();
            hoverPixel(kMissing.x(), kMissing.y());
            missing = loupeValue();
            QTest::keyClick(Form2->Image1, Qt::Key_C);
            const QStringList lines = Form2->Loupe()->Lines();
            spotX = lines.value(1);
            spotY = lines.value(2);
            window->close();
        });
        clickListedFile("averaged.tif");
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(value, QString("value %1 (float)").arg(platform::FloatValueText(spotLevel(5, 6))));
        QCOMPARE(missing, QString("value missing (NaN)"));
        // The missing pixels are left out: the fit gives the true centre, or
        // says it cannot settle; never a centre pulled off by them.
        const QRegularExpression coordinate(QStringLiteral(R"(^spot [xy] (-?\d+\.\d{3}) )"));
        const QRegularExpressionMatch mx = coordinate.match(spotX), my = coordinate.match(spotY);
        if (mx.hasMatch() || my.hasMatch())
            QVERIFY2(std::fabs(mx.captured(1).toDouble() - kSpotX) < 0.05 && std::fabs(my.captured(1).toDouble() - kSpotY) < 0.05,
                     qPrintable(spotX + " | " + spotY));
        else
            QVERIFY2(spotX.startsWith("no spot: "), qPrintable(spotX + " | " + spotY));
    }

    // Shown as FITS viewers show it: FITS pixel (1, 1) at the bottom left,
    // so that the loupe's (x, y) is FITS pixel (x + 1, NAXIS2 - y).
    void aFitsShowsItsStoredValuesTheRightWayUp()
    {
        QStringList values;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            for (const QPoint p : {QPoint(1, 1), QPoint(2, kHeight - 2), QPoint(9, 20)}) {
                hoverPixel(p.x(), p.y());
                values << loupeValue();
            }
            window->close();
        });
        clickListedFile("frame.fits");
        QVERIFY(!gui_test::timedOut());
        QStringList expected;
        for (const QPoint p : {QPoint(1, 1), QPoint(2, kHeight - 2), QPoint(9, 20)})
            expected << QString("value %1 (float)").arg(platform::FloatValueText(fitsLevel(p.x() + 1, kHeight - p.y())));
        QCOMPARE(values, expected);
    }

    // A file named for what it is not opens by its bytes.
    void aRenamedFileOpensByItsBytes()
    {
        QString caption, value;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            caption = Form2->windowTitle();
            hoverPixel(3, 4);
            value = loupeValue();
            window->close();
        });
        platform::CallHandler([&] { Form1->OpenNamedPicture(QFile::encodeName(sandbox.filePath("frame-copy.dat"))); });
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(caption, QString("frame-copy.dat"));
        QCOMPARE(value, QString("value %1 (float)").arg(platform::FloatValueText(fitsLevel(4, kHeight - 4))));
    }

    void ctrlPageDownAndUpMoveThroughAStack()
    {
        QStringList captions, values;
        int pageAfterScroll = -1, scrolled = 0;
        std::optional<long long> keptPage;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            const auto note = [&] {
                captions << Form2->windowTitle();
                hoverPixel(5, 5);
                values << loupeValue();
            };
            note();
            for (int i = 0; i < kPages; ++i) { // one more than there are: stays on the last
                QTest::keyClick(Form2->Image1, Qt::Key_PageDown, Qt::ControlModifier);
                note();
            }
            QTest::keyClick(Form2->Image1, Qt::Key_PageUp, Qt::ControlModifier);
            note();
            // A result kept now is of page 2.
            ShownPicture().Keep(logic::PointsRow(1, 1, 4, 5, 6.5, "6.50000", logic::DefaultCalibration()),
                                logic::DefaultCalibration());
            keptPage = Results().Rows().back().page;
            // Plain Page Down scrolls the page shown, as before.
            QTest::keyClick(Form2->Image1, Qt::Key_PageDown);
            scrolled = Form2->ScrollBox->verticalScrollBar()->value();
            pageAfterScroll = ShownPicture().Page();
            window->close();
        });
        clickListedFile("stack.stk");
        QVERIFY(!gui_test::timedOut());
        const QString page("stack.stk (page %1 of 3)");
        QCOMPARE(captions, QStringList({page.arg(1), page.arg(2), page.arg(3), page.arg(3), page.arg(2)}));
        const QString level("value %1 (16 bits)");
        QCOMPARE(values, QStringList({level.arg(pageLevel(0)), level.arg(pageLevel(1)), level.arg(pageLevel(2)),
                                      level.arg(pageLevel(2)), level.arg(pageLevel(1))}));
        QVERIFY(scrolled > 0);
        QCOMPARE(pageAfterScroll, 1);
        QCOMPARE(keptPage, std::optional<long long>(2));
    }

private:
    QTemporaryDir sandbox;
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

GUI_TEST_MAIN(TestLabPictures)
#include "tst_lab_pictures.moc"
