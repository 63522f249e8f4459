// The fringes along a line through the real windows: l on a rendered
// double slit, with a pair typed into the point fields, shows its
// separation within its uncertainty, the plot and the window named for
// screen readers, Copy puts the samples on the clipboard as tab-separated
// columns, Esc closes; l across flat light gives no number and says why.

#include "ui/Unit3.h"
#include "gui_helpers.h"
#include "ui/profile_window.h"
#include "synthetic_fringes.h"
#include "synthetic_picture.h"
#include "app/tapplication.h"
#include "ui/unit2.h"

#include <QAccessible>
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

        // Copy: a header and a line a sample, position, level, saturated.
        const QStringList copied = shown.copied.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(copied.value(0), QString("position_px\tlevel\tsaturated"));
        QCOMPARE(copied.size(), 1 + 1801);
        const QStringList second = copied.value(2).split('\t');
        QCOMPARE(second.size(), 3);
        QCOMPARE(second.value(0), QString("0.5"));
        QVERIFY(second.value(2) == "0" || second.value(2) == "1");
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
    Shown pressL(const QImage& picture, const synthetic::Segment& line)
    {
        Shown shown;
        if (!gui_test::showInPictureWindow(picture, QStringLiteral("fringes.bmp")))
            return shown;
        Form3->Edit1->setText(QString::number(std::lround(line.x1)));
        Form3->Edit5->setText(QString::number(std::lround(line.y1)));
        Form3->Edit2->setText(QString::number(std::lround(line.x2)));
        Form3->Edit6->setText(QString::number(std::lround(line.y2)));
        ProfileForm* window = Form2->ProfileWindow();
        // Nothing here may return early: the window must close.
        gui_test::whenModal(window, [&](QWidget*) {
            shown.lines = window->ResultText->toPlainText().split('\n');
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
        if (gui_test::timedOut())
            shown.closedByEsc = false;
        return shown;
    }

    QTemporaryDir sandbox;
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

GUI_TEST_MAIN(TestProfile)
#include "tst_profile.moc"
