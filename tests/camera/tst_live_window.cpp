// The live window through the real windows and the tests' own GigE Vision
// fake camera on the loopback interface: opened from the chooser by
// Ctrl+K and by its button, Esc closing it and stopping the camera; the
// live number of a drawn pattern; Average; Freeze (the file read back with
// its stored levels, the journal row); a stream that stops; closing during
// a measurement.

#include "gui_helpers.h"
#include "ui/program_windows.h"

#include "app/tapplication.h"
#include "camera/camera_list.h"
#include "ui/live_trend.h"
#include "ui/live_window.h"
#include "controls/loupe.h"
#include "controls/timage.h"
#include "picture/picture_file_loader.h"
#include "picture/stored_levels.h"
#include "state/results_store.h"
#include "ui/unit1.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The fake camera in its helper process, ended with the test.
class FakeCamera {
public:
    explicit FakeCamera(const QStringList& arguments)
    {
        process_.setProgram(QStringLiteral(FAKE_LAB_CAMERA));
        process_.setArguments(QStringList{QStringLiteral("--lifetime"), QStringLiteral("60")} + arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (process_.waitForReadyRead(20000)) {
            const QList<QByteArray> words = process_.readLine().trimmed().split(' ');
            if (words.size() == 3 && words[0] == "ready") {
                serial_ = QString::fromLatin1(words[1]);
                truth_ = words[2].toDouble();
            }
        }
    }
    ~FakeCamera()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    bool Ready() const { return !serial_.isEmpty(); }
    QString Id() const { return QStringLiteral("Aravis-Fake-") + serial_; }
    double Truth() const { return truth_; }

private:
    QProcess process_;
    QString serial_;
    double truth_ = 0;
};

} // namespace

class TestLiveWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox.isValid());
        windows = std::make_unique<gui_test::ProgramWindows>(sandbox.path());
    }
    void cleanupTestCase()
    {
        windows.reset();
        QVERIFY(gui_test::noWindowLeftOpen());
    }

    // Ctrl+K and the Live button open the window modally with the fake
    // camera listed; Esc closes it and stops the camera it had open.
    void openedFromTheChooserAndClosedByEsc_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Ctrl+K") << true;
        QTest::newRow("Live button") << false;
    }
    void openedFromTheChooserAndClosedByEsc()
    {
        QFETCH(bool, byKey);
        FakeCamera fake({QStringLiteral("--serial"), QStringLiteral("VSKEY"), QStringLiteral("--width"), QStringLiteral("320"),
                         QStringLiteral("--height"), QStringLiteral("240"), QStringLiteral("--spacing"), QStringLiteral("60")});
        QVERIFY(fake.Ready());
        bool listed = false, modal = false, openWhenShown = false;
        gui_test::whenModal(LiveWindow(), [&](QWidget* window) {
            auto* live = static_cast<LiveForm*>(window);
            modal = live->IsShownModally();
            const int at = live->CameraBox->findData(fake.Id());
            listed = at >= 0;
            live->CameraBox->setCurrentIndex(at);
            live->OpenButton->click();
            openWhenShown = live->CameraOpen();
            QTest::keyClick(live, Qt::Key_Escape);
        });
        // Keys reach the active window only, as under a window manager.
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        if (byKey)
            QTest::keyClick(Form1, Qt::Key_K, Qt::ControlModifier);
        else
            Form1->LiveButton->click();
        QVERIFY(!gui_test::timedOut());
        QVERIFY(modal);
        QVERIFY(listed);
        QVERIFY(openWhenShown);
        QVERIFY(!LiveWindow()->isVisible());
        QVERIFY(!LiveWindow()->CameraOpen());
    }

    // The pattern's spacing live, with its uncertainty; every frame
    // accounted for; Average over the frames since the press; Freeze.
    void liveNumberAverageAndFreeze()
    {
        FakeCamera fake({QStringLiteral("--serial"), QStringLiteral("VSWIN"), QStringLiteral("--width"), QStringLiteral("640"),
                         QStringLiteral("--height"), QStringLiteral("480"), QStringLiteral("--spacing"), QStringLiteral("120")});
        QVERIFY(fake.Ready());
        LiveForm live;
        live.RefreshCameras();
        live.show();
        live.OpenCamera(fake.Id());
        QVERIFY2(live.CameraOpen(), qPrintable(live.StatusLabel->text()));
        QTRY_VERIFY_WITH_TIMEOUT(live.Measured() >= 3, 20000);
        // "13.6148 ± 0.0012": the truth within a few uncertainties.
        const QStringList shown = live.SpacingLabel->text().split(QChar(0x00b1));
        QCOMPARE(shown.size(), 2);
        const double spacing = shown[0].trimmed().toDouble(), u = shown[1].split('\n')[0].trimmed().toDouble();
        QVERIFY2(u > 0 && std::abs(spacing - fake.Truth()) < std::max(5 * u, 1e-3 * fake.Truth()),
                 qPrintable(live.SpacingLabel->text()));
        QVERIFY(live.Trend->Points() >= 3);
        // The spots and the lattice marked on the live picture, as the
        // picture window marks them.
        const platform::TImage::PatternOverlay& marks = live.Picture->Pattern();
        QVERIFY(marks.spots.size() >= 3);
        QVERIFY(std::any_of(marks.spots.begin(), marks.spots.end(), [](const auto& s) { return s.used; }));
        QVERIFY(!marks.vectors.isEmpty());
        // The loupe follows the pointer, with the stored level under it.
        const QPoint spot = marks.spots.front().centre.toPoint();
        const QPoint at = live.Picture->mapTo(&live, live.Picture->PixelBox(spot).center());
        QTest::mouseMove(live.windowHandle(), at + QPoint(1, 0));
        QTest::mouseMove(live.windowHandle(), at);
        QTRY_VERIFY_WITH_TIMEOUT(live.LiveLoupe->isVisible(), 5000);
        // The pixel under the pointer (a zoomed-out view may round to a neighbour).
        QVERIFY(live.Picture->Probe().has_value());
        QCOMPARE(live.LiveLoupe->Centre(), *live.Picture->Probe());
        QVERIFY((*live.Picture->Probe() - spot).manhattanLength() <= 2);
        QVERIFY2(live.LiveLoupe->Lines().join('|').contains(QStringLiteral("value ")),
                 qPrintable(live.LiveLoupe->Lines().join('|')));

        live.AverageButton->click();
        const std::uint64_t before = live.Measured();
        QTRY_VERIFY_WITH_TIMEOUT(live.Measured() >= before + 5, 20000);
        const logic::AverageResult average = live.Average().Result();
        QCOMPARE(std::uint64_t(average.frames), live.Measured() - before);
        QVERIFY(average.standardError > 0);
        QVERIFY2(std::abs(average.mean - fake.Truth()) < std::max(5 * average.total, 1e-3 * fake.Truth()),
                 qPrintable(live.AverageLabel->text()));
        QVERIFY2(live.AverageLabel->text().contains(QStringLiteral("Mean of %1 frames").arg(average.frames)),
                 qPrintable(live.AverageLabel->text()));

        QTemporaryDir folder;
        live.FreezeFolder = folder.path();
        const std::size_t rows = Results().Rows().size();
        live.FreezeButton->click();
        QVERIFY2(!live.LastFrozen().isEmpty(), qPrintable(live.StatusLabel->text()));
        // A TIFF, as lab software reads frames.
        QVERIFY2(live.LastFrozen().endsWith(QStringLiteral(".tif")), qPrintable(live.LastFrozen()));
        {
            QFile file(live.LastFrozen());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray magic = file.read(4);
            QVERIFY(magic == QByteArray("II*\0", 4) || magic == QByteArray("MM\0*", 4));
        }
        const QImage kept = platform::LoadPicture(live.LastFrozen());
        QCOMPARE(kept.format(), QImage::Format_Grayscale16);
        QCOMPARE(kept.size(), QSize(640, 480));
        QCOMPARE(platform::StoredMaximum(kept), 255);
        // The levels as the camera sent them: the pattern's brightest pixel
        // at the 8-bit top, the background near its level of 20.
        int top = 0;
        for (int y = 0; y < kept.height(); ++y) {
            const auto* row = reinterpret_cast<const quint16*>(kept.constScanLine(y));
            top = std::max<int>(top, *std::max_element(row, row + kept.width()));
        }
        QCOMPARE(top, 255);
        QVERIFY(std::abs(reinterpret_cast<const quint16*>(kept.constScanLine(2))[2] - 20) < 12);
        QCOMPARE(Results().Rows().size(), rows + 1);
        const logic::ResultRow row = Results().Rows().back();
        QCOMPARE(row.camera.value_or(""), std::string("Aravis Fake"));
        QCOMPARE(row.cameraSerial.value_or(""), std::string("VSWIN"));
        QVERIFY(row.exposureUs.has_value() && *row.exposureUs > 0);
        QVERIFY(row.gainDb.has_value());
        QCOMPARE(QString::fromStdString(row.folder) + QLatin1Char('/') + QString::fromStdString(row.file), live.LastFrozen());
        QVERIFY(row.spacing.has_value() && std::abs(*row.spacing - fake.Truth()) < 1e-3 * fake.Truth());
        // A second Freeze of the same frame (no event between: no new
        // measurement) never replaces the first file: said instead.
        const QString first = live.LastFrozen();
        const qint64 size = QFileInfo(first).size();
        live.FreezeButton->click();
        QCOMPARE(live.LastFrozen(), first);
        QVERIFY2(live.StatusLabel->text().contains(QStringLiteral("exists already")), qPrintable(live.StatusLabel->text()));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 1);
        QCOMPARE(QFileInfo(first).size(), size);
        QCOMPARE(Results().Rows().size(), rows + 1);
        live.close();
        QVERIFY(!live.CameraOpen());
    }

    // The camera falls silent: said in the window, which stays usable.
    void streamThatStops()
    {
        FakeCamera fake({QStringLiteral("--serial"), QStringLiteral("VSSTP"), QStringLiteral("--width"), QStringLiteral("320"),
                         QStringLiteral("--height"), QStringLiteral("240"), QStringLiteral("--spacing"), QStringLiteral("60"),
                         QStringLiteral("--stop-after"), QStringLiteral("10")});
        QVERIFY(fake.Ready());
        LiveForm live;
        live.show();
        live.OpenCamera(fake.Id());
        QVERIFY2(live.CameraOpen(), qPrintable(live.StatusLabel->text()));
        QTRY_VERIFY_WITH_TIMEOUT(live.StatusLabel->text().contains(QStringLiteral("stream stopped")), 20000);
        QVERIFY(live.Measured() >= 1);
        live.RefreshCameras();
        QVERIFY(live.isVisible());
        QVERIFY(live.CameraBox->findData(fake.Id()) < 0);
        live.close();
    }

    // Closed while a large frame is being measured: the measurement ends,
    // nothing of it arrives afterwards, and the camera is stopped.
    void closedDuringAMeasurement()
    {
        FakeCamera fake({QStringLiteral("--serial"), QStringLiteral("VSBIG"), QStringLiteral("--width"), QStringLiteral("2048"),
                         QStringLiteral("--height"), QStringLiteral("2048"), QStringLiteral("--spacing"), QStringLiteral("300"),
                         QStringLiteral("--rate"), QStringLiteral("5"), QStringLiteral("--frames"), QStringLiteral("1")});
        QVERIFY(fake.Ready());
        LiveForm live;
        live.show();
        live.OpenCamera(fake.Id());
        QVERIFY2(live.CameraOpen(), qPrintable(live.StatusLabel->text()));
        // The first frame shown, none measured yet: its measurement is under way.
        QTRY_VERIFY_WITH_TIMEOUT(!live.Picture->Picture().isNull(), 20000);
        QCOMPARE(live.Measured(), std::uint64_t(0));
        // Promptly: the measurement stops at its next tile, the stream
        // after it (the bound is generous for a loaded machine).
        QElapsedTimer closing;
        closing.start();
        live.close();
        QVERIFY2(closing.elapsed() < 3000, qPrintable(QString::number(closing.elapsed())));
        QVERIFY(!live.CameraOpen());
        // Nothing of the measurement cut short reaches the window later.
        QTest::qWait(1500);
        QCOMPARE(live.SpacingLabel->text(), QStringLiteral("–"));
        QCOMPARE(live.Measured(), std::uint64_t(0));
    }

private:
    QTemporaryDir sandbox;
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

int main(int argc, char** argv)
{
    // The results journal and the settings of this test alone.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit() + "/data");
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit() + "/config");
    QApplication::setAttribute(Qt::AA_Use96Dpi);
    platform::TApplication application(argc, argv);
    Results().Load();
    TestLiveWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_live_window.moc"
