// The pictures lab cameras write, through the real windows: the chooser's
// picture-type selector, a 12-bit-in-16 TIFF opened with its stored levels
// (the loupe's value, the spot fit on a clipped spot), also with its data
// scaled up to 16 bits and no top stated, a float TIFF opened, a colour
// TIFF of JPEG data in tiles, and files of many pages.

#include "app/tapplication.h"
#include "controls/loupe.h"
#include "gui_helpers.h"
#include "picture/stored_levels.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <QComboBox>
#include <QRegularExpression>
#include <QtTest>

#include <tiffio.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 72;
constexpr double kSpotX = 47.37;
constexpr double kSpotY = 35.81;
constexpr int kTop = 4095; // 12 bits of data in 16

// A 12-bit spot whose top is clipped at 4095, with a known level at (5, 6),
// as the first of two pages; the file states its 4095 top. Scaled, the
// levels are 16 times as high (a camera's 12 bits in the top of 16) and no
// top is stated.
void writeSpotTiff(const QString& path, bool scaled = false)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    QVERIFY(tiff != nullptr);
    for (int page = 0; page < 2; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        if (!scaled)
            TIFFSetField(tiff, TIFFTAG_MAXSAMPLEVALUE, kTop);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
        std::vector<std::uint16_t> row(kWidth);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const double g = std::exp(-((x - kSpotX) * (x - kSpotX) + (y - kSpotY) * (y - kSpotY)) / (2 * 3.5 * 3.5));
                row[std::size_t(x)] = std::uint16_t(std::lround(std::min<double>(kTop, 240 + 9000 * g)));
            }
            if (y == 6)
                row[5] = 3970;
            if (scaled)
                for (std::uint16_t& level : row)
                    level = std::uint16_t(level * 16);
            QVERIFY(TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0) == 1);
        }
        QVERIFY(TIFFWriteDirectory(tiff) == 1);
    }
    TIFFClose(tiff);
}

// Smooth colours, as JPEG data keeps them.
QRgb colourAt(int x, int y)
{
    return qRgb(40 + x, 60 + y, 200 - x / 2);
}

// Colour JPEG data in 16 x 16 tiles, YCbCr subsampled, as libtiff writes
// it (tiffcp -c jpeg -t); the picture's size leaves partial tiles.
void writeJpegTiles(const QString& path, int width, int height)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    QVERIFY(tiff != nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 95);
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
    std::vector<std::uint8_t> tile(16 * 16 * 3);
    for (int top = 0; top < height; top += 16)
        for (int left = 0; left < width; left += 16) {
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const QRgb c = colourAt(std::min(left + x, width - 1), std::min(top + y, height - 1));
                    std::uint8_t* p = tile.data() + (y * 16 + x) * 3;
                    p[0] = std::uint8_t(qRed(c));
                    p[1] = std::uint8_t(qGreen(c));
                    p[2] = std::uint8_t(qBlue(c));
                }
            QVERIFY(TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, std::uint32_t(left), std::uint32_t(top), 0, 0),
                                         tile.data(), tmsize_t(tile.size())) > 0);
        }
    TIFFClose(tiff);
}

// `pages` pages of 4 x 4 grey pixels.
void writePages(const QString& path, int pages)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    QVERIFY(tiff != nullptr);
    const std::vector<std::uint8_t> pixels(16, 100);
    for (int page = 0; page < pages; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
        QVERIFY(TIFFWriteEncodedStrip(tiff, 0, const_cast<std::uint8_t*>(pixels.data()), 16) == 16);
        QVERIFY(TIFFWriteDirectory(tiff) == 1);
    }
    TIFFClose(tiff);
}

void writeFloatTiff(const QString& path)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    QVERIFY(tiff != nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    std::vector<float> row(4, 0.5f);
    for (int y = 0; y < 4; ++y)
        QVERIFY(TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0) == 1);
    TIFFClose(tiff);
}

QStringList listed()
{
    QStringList names;
    for (int row = 0; row < Form1->FileListBox1->count(); ++row)
        names << Form1->FileListBox1->item(row)->text();
    return names;
}

using gui_test::clickListedFile;
using gui_test::hoverPixel;

} // namespace

class TestCameraPictures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox.isValid());
        writeSpotTiff(sandbox.filePath("spot12.tif"));
        writeSpotTiff(sandbox.filePath("spot12in16.tif"), true);
        writeJpegTiles(sandbox.filePath("jpeg-tiles.tif"), 150, 101);
        writePages(sandbox.filePath("counted.tif"), platform::kPagesCounted);
        writePages(sandbox.filePath("many.tif"), platform::kPagesCounted + 1);
        writeFloatTiff(sandbox.filePath("float.TIF"));
        gui_test::writeBitmap(sandbox.filePath("photo.bmp"), 8, 8);
        QImage(8, 8, QImage::Format_RGB32).save(sandbox.filePath("photo.png"));
        QFile(sandbox.filePath("notes.txt")).open(QIODevice::WriteOnly);
    }

    void init() { windows = std::make_unique<gui_test::ProgramWindows>(sandbox.path()); }
    void cleanup()
    {
        if (Form2->isVisible())
            Form2->close();
        windows.reset();
        QVERIFY(gui_test::noWindowLeftOpen());
    }

    void theSelectorListsEveryPictureTypeFromTheKeyboard()
    {
        QComboBox* kinds = Form1->PictureKindBox;
        QCOMPARE(kinds->accessibleName(), QString("Picture types"));
        QCOMPARE(kinds->itemText(0), QString("Bitmaps (*.bmp)"));
        QCOMPARE(kinds->itemText(1), QString("All pictures (*.bmp *.png *.jpg *.jpeg *.tif *.tiff *.stk *.pgm *.ppm *.pnm *.fits "
                                             "*.fit *.fts, camera raw)"));
        QCOMPARE(listed(), QStringList({"photo.bmp"}));
        // Tab from the file list reaches it; Down chooses every picture.
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        Form1->FileListBox1->setFocus();
        QTest::keyClick(Form1->FileListBox1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), kinds);
        QTest::keyClick(kinds, Qt::Key_Down);
        QCOMPARE(kinds->currentIndex(), 1);
        QCOMPARE(listed(), QStringList({"counted.tif", "float.TIF", "jpeg-tiles.tif", "many.tif", "photo.bmp", "photo.png",
                                        "spot12.tif", "spot12in16.tif"}));
        QTest::keyClick(kinds, Qt::Key_Up);
        QCOMPARE(listed(), QStringList({"photo.bmp"}));
    }

    void a12BitTiffOpensWithItsStoredLevels()
    {
        Form1->PictureKindBox->setCurrentIndex(1);
        QString caption, value, spotX, spotY, saturated;
        QPoint probe;
        QImage::Format format = QImage::Format_Invalid;
        int darkest = 255;
        int brightest = 0;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            caption = Form2->windowTitle();
            format = Form2->Image1->Picture().format();
            // Shown through the picture's own range: its lowest level black,
            // its top white (not nearly black, as 4095 of 65535 would be).
            const QImage shown = Form2->Image1->ShownPicture();
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    darkest = std::min(darkest, qGray(shown.pixel(x, y)));
                    brightest = std::max(brightest, qGray(shown.pixel(x, y)));
                }
            hoverPixel(5, 6);
            value = Form2->Loupe()->Lines().constLast();
            hoverPixel(45, 37);
            QTest::keyClick(Form2->Image1, Qt::Key_C);
            probe = Form2->Image1->Probe().value_or(QPoint(-1, -1));
            const QStringList lines = Form2->Loupe()->Lines();
            spotX = lines.value(1);
            spotY = lines.value(2);
            saturated = lines.value(3);
            window->close();
        });
        clickListedFile("spot12.tif");
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(caption, QString("spot12.tif (page 1 of 2)"));
        QCOMPARE(format, QImage::Format_Grayscale16);
        QCOMPARE(darkest, 0);
        QCOMPARE(brightest, 255);
        QCOMPARE(value, QString("value 3970 (12 of 16 bits)"));
        // The clipped top is left out; the wings give the true centre.
        const QRegularExpression coordinate(QStringLiteral(R"(^spot [xy] (\d+\.\d{3}) )"));
        const double x = coordinate.match(spotX).captured(1).toDouble();
        const double y = coordinate.match(spotY).captured(1).toDouble();
        QVERIFY2(std::fabs(x - kSpotX) < 0.05 && std::fabs(y - kSpotY) < 0.05, qPrintable(spotX + " | " + spotY));
        QVERIFY2(saturated.startsWith("saturated: "), qPrintable(saturated));
        QCOMPARE(probe, QPoint(47, 36));
    }

    // Data scaled up to 16 bits reaches 65520, never 65535; with no top
    // stated, the clipped patch at 65520 says where saturation is, and the
    // spot fit leaves it out as it does with a stated top.
    void aScaledUpPictureFindsItsSaturationInTheData()
    {
        Form1->PictureKindBox->setCurrentIndex(1);
        QString value, spotX, spotY, found;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            hoverPixel(5, 6);
            value = Form2->Loupe()->Lines().value(1);
            hoverPixel(45, 37);
            QTest::keyClick(Form2->Image1, Qt::Key_C);
            const QStringList lines = Form2->Loupe()->Lines();
            spotX = lines.value(1);
            spotY = lines.value(2);
            found = lines.constLast();
            window->close();
        });
        clickListedFile("spot12in16.tif");
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(value, QString("value 63520 (16 bits)"));
        QCOMPARE(found, QString("saturated at 65520 (found in the data)"));
        // Centred, and tightly: with the clipped top taken as data the fit
        // is a poor one (about ± 0.3 px here).
        const QRegularExpression coordinate(QStringLiteral(R"(^spot [xy] (\d+\.\d{3}) ± (\d+\.\d+))"));
        const QRegularExpressionMatch mx = coordinate.match(spotX), my = coordinate.match(spotY);
        QVERIFY2(mx.hasMatch() && my.hasMatch(), qPrintable(spotX + " | " + spotY));
        QVERIFY2(std::fabs(mx.captured(1).toDouble() - kSpotX) < 0.05 && std::fabs(my.captured(1).toDouble() - kSpotY) < 0.05,
                 qPrintable(spotX + " | " + spotY));
        QVERIFY2(mx.captured(2).toDouble() < 0.05 && my.captured(2).toDouble() < 0.05, qPrintable(spotX + " | " + spotY));
    }

    // libtiff's JPEG codec gives the YCbCr data as RGB only while the
    // directory is not read again: the window once crashed on these.
    void aColourTiffOfJpegTilesShowsItsColours()
    {
        Form1->PictureKindBox->setCurrentIndex(1);
        QImage picture;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            picture = Form2->Image1->Picture();
            window->close();
        });
        clickListedFile("jpeg-tiles.tif");
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(picture.size(), QSize(150, 101));
        int worst = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb shown = picture.pixel(x, y);
                const QRgb stored = colourAt(x, y);
                worst = std::max({worst, std::abs(qRed(shown) - qRed(stored)), std::abs(qGreen(shown) - qGreen(stored)),
                                  std::abs(qBlue(shown) - qBlue(stored))});
            }
        QVERIFY2(worst <= 6, qPrintable(QString::number(worst)));
    }

    // The pages are counted up to a bound as the first opens; beyond it the
    // caption says the file has many.
    void aFileOfManyPagesSaysSoInItsCaption_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::newRow("counted") << "counted.tif" << QString("counted.tif (page 1 of %1)").arg(platform::kPagesCounted);
        QTest::newRow("many") << "many.tif" << "many.tif (page 1 of many pages)";
    }
    void aFileOfManyPagesSaysSoInItsCaption()
    {
        QFETCH(QString, name);
        Form1->PictureKindBox->setCurrentIndex(1);
        QString caption;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            caption = Form2->windowTitle();
            window->close();
        });
        clickListedFile(name);
        QVERIFY(!gui_test::timedOut());
        QTEST(caption, "caption");
    }

    // Zoomed out, the picture is drawn from its display copy too: a 12-bit
    // picture's brightest half shows white-ish, not nearly black.
    void aDeepPictureZoomedOutShowsItsOwnRange()
    {
        QImage picture(1200, 800, QImage::Format_Grayscale16);
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<std::uint16_t*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                row[x] = x < 600 ? 0 : kTop;
        }
        QVERIFY(gui_test::showInPictureWindow(picture));
        Form2->Image1->WaitForZoomCopies();
        const double zoom = Form2->FittingZoom();
        QVERIFY(zoom < 1);
        Form2->ZoomTo(zoom, QPoint(0, 0));
        QCOMPARE(Form2->Image1->Zoom(), zoom);
        const QImage grab = Form2->Image1->grab(Form2->ScrollBox->viewport()->rect()).toImage();
        const double scale = zoom * grab.devicePixelRatio();
        QCOMPARE(qGray(grab.pixel(int(300 * scale), int(400 * scale))), 0);
        QCOMPARE(qGray(grab.pixel(int(900 * scale), int(400 * scale))), 255);
        // The stored levels stay as they were.
        QCOMPARE(reinterpret_cast<const std::uint16_t*>(Form2->Image1->Picture().constScanLine(0))[1000], kTop);
    }

    // Once refused; now kept as its float samples, the loupe saying the
    // stored value.
    void aFloatTiffOpensWithItsStoredValue()
    {
        Form1->PictureKindBox->setCurrentIndex(1);
        QString value;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            hoverPixel(2, 1);
            value = Form2->Loupe()->Lines().constLast();
            window->close();
        });
        const gui_test::ErrorBox box = gui_test::captureErrorBox([] { clickListedFile("float.TIF"); });
        QVERIFY2(!box.shown, qPrintable(box.text));
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(value, QString("value 0.5 (float)"));
    }

private:
    QTemporaryDir sandbox;
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

GUI_TEST_MAIN(TestCameraPictures)
#include "tst_camera_pictures.moc"
