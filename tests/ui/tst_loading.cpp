// Loading through the real windows: the busy pointer from the start, the
// progress window after half a second with Cancel and Esc, input held back
// meanwhile, and pictures shown with exactly their colours: palette
// pictures kept at their own depth, transparent ones over the colour
// beside the picture. Runs at display scales 1 and 2.

#include "app/test_hooks.h"
#include "app/background_work.h"
#include "bmp_builder.h"
#include "gui_helpers.h"
#include "app/handler_guard.h"
#include "app/progress_window_load.h"
#include "ui/Unit3.h"
#include "app/tapplication.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <QAccessible>
#include <QColorSpace>
#include <QDir>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QAccessible>
#include <QWindow>
#include <QtTest>

#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <tiffio.h>
#include <sys/stat.h>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace {

// Holds the worker at its first report of rows done (or at the first for
// which `holdHere` says so) until released, or twenty seconds have passed,
// so that a failing test cannot hang.
class LoadHold {
public:
    explicit LoadHold(std::function<bool(std::uint32_t rowsDone)> holdHere = [](std::uint32_t) { return true; })
        : holdHere_(std::move(holdHere))
    {
        platform::SetLoadObserverForTesting([this](std::uint32_t done) {
            if (held_ || !holdHere_(done))
                return;
            held_ = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!released_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    }
    ~LoadHold() { platform::SetLoadObserverForTesting({}); }
    LoadHold(const LoadHold&) = delete;
    LoadHold& operator=(const LoadHold&) = delete;

    bool held() const { return held_; }
    void release() { released_ = true; }

private:
    std::function<bool(std::uint32_t)> holdHere_;
    std::atomic<bool> held_{false};
    std::atomic<bool> released_{false};
};

QProgressDialog* shownProgressWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* progress = qobject_cast<QProgressDialog*>(widget); progress != nullptr && progress->isVisible())
            return progress;
    return nullptr;
}

// Runs `action` from the event loop once `ready` holds; gives up after ten
// seconds and reports that by leaving `done` false.
void whenTrue(std::function<bool()> ready, std::function<void()> action, bool& done)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [=, &done] {
        if (!ready())
            return;
        timer->stop();
        timer->deleteLater();
        done = true;
        action();
    });
    QTimer::singleShot(10000, timer, [timer] { timer->deleteLater(); });
    timer->start();
}

} // namespace

class TestLoading : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        gui_test::writeBitmap(folder.filePath("large.bmp"), 1500, 1500);
        windows = std::make_unique<gui_test::ProgramWindows>(folder.path());
    }
    void cleanup()
    {
        if (Form2->isVisible())
            Form2->close();
        windows.reset();
        QVERIFY(gui_test::noWindowLeftOpen());
        QVERIFY(!platform::PictureLoadRunning());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void aLongLoadShowsItsProgressAndCanBeCancelled_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("how");
        // The camera pictures' readers report their progress and hear a
        // stop as our bitmap decoder does.
        for (const char* file : {"large.bmp", "large.tif", "large.png", "large.jpg"}) {
            QTest::addRow("%s, Cancel button", file) << file << "button";
            QTest::addRow("%s, Esc", file) << file << "escape";
            QTest::addRow("%s, not cancelled", file) << file << "wait";
        }
    }

    void aLongLoadShowsItsProgressAndCanBeCancelled()
    {
        QFETCH(QString, file);
        QFETCH(QString, how);
        writeCameraPictures();
        Form1->PictureKindBox->setCurrentIndex(1);
        LoadHold hold;
        QElapsedTimer clock;
        bool checkedEarly = false;
        bool progressSeen = false;
        bool busyEarly = false;
        bool progressEarly = true;
        QString label;
        int captured = -1;

        // Early in the load: the pointer is busy, no progress window yet,
        // and a press on the chooser's list does nothing.
        whenTrue([&] { return hold.held(); },
                 [&] {
                     busyEarly = QApplication::overrideCursor() != nullptr &&
                                 QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                     progressEarly = shownProgressWindow() != nullptr;
                     QVERIFY(clock.elapsed() < platform::kProgressDelayMs);
                     QListWidget* files = Form1->FileListBox1;
                     files->clearSelection();
                     gui_test::clickThroughWindow(files->viewport(), QPoint(5, 5));
                     captured = files->selectedItems().size();
                 },
                 checkedEarly);
        // Later: the progress window names the file; it is cancelled or the
        // load is let go on.
        whenTrue([&] { return shownProgressWindow() != nullptr; },
                 [&] {
                     QProgressDialog* progress = shownProgressWindow();
                     label = progress->labelText();
                     QVERIFY(clock.elapsed() >= platform::kProgressDelayMs);
                     if (how == "button") {
                         auto* cancel = progress->findChild<QPushButton*>();
                         QVERIFY(cancel != nullptr);
                         QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
                         gui_test::clickThroughWindow(cancel, cancel->rect().center());
                     } else if (how == "escape") {
                         QTest::keyClick(progress, Qt::Key_Escape);
                     }
                     hold.release();
                 },
                 progressSeen);
        QSize shownSize;
        if (how == "wait")
            gui_test::whenModal(Form2, [&](QWidget* window) {
                shownSize = Form2->Image1->Picture().size();
                window->close();
            });

        clock.start();
        const QString captionBefore = Form2->windowTitle();
        selectAndOpen(file);

        QVERIFY(checkedEarly);
        QVERIFY(busyEarly);
        QVERIFY(!progressEarly);
        QCOMPARE(captured, 0);
        QVERIFY(progressSeen);
        QCOMPARE(label, QStringLiteral("Loading ") + file);
        QVERIFY(!gui_test::timedOut());
        if (how == "wait") {
            QCOMPARE(Form2->windowTitle(), file);
            QCOMPARE(shownSize, QSize(1500, 1500));
            // Closed, the picture is never shown again: its memory is given back.
            QVERIFY(Form2->Image1->Picture().isNull());
            QCOMPARE(Form2->Image1->ZoomCopiesBytes(), qsizetype(0));
        } else {
            // Nothing changed, and no error box was shown.
            QCOMPARE(Form2->windowTitle(), captionBefore);
            QVERIFY(Form2->Image1->Picture().isNull());
            QVERIFY(!Form2->isVisible());
            QCOMPARE(QApplication::activeModalWidget(), nullptr);
        }
    }

    // The window system's close of the chooser during a load is refused:
    // the chooser stays, its closing handler does not run, the load goes on.
    // An accessibility client's press on another entry starts no second load.
    void duringALoadTheChooserStaysAndNoSecondLoadStarts()
    {
        LoadHold hold;
        bool acted = false, stayed = false;
        int loadsStarted = 0;
        platform::SetWorkStartForTesting([&](platform::WorkProgress&) { ++loadsStarted; });
        whenTrue([&] { return hold.held(); },
                 [&] {
                     Form1->windowHandle()->close();
                     QAccessibleInterface* list = QAccessible::queryAccessibleInterface(Form1->FileListBox1);
                     list->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                     QTest::qWait(50);
                     stayed = Form1->isVisible();
                     hold.release();
                 },
                 acted);
        int picturesShown = 0;
        QString shown;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            ++picturesShown;
            shown = window->windowTitle();
            window->close();
        });
        selectAndOpen("large.bmp");
        // A nested second load would have opened the picture window again.
        QTest::qWait(100);
        platform::SetWorkStartForTesting({});
        QVERIFY(acted);
        QVERIFY(stayed);
        QCOMPARE(loadsStarted, 1);
        QCOMPARE(picturesShown, 1);
        QCOMPARE(shown, QStringLiteral("large.bmp"));
        QVERIFY(Form1->isVisible());
    }

    // Cancel is heard after the rows are decoded too: while an embedded
    // profile converts the colours, and while transparency is composited.
    void cancelIsHeardWhileAProfileOrTransparencyIsApplied_data()
    {
        QTest::addColumn<bool>("profile");
        QTest::newRow("an embedded profile") << true;
        QTest::newRow("transparent pixels") << false;
    }
    void cancelIsHeardWhileAProfileOrTransparencyIsApplied()
    {
        QFETCH(bool, profile);
        constexpr int kSide = 1500;
        testing_bmp::BmpFields s;
        s.width = kSide;
        s.height = kSide;
        std::vector<std::uint8_t> bytes;
        if (profile) {
            s.pixelData.assign(std::size_t(kSide) * 3 * kSide, 0x60);
            bytes = testing_bmp::withColourSpace(s, testing_bmp::kProfileEmbedded,
                                                 QColorSpace(QColorSpace::AdobeRgb).iccProfile().toStdString());
        } else {
            s.headerSize = 124;
            s.bitCount = 32;
            s.compression = 3;
            s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
            s.pixelData.assign(std::size_t(kSide) * 4 * kSide, 0x80); // half transparent
            bytes = testing_bmp::buildBmp(s);
        }
        QFile file(folder.filePath("after.bmp"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        file.close();
        Form1->FileListBox1->Update();

        // Held once every row is decoded: with a profile at the conversion's
        // first report (the decode's own last report comes first);
        // compositing reports nothing, so at the decode's last.
        const int heldAt = profile ? 2 : 1;
        int reportsOfTheLastRow = 0; // the worker alone counts them
        LoadHold hold([&](std::uint32_t done) { return done >= std::uint32_t(kSide) && ++reportsOfTheLastRow == heldAt; });
        bool cancelled = false;
        whenTrue([&] { return hold.held() && shownProgressWindow() != nullptr; },
                 [&] {
                     QTest::keyClick(shownProgressWindow(), Qt::Key_Escape);
                     hold.release();
                 },
                 cancelled);
        bool shown = false;
        QTimer* watch = gui_test::whenModal(Form2, [&](QWidget* window) {
            shown = true;
            window->close();
        });
        const QString captionBefore = Form2->windowTitle();
        selectAndOpen("after.bmp");
        delete watch;
        QVERIFY(cancelled);
        QVERIFY(!shown);
        QCOMPARE(Form2->windowTitle(), captionBefore);
    }

    // A file written over in place while it is read is not shown as a mix
    // of two pictures: the load says the file changed.
    void aFileWrittenOverWhileItLoadsIsNotShown()
    {
        LoadHold hold;
        bool acted = false;
        const QString path = folder.filePath("large.bmp");
        whenTrue([&] { return hold.held(); },
                 [&] {
                     QFile file(path);
                     QVERIFY(file.open(QIODevice::ReadWrite));
                     file.seek(file.size() / 2);
                     file.write(QByteArray(4096, '\x7f'));
                     file.close();
                     // Some file systems keep coarse times: a second later.
                     const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 1, 0}};
                     QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0), 0);
                     hold.release();
                 },
                 acted);
        const gui_test::ErrorBox box =
            gui_test::captureErrorBox([] { platform::CallHandler([] { selectAndOpen("large.bmp"); }); });
        QVERIFY(acted);
        QCOMPARE(box.text, QStringLiteral("Cannot open file %1: the file changed while it was read.")
                               .arg(QDir(folder.path()).canonicalPath() + QStringLiteral("/large.bmp")));
        QVERIFY(!Form2->isVisible());
        QVERIFY(Form2->Image1->Picture().isNull());
    }

    // Palette pictures keep their depth and show exactly their colours.
    void palettePicturesShowTheirExactColours_data()
    {
        QTest::addColumn<int>("bits");
        QTest::newRow("8 bits") << 8;
        QTest::newRow("1 bit") << 1;
    }

    void palettePicturesShowTheirExactColours()
    {
        QFETCH(int, bits);
        const QList<QRgb> table = bits == 8 ? greyAndColours() : QList<QRgb>{qRgb(12, 34, 56), qRgb(250, 240, 5)};
        QImage written(37, 23, bits == 8 ? QImage::Format_Indexed8 : QImage::Format_Mono);
        written.setColorTable(table);
        for (int y = 0; y < written.height(); ++y)
            for (int x = 0; x < written.width(); ++x)
                written.setPixel(x, y, uint((x * 7 + y * 13) % table.size()));
        QVERIFY(written.save(folder.filePath("palette.bmp"), "BMP"));
        Form1->FileListBox1->Update();

        QImage shown;
        QImage kept;
        QPoint pressed;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            kept = Form2->Image1->Picture();
            shown = Form2->Image1->grab().toImage();
            // A press on the picture gives the pixel under it, as on any picture.
            gui_test::clickThroughWindow(Form2->ScrollBox->viewport(), QPoint(13, 7));
            pressed = QPoint(Form3->Edit1->text().toInt(), Form3->Edit5->text().toInt());
            window->close();
        });
        selectAndOpen("palette.bmp");
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(pressed, QPoint(13, 7));
        QCOMPARE(kept.format(), bits == 8 ? QImage::Format_Indexed8 : QImage::Format_Mono);
        const qreal scale = shown.devicePixelRatio();
        QVERIFY(shown.width() >= int(written.width() * scale));
        if (scale == std::floor(scale)) {
            // Every screen pixel of every picture pixel.
            for (int y = 0; y < int(written.height() * scale); ++y)
                for (int x = 0; x < int(written.width() * scale); ++x)
                    QCOMPARE(QColor(shown.pixel(x, y)), QColor(written.pixel(int(x / scale), int(y / scale))));
        } else {
            // Under a fractional scale picture pixels share screen pixels
            // at their edges: the screen pixel at each one's centre.
            for (int y = 0; y < written.height(); ++y)
                for (int x = 0; x < written.width(); ++x)
                    QCOMPARE(QColor(shown.pixel(int((x + 0.5) * scale), int((y + 0.5) * scale))),
                             QColor(written.pixel(x, y)));
        }
    }

    // Transparent pixels show the colour beside the picture; half
    // transparent ones are mixed with it.
    void aTransparentPictureIsShownOverTheColourBesideIt()
    {
        testing_bmp::BmpFields s;
        s.headerSize = 124;
        s.width = 4;
        s.height = 1;
        s.bitCount = 32;
        s.compression = 3;
        s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        const std::uint32_t pixels[] = {0xFFFF0000, 0x00000000, 0x80FFFFFF, 0x0000FF00};
        for (const std::uint32_t p : pixels)
            for (int i = 0; i < 4; ++i)
                s.pixelData.push_back(std::uint8_t(p >> (8 * i)));
        const std::vector<std::uint8_t> bytes = testing_bmp::buildBmp(s);
        QFile file(folder.filePath("alpha.bmp"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        file.close();
        Form1->FileListBox1->Update();

        QImage view;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            view = Form2->ScrollBox->viewport()->grab().toImage();
            window->close();
        });
        selectAndOpen("alpha.bmp");
        QVERIFY(!gui_test::timedOut());
        const qreal scale = view.devicePixelRatio();
        const auto at = [&](int x, int y) { return QColor(view.pixel(int((x + 0.5) * scale), int((y + 0.5) * scale))); };
        const QColor beside = at(10, 10);
        QCOMPARE(at(0, 0), QColor(255, 0, 0));
        QCOMPARE(at(1, 0), beside);
        QCOMPARE(at(3, 0), beside);
        const auto mixed = [](int over, int under) { return (over * 128 + under * 127 + 127) / 255; };
        QCOMPARE(at(2, 0), QColor(mixed(255, beside.red()), mixed(255, beside.green()), mixed(255, beside.blue())));
    }

    // The program quitting during a load cancels it: the load is not
    // waited for to its end, and no picture window opens. Last of all:
    // once the application has been told to exit, no later test could run
    // its event loops.
    void quittingDuringALoadCancelsIt()
    {
        LoadHold hold;
        bool acted = false;
        whenTrue([&] { return hold.held(); },
                 [&] {
                     QCoreApplication::exit(0);
                     hold.release();
                 },
                 acted);
        bool shown = false;
        QTimer* watch = gui_test::whenModal(Form2, [&](QWidget* window) {
            shown = true;
            window->close();
        });
        const QString captionBefore = Form2->windowTitle();
        selectAndOpen("large.bmp");
        delete watch;
        QVERIFY(acted);
        QVERIFY(!shown);
        // Nothing of the picture reached the picture window.
        QCOMPARE(Form2->windowTitle(), captionBefore);
    }

private:
    static QList<QRgb> greyAndColours()
    {
        QList<QRgb> table;
        for (int i = 0; i < 250; ++i)
            table << qRgb(i, i, i);
        table << qRgb(255, 0, 0) << qRgb(0, 255, 0) << qRgb(0, 0, 255) << qRgb(255, 255, 0) << qRgb(1, 2, 3)
              << qRgb(254, 253, 252);
        return table;
    }

    // Selects a file in the chooser's list and runs the chooser's handler,
    // as a press on the entry does; returns once the load and any window
    // it opened are done.
    // 1500 x 1500 pictures of the camera types: a 16-bit grey TIFF in
    // strips, a 16-bit grey PNG, a JPEG.
    void writeCameraPictures()
    {
        QImage grey(1500, 1500, QImage::Format_Grayscale16);
        for (int y = 0; y < grey.height(); ++y) {
            auto* row = reinterpret_cast<std::uint16_t*>(grey.scanLine(y));
            for (int x = 0; x < grey.width(); ++x)
                row[x] = std::uint16_t((x * 7 + y * 3) % 4096);
        }
        QVERIFY(grey.save(folder.filePath("large.png"), "PNG"));
        QVERIFY(grey.convertToFormat(QImage::Format_RGB32).save(folder.filePath("large.jpg"), "JPEG", 90));
        TIFF* tiff = TIFFOpen(QFile::encodeName(folder.filePath("large.tif")).constData(), "w");
        QVERIFY(tiff != nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, grey.width());
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, grey.height());
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 32);
        for (int y = 0; y < grey.height(); ++y)
            TIFFWriteScanline(tiff, grey.scanLine(y), std::uint32_t(y), 0);
        TIFFClose(tiff);
    }

    static void selectAndOpen(const QString& name)
    {
        QListWidget* files = Form1->FileListBox1;
        QListWidgetItem* item = files->findItems(name, Qt::MatchExactly).value(0);
        QVERIFY2(item, qPrintable(name));
        files->setCurrentItem(item);
        Form1->FileListBox1Click();
    }

    QTemporaryDir folder;
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

GUI_TEST_MAIN(TestLoading)
#include "tst_loading.moc"
