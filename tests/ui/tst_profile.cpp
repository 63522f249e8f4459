// The fringes along a line through the real windows: l on a rendered
// double slit, with a pair typed into the point fields, shows its
// separation within its uncertainty, the plot and the window named for
// screen readers, Copy puts the samples on the clipboard as tab-separated
// columns, Esc closes; the band is drawn over the picture while the
// window is open, and the results table keeps a profile row; l with no
// point finds the line across the fringes itself and says so; l across
// flat light gives no number and says why.

#include "ui/Unit3.h"
#include "gui_helpers.h"
#include "ui/profile_window.h"
#include "synthetic_fringes.h"
#include "synthetic_picture.h"
#include "app/tapplication.h"
#include "ui/unit2.h"
#include "state/results_store.h"

#include "controls/overlay_painting.h"

#include <QAccessible>
#include <QFileDialog>
#include <QTimer>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <random>

namespace {

// The value and uncertainty of a line "...: 60.012 ± 0.018 micrometer".
std::pair<double, double> measuredIn(const QString& line)
{
    static const QRegularExpression value(QStringLiteral(R"(: (\d+\.\d+) \x{00b1} (\d+\.?\d*) )"));
    const QRegularExpressionMatch m = value.match(line);
    return m.hasMatch() ? std::pair(m.captured(1).toDouble(), m.captured(2).toDouble()) : std::pair(0.0, 0.0);
}

struct Shown {
    QStringList lines, names;
    QString copied;
    bool closedByEsc = false;
    std::optional<platform::TImage::ProfileBand> band, bandAfter; // while open, and once closed
};

} // namespace

class TestProfile : public QObject {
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

    void lOnADoubleSlitGivesItsSeparation()
    {
        synthetic::FringePlan plan; // at the built-in set-up's L
        plan.slitWidth = 15;
        plan.separation = 60;
        std::mt19937 random(8);
        const synthetic::FringePhoto photo = synthetic::RenderFringes(plan, random);
        const Shown shown = pressL(synthetic::GreyPicture(photo.grid), synthetic::AcrossFringes(photo, 450));
        QVERIFY(shown.closedByEsc);
        QCOMPARE(shown.names, QStringList({"Fringe profile", "Profile result", "Profile plot", "Copy", "Export CSV", "Close"}));
        QVERIFY2(shown.lines.value(0) == "Model: double slit", qPrintable(shown.lines.join(" | ")));
        const auto [separation, u] = measuredIn(shown.lines.value(2));
        QVERIFY2(shown.lines.value(2).startsWith("Slit separation: ") && u > 0 &&
                     std::fabs(separation - plan.separation) <= 4 * u + 1e-9,
                 qPrintable(shown.lines.join(" | ")));
        const auto [width, uWidth] = measuredIn(shown.lines.value(1));
        QVERIFY2(uWidth > 0 && std::fabs(width - plan.slitWidth) <= 4 * uWidth, qPrintable(shown.lines.value(1)));

        // The band over the picture while the window is open: the line
        // typed, as wide as the window says; gone once it is closed.
        const synthetic::Segment typed = synthetic::AcrossFringes(photo, 450);
        QVERIFY(shown.band);
        QCOMPARE(shown.band->from, QPointF(std::lround(typed.x1), std::lround(typed.y1)));
        QCOMPARE(shown.band->to, QPointF(std::lround(typed.x2), std::lround(typed.y2)));
        QVERIFY2(shown.lines.join(' ').contains(QStringLiteral("a band %1 px wide").arg(shown.band->width)),
                 qPrintable(shown.lines.join(" | ")));
        QVERIFY(!shown.bandAfter);

        // The results table keeps the row: the separation with its u.
        const logic::ResultRows rows = Results().Rows();
        QVERIFY(!rows.empty());
        const logic::ResultRow* row = &rows.back();
        QCOMPARE(row->method, logic::ResultMethod::Profile);
        QCOMPARE(row->profileModel.value_or(""), std::string("double"));
        QVERIFY(row->calibrated && row->uCalibrated && *row->uCalibrated > 0);
        QCOMPARE(*row->calibrated, *row->slitSeparation);
        QVERIFY(std::fabs(*row->calibrated - separation) < 1e-3 + 1e-6 * separation);
        QVERIFY(row->misfit && *row->misfit > 0);

        // Copy: a header and a line a sample, position, level, saturated.
        const QStringList copied = shown.copied.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(copied.value(0), QString("position_px\tlevel\tsaturated"));
        QCOMPARE(copied.size(), 1 + 1801);
        const QStringList second = copied.value(2).split('\t');
        QCOMPARE(second.size(), 3);
        QCOMPARE(second.value(0), QString("0.5"));
        QVERIFY(second.value(2) == "0" || second.value(2) == "1");
    }

    // With no point, the line through the brightest light across the
    // fringes, turned to the rows as they are.
    void lWithNoPointFindsTheLine()
    {
        synthetic::FringePlan plan;
        plan.width = 900;
        plan.height = 400;
        plan.rotation = 12;
        plan.slitWidth = 15;
        plan.separation = 60;
        std::mt19937 random(11);
        const synthetic::FringePhoto photo = synthetic::RenderFringes(plan, random);
        const Shown shown = pressL(synthetic::GreyPicture(photo.grid), std::nullopt);
        QVERIFY(shown.closedByEsc);
        QVERIFY2(shown.lines.value(0) == "Model: double slit", qPrintable(shown.lines.join(" | ")));
        const auto [separation, u] = measuredIn(shown.lines.value(2));
        QVERIFY2(u > 0 && std::fabs(separation - plan.separation) <= 4 * u + 1e-9, qPrintable(shown.lines.join(" | ")));
        QVERIFY2(shown.lines.join(' ').contains("Line found by the program (no pair of points given)"),
                 qPrintable(shown.lines.join(" | ")));
        QVERIFY(shown.band);
        const QLineF drawn(shown.band->from, shown.band->to);
        QVERIFY2(std::fabs(drawn.angle() - (360 - plan.rotation)) < 0.5, qPrintable(QString::number(drawn.angle())));
        QVERIFY(drawn.length() > 700);
    }

    // A picture saved after l carries the band under its marks, until
    // the points change.
    void theSavedPictureCarriesTheBandWhileItsPointsStay()
    {
        synthetic::FringePlan plan;
        plan.slitWidth = 15;
        plan.separation = 60;
        std::mt19937 random(12);
        const synthetic::FringePhoto photo = synthetic::RenderFringes(plan, random);
        const synthetic::Segment line = synthetic::AcrossFringes(photo, 450);
        const Shown shown = pressL(synthetic::GreyPicture(photo.grid), line);
        QVERIFY(shown.closedByEsc && shown.band);
        const int y = int(std::lround(line.y1)), edge = int(std::lround(0.5 * shown.band->width));
        auto bandDrawn = [&](const QString& name) {
            const QString path = sandbox.filePath(name);
            chooseFile(path);
            QTest::keyClick(Form2->Image1, Qt::Key_S, Qt::ControlModifier);
            const QImage saved(path);
            if (saved.isNull())
                return -1;
            int found = 0;
            for (int row = y - edge - 2; row <= y - edge + 2; ++row)
                for (int x = 300; x < 700; ++x)
                    found += saved.pixelColor(x, row) == platform::overlay::kBandLight;
            for (int row = y + edge - 2; row <= y + edge + 2; ++row)
                for (int x = 300; x < 700; ++x)
                    found += saved.pixelColor(x, row) == platform::overlay::kBandLight;
            return found;
        };
        // Both edges along their length.
        QVERIFY2(bandDrawn("with band.png") >= 2 * 400, "no band in the saved picture");
        Form3->Edit2->setText(QString::number(std::lround(line.x2) - 50));
        QCOMPARE(bandDrawn("points moved.png"), 0);
    }

    void lAcrossFlatLightSaysWhy()
    {
        synthetic::FringePlan plan;
        plan.amplitude = 0;
        std::mt19937 random(9);
        const synthetic::FringePhoto photo = synthetic::RenderFringes(plan, random);
        const Shown shown = pressL(synthetic::GreyPicture(photo.grid), synthetic::AcrossFringes(photo, 450));
        QVERIFY(shown.closedByEsc);
        QVERIFY2(shown.lines.value(0).startsWith("No fringes along the line"), qPrintable(shown.lines.join(" | ")));
        QVERIFY(!shown.lines.join(' ').contains("micrometer"));
    }

private:
    // Chooses `path` in the next file dialog.
    static void chooseFile(const QString& path)
    {
        auto* timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [=] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                dialog->selectFile(path);
                QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
            }
        });
        QTimer::singleShot(30000, timer, [timer] { // the context: gone with the timer
            while (QWidget* open = QApplication::activeModalWidget())
                open->close();
            timer->deleteLater();
        });
        timer->start();
    }

    // With no line, the point fields are left empty.
    Shown pressL(const QImage& picture, const std::optional<synthetic::Segment>& line)
    {
        Shown shown;
        if (!gui_test::showInPictureWindow(picture, QStringLiteral("fringes.bmp")))
            return shown;
        if (line) {
            Form3->Edit1->setText(QString::number(std::lround(line->x1)));
            Form3->Edit5->setText(QString::number(std::lround(line->y1)));
            Form3->Edit2->setText(QString::number(std::lround(line->x2)));
            Form3->Edit6->setText(QString::number(std::lround(line->y2)));
        }
        ProfileForm* window = Form2->ProfileWindow();
        // Nothing here may return early: the window must close.
        gui_test::whenModal(window, [&](QWidget*) {
            shown.lines = window->ResultText->toPlainText().split('\n');
            shown.band = Form2->Image1->Band();
            for (QWidget* widget : {static_cast<QWidget*>(window), static_cast<QWidget*>(window->ResultText),
                                    static_cast<QWidget*>(window->Plot), static_cast<QWidget*>(window->CopyButton),
                                    static_cast<QWidget*>(window->ExportButton),
                                    static_cast<QWidget*>(window->CloseButton)})
                shown.names << QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
            window->CopyButton->click();
            shown.copied = QGuiApplication::clipboard()->text();
            QTest::keyClick(window->ResultText, Qt::Key_Escape);
            shown.closedByEsc = !window->isVisible();
        });
        QTest::keyClick(Form2->Image1, Qt::Key_L);
        shown.bandAfter = Form2->Image1->Band();
        if (gui_test::timedOut())
            shown.closedByEsc = false;
        return shown;
    }

    QTemporaryDir sandbox;
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

GUI_TEST_MAIN(TestProfile)
#include "tst_profile.moc"
