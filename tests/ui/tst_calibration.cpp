// Calibrations through the real windows: Ctrl+L opens the window from each
// of the three windows; refused inputs say which field and why; a
// calibration entered as distance and pixel scale is saved, chosen, kept
// across a restart bit for bit, and gives the measurement window's added
// line (never for the default); L fitted from a reference grating in the
// picture window; a damaged file is said, kept aside only when the user
// agrees, and never over an earlier copy.

#include "ui/Unit3.h"
#include "ui/program_windows.h"
#include "state/calibration_store.h"
#include "ui/calibrations_window.h"
#include "gui_helpers.h"
#include "logic/point_capture.h"
#include "synthetic_hardships.h"
#include "synthetic_patterns.h"
#include "synthetic_picture.h"
#include "app/tapplication.h"
#include "ui/unit1.h"
#include "ui/unit2.h"
#include "ui/pattern_result.h"

#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStyleOptionFrame>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

QTemporaryDir* configuration = nullptr;

QString calibrationFile()
{
    return configuration->path() + QStringLiteral("/Veltrascope/calibrations.conf");
}

// Runs `inside` in the calibrations window opened with Ctrl+L from `from`.
bool inCalibrationsWindow(QWidget* from, const std::function<void(CalibrationsForm*)>& inside)
{
    CalibrationsForm* window = CalibrationsWindow();
    bool ran = false;
    gui_test::whenModal(window, [&](QWidget*) {
        ran = true;
        inside(window);
        if (window->isVisible())
            QTest::keyClick(window->CalibrationList, Qt::Key_Escape);
    });
    // Keys reach the active window only, as under a window manager.
    from->window()->activateWindow();
    if (!QTest::qWaitForWindowActive(from->window()))
        return false;
    QTest::keyClick(from, Qt::Key_L, Qt::ControlModifier);
    return ran && !gui_test::timedOut() && !window->isVisible();
}

void enter(CalibrationsForm* w, const QString& name, const QString& wavelength, const QString& uWavelength,
           const QString& screen, const QString& uScreen)
{
    w->NewButton->click();
    w->NameEdit->setText(name);
    w->WavelengthEdit->setText(wavelength);
    w->WavelengthUEdit->setText(uWavelength);
    w->ScreenEdit->setText(screen);
    w->ScreenUEdit->setText(uScreen);
}


// The room a line edit has for its text: its contents rect less its frame,
// its text margins and the 2 px a QLineEdit keeps on each side.
int roomForText(const QLineEdit* field)
{
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->contentsRect();
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    option.features = QStyleOptionFrame::None;
    const QRect contents =
        field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field).marginsRemoved(field->textMargins());
    return contents.width() - 2 * 2;
}

} // namespace

class TestCalibration : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QFile::remove(calibrationFile());
        QFile::remove(calibrationFile() + ".damaged");
        QFile::remove(calibrationFile() + ".damaged-2");
        Calibrations().Load();
        windows = std::make_unique<gui_test::ProgramWindows>(sandbox.path());
    }
    void cleanup()
    {
        if (Form2->isVisible())
            Form2->close();
        windows.reset();
        QVERIFY(gui_test::noWindowLeftOpen());
    }

    void refusedInputsSayWhichFieldAndKeepNothing()
    {
        struct Row {
            QStringList fields;
            QString message;
        };
        const QList<Row> rows = {
            {{"", "500", "0", "2000", "1"}, "The name is empty."},
            {{"lab", "abc", "0", "2000", "1"}, "The wavelength is not a number."},
            {{"lab", "0", "0", "2000", "1"}, "The wavelength must be a positive number."},
            {{"lab", "500", "-0.1", "2000", "1"}, "The wavelength's uncertainty must be zero or more."},
            {{"lab", "500", "0", "inf", "1"}, "The screen distance is not a number."},
            {{"lab", "500", "0", "2000", "-1"}, "The screen distance's uncertainty must be zero or more."},
            {{"default", "500", "0", "2000", "1"}, "The name \"default\" belongs to the built-in calibration."},
            // The wavelength is asked in nanometre; micrometre gets a hint.
            {{"lab", "0.6328", "0", "2000", "1"}, "0.6328 nm is not a laser's wavelength; did you mean 632.8 nm?"},
            {{"lab", "25000", "0", "2000", "1"}, "25000 nm is not a laser's wavelength (100 to 20000 nm)."},
            {{"lab", "632.8", "0", "5", "1"}, "A screen distance L of 5 px is not a set-up's (10 to 10000000 px)."},
        };
        QStringList messages;
        QVERIFY(inCalibrationsWindow(Form1, [&](CalibrationsForm* w) {
            for (const Row& row : rows) {
                enter(w, row.fields[0], row.fields[1], row.fields[2], row.fields[3], row.fields[4]);
                messages << gui_test::captureErrorBox([w] { w->SaveButton->click(); }).text;
            }
        }));
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(messages.value(i), rows[i].message);
        QVERIFY(!QFile::exists(calibrationFile()));
        QCOMPARE(Calibrations().InUse().name, std::string("default"));
    }

    void aCalibrationIsSavedChosenAndKeptAcrossARestart()
    {
        QString shownL;
        QString duplicate;
        QVERIFY(inCalibrationsWindow(Form1, [&](CalibrationsForm* w) {
            enter(w, "lab 2", "532.1", "0.4", "", "1.5");
            // The distance as length and pixel scale gives L in pixels.
            w->DistanceEdit->setText("100");
            QTest::keyClicks(w->ScaleEdit, "11/284");
            shownL = w->ScreenEdit->text();
            w->SaveButton->click();
            w->UseButton->click();
            enter(w, "lab 2", "600", "0", "2000", "0");
            duplicate = gui_test::captureErrorBox([w] { w->SaveButton->click(); }).text;
        }));
        QCOMPARE(shownL.toDouble(), 100.0 * 284 / 11);
        QCOMPARE(duplicate, QString("A calibration named \"lab 2\" exists already."));
        const logic::Calibration kept = Calibrations().InUse();
        QCOMPARE(kept.name, std::string("lab 2"));
        QCOMPARE(kept.screenDistance, 100.0 / (11.0 / 284.0));
        // Typed in nanometre, kept in micrometre by its decimals.
        QCOMPARE(kept.wavelength, 0.5321);
        QCOMPARE(kept.uWavelength, 0.0004);
        QVERIFY(QFile::exists(calibrationFile()));

        // The measurement window's added line, under the prescribed fields.
        Form3->Edit1->setText("216");
        Form3->Edit5->setText("66");
        Form3->Edit2->setText("500");
        Form3->Edit6->setText("66");
        Form3->Button1->click();
        QCOMPARE(Form3->Edit3->text() + "." + Form3->Edit4->text(), QString("5.75273"));
        QVERIFY2(QRegularExpression(QStringLiteral(
                                        R"(^4\.83\d* \x{00b1} 0\.0\d+ micrometer \(lab 2; small-angle, whole pixels \x{00b1} 0\.5 px\)$)"))
                     .match(Form3->CalibratedLabel->text())
                     .hasMatch(),
                 qPrintable(Form3->CalibratedLabel->text()));
        Form3->close();
        QVERIFY(Form3->CalibratedLabel->text().isEmpty());

        // A restart reads the same calibration, bit for bit, still in use.
        windows.reset();
        CalibrationStore again;
        again.Load();
        QCOMPARE(again.InUse(), kept);
        Calibrations().Load();
        windows = std::make_unique<gui_test::ProgramWindows>(sandbox.path());
        QCOMPARE(Calibrations().InUse(), kept);

        // Back to the default: no added line.
        QVERIFY(inCalibrationsWindow(Form1, [](CalibrationsForm* w) {
            w->CalibrationList->setCurrentRow(0);
            w->UseButton->click();
        }));
        for (auto [field, value] : {std::pair{Form3->Edit1, "216"}, {Form3->Edit5, "66"}, {Form3->Edit2, "500"}, {Form3->Edit6, "66"}})
            field->setText(value);
        Form3->Button1->click();
        QCOMPARE(Form3->Edit3->text() + "." + Form3->Edit4->text(), QString("5.75273"));
        QVERIFY(Form3->CalibratedLabel->text().isEmpty());
        QCOMPARE(Calibrations().InUse().name, std::string("default"));
    }

    // The added line is the best the pair gives, with an honest u: the
    // snapped centres where both points were snapped, the exact equation
    // once p has found the zero order; whole pixels otherwise, and the
    // small-angle form's own error in u. Each holds the truth within u.
    void theAddedLineHoldsTheTruthWithinItsUncertainty()
    {
        logic::Calibration bench = logic::DefaultCalibration();
        bench.name = "bench laser";
        bench.method = "typed";
        bench.wavelength = synthetic::kLambda;
        bench.uWavelength = 0.00001;
        bench.screenDistance = synthetic::kScreen;
        bench.uScreenDistance = 0.5;
        Calibrations().Put(bench, "");
        Calibrations().Choose("bench laser");
        std::mt19937 random(3);
        synthetic::PatternPlan plan;
        plan.width = 1500;
        plan.height = 200;
        plan.spacing1 = 150;
        plan.orders = 5;
        plan.dust = 0;
        const synthetic::PatternPhoto photo = synthetic::MakePatternPhoto(plan, random);
        QVERIFY(gui_test::showInPictureWindow(synthetic::GreyPicture(synthetic::Render(photo.scene, random)),
                                              QStringLiteral("grating.bmp")));
        // The zero order is the brightest spot; a first order the nearest to it.
        const auto& spots = photo.scene.spots;
        const auto zero = std::max_element(spots.begin(), spots.end(),
                                           [](const auto& a, const auto& b) { return a.amplitude < b.amplitude; });
        const synthetic::Spot* first = nullptr;
        for (const synthetic::Spot& spot : spots)
            if (&spot != &*zero && (first == nullptr || std::hypot(spot.x - zero->x, spot.y - zero->y) <
                                                            std::hypot(first->x - zero->x, first->y - zero->y)))
                first = &spot;
        QVERIFY(first != nullptr);

        // `c` a pixel off each centre, then Space: the window computes.
        const auto measure = [](const std::function<void()>& mark) {
            QString line;
            gui_test::whenModal(Form3, [&](QWidget* window) {
                Form3->Button1->click();
                line = Form3->CalibratedLabel->text();
                window->close();
            });
            mark();
            return line;
        };
        const auto snapAndPress = [](double x, double y) {
            Form2->Image1->SetProbe(QPoint(int(std::lround(x)) + 1, int(std::lround(y))), true);
            QTest::keyClick(Form2->Image1, Qt::Key_C);
            QTest::keyClick(Form2->Image1, Qt::Key_Space);
        };
        const std::function<void()> bothSnapped = [&] {
            snapAndPress(zero->x, zero->y);
            snapAndPress(first->x, first->y);
        };
        const std::function<void()> wholePixels = [&] {
            // The pointer moved away since the last snap, as a mouse press needs.
            Form2->Image1->SetProbe(QPoint(0, 0), false);
            Form2->Image1MouseDown(Qt::LeftButton, {}, int(std::lround(zero->x)), int(std::lround(zero->y)));
            Form2->Image1MouseDown(Qt::LeftButton, {}, int(std::lround(first->x)), int(std::lround(first->y)));
        };
        static const QRegularExpression shown(
            QStringLiteral(R"(^(\d+\.\d+) \x{00b1} (\d+\.?\d*) micrometer \(bench laser; (.*)\)$)"));
        struct Seen {
            double value = 0, u = 0;
            QString how;
        };
        const auto read = [](const QString& line) {
            const QRegularExpressionMatch m = shown.match(line);
            return m.hasMatch() ? Seen{m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3)} : Seen{};
        };
        QList<Seen> seen;
        QStringList lines;
        for (const auto& mark : {bothSnapped, wholePixels}) {
            lines << measure(mark);
            seen << read(lines.last());
        }
        // p finds the zero order on this picture: the exact equation.
        gui_test::whenModal(Form2->PatternWindow(), [](QWidget* window) { window->close(); });
        QTest::keyClick(Form2->Image1, Qt::Key_P);
        QVERIFY(!gui_test::timedOut());
        for (const auto& mark : {bothSnapped, wholePixels}) {
            lines << measure(mark);
            seen << read(lines.last());
        }
        // Two neighbouring orders far out on one side: exact about the zero
        // order p found (the small-angle form is off there by many of its u).
        std::vector<const synthetic::Spot*> right;
        for (const synthetic::Spot& spot : spots)
            if (spot.x > zero->x + 10 && spot.x < plan.width - 20)
                right.push_back(&spot);
        std::sort(right.begin(), right.end(), [](const auto* a, const auto* b) { return a->x < b->x; });
        QVERIFY(right.size() >= 3);
        const synthetic::Spot* inner = right[right.size() - 2];
        const synthetic::Spot* outer = right.back();
        lines << measure([&] {
            snapAndPress(inner->x, inner->y);
            snapAndPress(outer->x, outer->y);
        });
        seen << read(lines.last());
        QVERIFY(!gui_test::timedOut());
        const QStringList expected{"small-angle, from the snapped centres", "small-angle, whole pixels \u00b1 0.5 px",
                                   "exact, from the snapped centres", "exact, whole pixels \u00b1 0.5 px",
                                   "exact, from the snapped centres"};
        for (int i = 0; i < expected.size(); ++i) {
            QVERIFY2(seen[i].how == expected[i], qPrintable(lines[i]));
            // One photo: the snapped pairs within u, whole pixels (whose
            // error is what the pixels' rounding makes it) within 2 u; the
            // coverage over many pairs is the logic tests'.
            const double k = i % 2 == 0 ? 1 : 2;
            QVERIFY2(seen[i].u > 0 && std::fabs(seen[i].value - photo.spacing1) <= k * seen[i].u,
                     qPrintable(QStringLiteral("%1 against %2").arg(lines[i]).arg(photo.spacing1, 0, 'f', 6)));
        }
        // The exact equation from the snapped centres is the tightest.
        QVERIFY(seen[2].u < seen[0].u && seen[2].u < seen[3].u);
        // A point field changed: the line is gone.
        gui_test::whenModal(Form3, [&](QWidget* window) {
            Form3->Button1->click();
            QVERIFY(!Form3->CalibratedLabel->text().isEmpty());
            Form3->Edit1->setText(Form3->Edit1->text() + "0");
            QVERIFY(Form3->CalibratedLabel->text().isEmpty());
            window->close();
        });
        wholePixels();
        QVERIFY(!gui_test::timedOut());
    }

    void lIsFittedFromAReferenceInThePictureWindow()
    {
        std::mt19937 random(3);
        synthetic::PatternPlan plan;
        plan.width = 1500;
        plan.height = 200;
        plan.spacing1 = 140;
        plan.orders = 5;
        const synthetic::PatternPhoto photo = synthetic::MakePatternPhoto(plan, random);
        Form2->Image1->SetPicture(synthetic::GreyPicture(synthetic::Render(photo.scene, random)));
        Form2->setWindowTitle("reference.bmp");
        Form2->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
        double fitted = 0, uncertainty = 0;
        QString method, refusedWavelength, refusedL;
        bool refusedLeftL = false;
        QVERIFY(inCalibrationsWindow(Form2, [&](CalibrationsForm* w) {
            w->NewButton->click();
            w->NameEdit->setText("fitted");
            // A wavelength in micrometre is refused before the fit.
            w->WavelengthEdit->setText("0.6328");
            w->PitchEdit->setText(QString::number(photo.spacing1, 'g', 17));
            refusedWavelength = gui_test::captureErrorBox([w] { w->FitButton->click(); }).text;
            // A pitch in nanometre gives an L no set-up has.
            w->WavelengthEdit->setText("632.8");
            w->PitchEdit->setText(QString::number(photo.spacing1 * 1e4, 'g', 17));
            const QString before = w->ScreenEdit->text();
            refusedL = gui_test::captureErrorBox([w] { w->FitButton->click(); }).text;
            refusedLeftL = w->ScreenEdit->text() == before;
            w->PitchEdit->setText(QString::number(photo.spacing1, 'g', 17));
            w->FitButton->click();
            fitted = w->ScreenEdit->text().toDouble();
            uncertainty = w->ScreenUEdit->text().toDouble();
            w->SaveButton->click();
            method = QString::fromStdString(logic::FindCalibration(Calibrations().Book(), "fitted")->method);
        }));
        QVERIFY2(std::fabs(fitted / synthetic::kScreen - 1) < 5e-4, qPrintable(QString::number(fitted)));
        QVERIFY(uncertainty > 0 && std::fabs(fitted - synthetic::kScreen) < 5 * uncertainty);
        QVERIFY2(method.startsWith("fitted from reference.bmp, pitch "), qPrintable(method));
        QCOMPARE(refusedWavelength, QString("0.6328 nm is not a laser's wavelength; did you mean 632.8 nm?"));
        QVERIFY2(refusedL.startsWith("A screen distance L of ") && refusedL.contains(" px is not a set-up's (10 to 10000000 px)"),
                 qPrintable(refusedL));
        QVERIFY(refusedLeftL);
    }

    // Fringes are no reference (their pieces lie on a line as orders do):
    // refused as p refuses them, and L is left as it was.
    void fringesAreNoReference()
    {
        std::mt19937 random(5);
        synthetic::NoLatticePlan plan;
        plan.kind = synthetic::NoLattice::DoubleSlit;
        Form2->Image1->SetPicture(synthetic::GreyPicture(synthetic::Render(synthetic::NoLatticeScene(plan, random), random)));
        Form2->setWindowTitle("fringes.bmp");
        Form2->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
        QString refused, before, after;
        QVERIFY(inCalibrationsWindow(Form2, [&](CalibrationsForm* w) {
            w->NewButton->click();
            w->NameEdit->setText("fringes");
            w->PitchEdit->setText("10");
            before = w->ScreenEdit->text();
            refused = gui_test::captureErrorBox([w] { w->FitButton->click(); }).text;
            after = w->ScreenEdit->text();
        }));
        QVERIFY2(refused.startsWith("No lattice: ") && refused.contains("fringes"), qPrintable(refused));
        QCOMPARE(after, before);
    }

    // The fields show nanometre by the decimals kept (0.5321 um is 532.1,
    // not 532.1000000000001); a calibration kept outside the ranges (632.8
    // "micrometre" saved before they were checked) still reads, stays in
    // use, and is marked with what is wrong.
    void keptCalibrationsShowInNanometreAndOutOfRangeOnesAreMarked()
    {
        QDir().mkpath(configuration->path() + "/Veltrascope");
        QFile file(calibrationFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("chosen = far\n"
                   "[lab]\nwavelength_um = 0.5321\nwavelength_u_um = 0.0004\nscreen_distance_px = 3012.25\n"
                   "screen_distance_u_px = 1.5\nmade = 2026-12-01\nmethod = typed\n"
                   "[far]\nwavelength_um = 632.8\nwavelength_u_um = 0\nscreen_distance_px = 2000\n"
                   "screen_distance_u_px = 0\nmade = 2026-12-01\nmethod = typed\n");
        file.close();
        Calibrations().Load();
        QCOMPARE(Calibrations().InUse().name, std::string("far"));
        struct Shown {
            QString item, toolTip, wavelength, uWavelength, details;
        };
        QMap<QString, Shown> shown;
        QString inUse;
        QVERIFY(inCalibrationsWindow(Form1, [&](CalibrationsForm* w) {
            inUse = w->InUseLabel->text();
            for (int row = 0; row < w->CalibrationList->count(); ++row) {
                w->CalibrationList->setCurrentRow(row);
                const QListWidgetItem* item = w->CalibrationList->item(row);
                shown[item->data(Qt::UserRole).toString()] = {item->text(), item->toolTip(), w->WavelengthEdit->text(),
                                                              w->WavelengthUEdit->text(), w->DetailsLabel->text()};
            }
        }));
        QCOMPARE(shown["lab"].item, QString("lab"));
        QCOMPARE(shown["lab"].wavelength, QString("532.1"));
        QCOMPARE(shown["lab"].uWavelength, QString("0.4"));
        QVERIFY(!shown["lab"].details.contains("Out of range"));
        QCOMPARE(shown["default"].wavelength, QString("632.8"));
        QCOMPARE(shown["default"].item, QString("default"));
        QCOMPARE(shown["far"].item, QString("far  (in use)  (out of range)"));
        QCOMPARE(shown["far"].toolTip, QString("632800 nm is not a laser's wavelength; did you mean 632.8 nm?"));
        QCOMPARE(shown["far"].wavelength, QString("632800"));
        QVERIFY2(shown["far"].details.startsWith("Out of range: 632800 nm is not a laser's wavelength"), qPrintable(shown["far"].details));
        // Exact values say so: "± 0", as every measured value is written.
        QVERIFY2(inUse.startsWith(QString::fromUtf8("In use: far: \u03bb = 632800 \u00b1 0 nm, L = 2000 \u00b1 0 px")),
                 qPrintable(inUse));
    }

    // A fitted calibration's values in full (seventeen digits, an exponent)
    // fit their fields at the window's own size: the uncertainty reads
    // 0.01762905641582539, not 01762905641582539.
    void longValuesFitTheirFields()
    {
        QDir().mkpath(configuration->path() + "/Veltrascope");
        QFile file(calibrationFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[bench]\nwavelength_um = 0.63281234567890123\nwavelength_u_um = 1.7629056415825391e-08\n"
                   "screen_distance_px = 2581.8131615864086\nscreen_distance_u_px = 0.01762905641582539\n"
                   "made = 2026-12-17\nmethod = typed\n");
        file.close();
        Calibrations().Load();
        QStringList cut;
        QSize size;
        QVERIFY(inCalibrationsWindow(Form1, [&](CalibrationsForm* w) {
            size = w->size();
            w->CalibrationList->setCurrentRow(1);
            w->DistanceEdit->setText("123456.78901234567");
            w->ScaleEdit->setText("0.03873239436619718");
            w->PitchEdit->setText("10.891830000000001");
            w->PitchUEdit->setText("1.0000000000000001e-05");
            for (QLineEdit* field : {w->WavelengthEdit, w->WavelengthUEdit, w->ScreenEdit, w->ScreenUEdit, w->DistanceEdit,
                                     w->ScaleEdit, w->PitchEdit, w->PitchUEdit})
                if (field->fontMetrics().horizontalAdvance(field->text()) > roomForText(field))
                    cut << field->objectName() + ": " + field->text();
        }));
        QCOMPARE(size, QSize(640, 470));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ")));
    }

    void aDamagedFileIsSaidAndSetAsideOnlyWhenAsked()
    {
        QDir().mkpath(configuration->path() + "/Veltrascope");
        QFile file(calibrationFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[lab\nnonsense\n");
        file.close();
        Calibrations().Load();
        QVERIFY(Calibrations().Damaged());
        QCOMPARE(Calibrations().InUse().name, std::string("default"));
        QString said, asked;
        // Said when the window opens, before anything else.
        const auto readBox = [&said](QWidget* box) {
            said = static_cast<QMessageBox*>(box)->text();
            static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
        };
        gui_test::whenModal(nullptr, readBox);
        QVERIFY(inCalibrationsWindow(Form1, [&](CalibrationsForm* w) {
            enter(w, "new", "500", "0", "2000", "0");
            // Saving asks first; No keeps the damaged file.
            gui_test::whenModal(nullptr, [&](QWidget* box) {
                asked = static_cast<QMessageBox*>(box)->text();
                static_cast<QMessageBox*>(box)->button(QMessageBox::No)->click();
            });
            w->SaveButton->click();
        }));
        QVERIFY2(said.contains(calibrationFile()) && said.contains("damaged"), qPrintable(said));
        QVERIFY2(asked.contains("Move it aside"), qPrintable(asked));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("[lab\nnonsense\n"));
        file.close();
        // Yes sets it aside and saves.
        gui_test::whenModal(nullptr, readBox);
        QVERIFY(inCalibrationsWindow(Form1, [&](CalibrationsForm* w) {
            enter(w, "new", "500", "0", "2000", "0");
            gui_test::whenModal(nullptr, [](QWidget* box) { static_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click(); });
            w->SaveButton->click();
        }));
        QFile aside(calibrationFile() + ".damaged");
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("[lab\nnonsense\n"));
        aside.close();
        QVERIFY(logic::FindCalibration(Calibrations().Book(), "new") != nullptr);
        // Damaged again: set aside beside the earlier copy, never over it.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[second\n");
        file.close();
        Calibrations().Load();
        gui_test::whenModal(nullptr, readBox);
        QVERIFY(inCalibrationsWindow(Form1, [&](CalibrationsForm* w) {
            enter(w, "newer", "500", "0", "2000", "0");
            gui_test::whenModal(nullptr, [&](QWidget* box) {
                asked = static_cast<QMessageBox*>(box)->text();
                static_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click();
            });
            w->SaveButton->click();
        }));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("[lab\nnonsense\n"));
        aside.close();
        QFile second(calibrationFile() + ".damaged-2");
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(second.readAll(), QByteArray("[second\n"));
        QVERIFY2(asked.contains("(as " + calibrationFile() + ".damaged-2)"), qPrintable(asked));
        QVERIFY(logic::FindCalibration(Calibrations().Book(), "newer") != nullptr);
    }

    // Delete asks first: No (and Esc) keep the calibration, Yes deletes it.
    void deletingACalibrationAsksFirst()
    {
        QStringList asked;
        bool keptAfterNo = false, keptAfterEsc = false, goneAfterYes = false;
        QVERIFY(inCalibrationsWindow(Form1, [&](CalibrationsForm* w) {
            enter(w, "lab 3", "500", "0", "2000", "0");
            w->SaveButton->click();
            const auto kept = [] { return logic::FindCalibration(Calibrations().Book(), "lab 3") != nullptr; };
            QVERIFY(kept());
            const auto answer = [&](std::function<void(QMessageBox*)> how) {
                gui_test::whenModal(nullptr, [&, how](QWidget* box) {
                    auto* question = static_cast<QMessageBox*>(box);
                    asked << question->text();
                    how(question);
                });
                w->DeleteButton->click();
            };
            answer([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
            keptAfterNo = kept();
            answer([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
            keptAfterEsc = kept();
            answer([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
            goneAfterYes = !kept();
        }));
        QCOMPARE(asked.size(), 3);
        QVERIFY2(asked[0].contains("lab 3") && asked[0].startsWith("Delete"), qPrintable(asked[0]));
        QVERIFY(keptAfterNo);
        QVERIFY(keptAfterEsc);
        QVERIFY(goneAfterYes);
        CalibrationStore reader(calibrationFile());
        reader.Load();
        QVERIFY(logic::FindCalibration(reader.Book(), "lab 3") == nullptr);
    }

    // Two programs (here two stores on one file) each save a calibration:
    // neither drops the other's, since each change is made onto what the
    // file holds under its lock.
    void twoProgramsKeepEachOthersCalibrations()
    {
        CalibrationStore first(calibrationFile()), second(calibrationFile());
        first.Load();
        second.Load();
        logic::Calibration a = logic::DefaultCalibration(), b = logic::DefaultCalibration();
        a.name = "first's";
        a.method = "typed";
        b.name = "second's";
        b.method = "typed";
        b.screenDistance = 3000;
        first.Put(a, "");
        second.Put(b, "");
        first.Choose("first's");
        CalibrationStore reader(calibrationFile());
        reader.Load();
        QVERIFY(logic::FindCalibration(reader.Book(), "first's") != nullptr);
        QVERIFY(logic::FindCalibration(reader.Book(), "second's") != nullptr);
        QCOMPARE(reader.InUse().name, std::string("first's"));
        QVERIFY(!QFile::exists(calibrationFile() + ".new"));
    }

private:
    QTemporaryDir sandbox;
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

int main(int argc, char** argv)
{
    // The calibration file lives in a folder of the test's own.
    QTemporaryDir folder;
    configuration = &folder;
    qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
    QApplication::setAttribute(Qt::AA_Use96Dpi);
    platform::TApplication application(argc, argv);
    TestCalibration test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_calibration.moc"
