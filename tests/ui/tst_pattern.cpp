// The whole pattern through the real windows: p on a synthetic photo of a
// grating gives its spacing in the result window, marks the spots used
// and the dust left out and draws the lattice vector; Copy and Esc; the
// spot snapped to with c is the zero order; a photo without a lattice
// says why and draws nothing; Cancel during a long measurement changes
// nothing.

#include "app/test_hooks.h"
#include "ui/Unit3.h"
#include "app/background_work.h"
#include "gui_helpers.h"
#include "controls/overlay_painting.h"
#include "ui/pattern_result.h"
#include <algorithm>
#include "synthetic_hardships.h"
#include "synthetic_patterns.h"
#include "synthetic_picture.h"
#include "app/tapplication.h"
#include "ui/unit1.h"
#include "ui/unit2.h"
#include "ui/window_placement.h"

#include <QAccessible>
#include <QScreen>
#include <QClipboard>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace {

using synthetic::PatternPhoto;


// A grating's orders 150 px apart, a speck of dust between them.
PatternPhoto gratingPhoto()
{
    // The fixed seed makes every call return the same photo, so the orders and the dust fall in
    // the same places in each test; rendering that photo draws its noise from a separate generator
    // seeded by each test.
    std::mt19937 random(21);
    synthetic::PatternPlan plan;
    plan.width = 1400;
    plan.height = 300;
    // The spacing of 150 px is what the measured spacing and the length of the drawn lattice
    // vector are checked against later.
    plan.spacing1 = 150;
    plan.rotation = 2;
    return synthetic::MakePatternPhoto(plan, random);
}

// The value and uncertainty of a result line "...: 5.80590 ± 0.00071 micrometer".
std::pair<double, double> measuredIn(const QString& line)
{
    // The first group is the value after ": " and must have a decimal point; the second is the
    // number after the ± sign, whose point is optional; a space must follow it. For example,
    // "Grating: 150.00210 ± 0.00300 px" gives 150.00210 and 0.00300.
    static const QRegularExpression value(QStringLiteral(R"(: (\d+\.\d+) \x{00b1} (\d+\.?\d*) )"));
    const QRegularExpressionMatch m = value.match(line);
    // A line that does not match gives (0, 0), so a test's "uncertainty > 0" check fails instead
    // of passing on a missing line.
    return m.hasMatch() ? std::pair(m.captured(1).toDouble(), m.captured(2).toDouble()) : std::pair(0.0, 0.0);
}

// Returns the first visible progress dialog among the top-level windows, or null while none is
// shown; the cancel test polls this on a timer until the dialog appears.
QProgressDialog* shownProgressWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* progress = qobject_cast<QProgressDialog*>(widget); progress != nullptr && progress->isVisible())
            return progress;
    return nullptr;
}

} // namespace

// Each test gets its own program windows from init; cleanup tears them down and checks that no
// window is left open.
class TestPattern : public QObject {
    Q_OBJECT

private slots:
    // The windows are rooted at this test object's temporary folder, which is made once and reused
    // by every test.
    void init() { windows = std::make_unique<gui_test::ProgramWindows>(sandbox.path()); }
    void cleanup()
    {
        // An empty hook undoes the held start set by the cancel test, so later measurements run
        // normally.
        platform::SetWorkStartForTesting({});
        // The picture window is closed before the windows are destroyed; noWindowLeftOpen then
        // confirms that nothing else lingers.
        if (Form2->isVisible())
            Form2->close();
        windows.reset();
        QVERIFY(gui_test::noWindowLeftOpen());
    }

    void pGivesTheGratingsSpacingAndMarksItsSpots()
    {
        // This seed drives only the render noise; the photo itself always comes from
        // gratingPhoto's own seed.
        std::mt19937 random(5);
        const PatternPhoto photo = gratingPhoto();
        showPicture(synthetic::GreyPicture(synthetic::Render(photo.scene, random)));
        // The result window is fetched before p is pressed so that the callback below can be
        // registered on it.
        PatternResultForm* result = Form2->PatternWindow();
        QStringList lines;
        QStringList names;
        bool closedByEsc = false, textFocused = false;
        QString copied;
        int spotRows = 0, usedInList = 0;
        QList<double> xs;
        // Nothing here may return early: the window must close.
        gui_test::whenModal(result, [&](QWidget*) {
            // Everything is read while the window is still open, because Esc at the end closes it.
            lines = result->ResultText->toPlainText().split('\n');
            textFocused = result->focusWidget() == result->ResultText;
            // The order of the names is window, text, plot, Copy, Close, which is the order of the
            // list compared after the window closes.
            for (QWidget* widget : {static_cast<QWidget*>(result), static_cast<QWidget*>(result->ResultText),
                                    static_cast<QWidget*>(result->Plot), static_cast<QWidget*>(result->CopyButton),
                                    static_cast<QWidget*>(result->CloseButton)})
                names << QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
            // The clipboard is read right after the click and later compared with the shown text
            // followed by the spot table.
            result->CopyButton->click();
            copied = QGuiApplication::clipboard()->text();
            // The spot list, sorted by x as numbers.
            spotRows = result->SpotList->rowCount();
            // Column 2 is x_px, and column 10 is "used", as in the copied header. Sorting by
            // numbers rather than by text puts 245 before 1000.
            result->SpotList->sortItems(2, Qt::AscendingOrder);
            for (int row = 0; row < spotRows; ++row) {
                xs << result->SpotList->item(row, 2)->data(Qt::DisplayRole).toDouble();
                usedInList += result->SpotList->item(row, 10)->text() == "true" ? 1 : 0;
            }
            // Esc goes to the result text, which the check above found to hold the focus, and
            // closedByEsc is read immediately afterwards.
            QTest::keyClick(result->ResultText, Qt::Key_Escape);
            closedByEsc = !result->isVisible();
        });
        // The press starts the measurement, and the callback registered above runs inside it on
        // the result window.
        QTest::keyClick(Form2->Image1, Qt::Key_P);
        // A timeout would mean the result window never appeared, so none of the values collected
        // above would have been filled in.
        QVERIFY(!gui_test::timedOut());
        QVERIFY(closedByEsc);
        QVERIFY(textFocused);
        // Named for screen readers, the window, its text, plot and buttons.
        QCOMPARE(names, QStringList({"Pattern measurement", "Pattern result", "Residual plot", "Copy", "Close"}));
        QVERIFY2(lines.value(0) == "Lattice: 1-D (orders on a line)", qPrintable(lines.join(" | ")));
        const auto [spacing, uncertainty] = measuredIn(lines.value(1));
        // The measurement must agree within four quoted uncertainties plus a 1e-5 slack. With an
        // uncertainty of 0.002 px, anything from 149.99199 to 150.00801 passes.
        QVERIFY2(uncertainty > 0 && std::fabs(spacing - photo.spacing1) <= 4 * uncertainty + 1e-5,
                 qPrintable(QString("%1 against %2").arg(lines.value(1)).arg(photo.spacing1, 0, 'f', 6)));
        // Independent of the quoted uncertainty, the relative error must also stay below 100 parts
        // per million, which is under 0.015 px for 150 px.
        QVERIFY(std::fabs(spacing / photo.spacing1 - 1) < 100e-6);
        // Every order of the grating is used, and exactly one spot, the dust, is left out.
        QCOMPARE(lines.value(3), QString("Spots: %1 used, 1 left out").arg(photo.orders));
        QVERIFY2(lines.value(5).endsWith("(zero order seen)"), qPrintable(lines.value(5)));
        // Copy: the text, then the spots' table, tab-separated, a row a spot.
        QVERIFY2(copied.startsWith(lines.join('\n') + "\n\n"), qPrintable(copied));
        // The table starts after the text and the two newlines that follow it. Skipping empty
        // parts drops the empty piece after a trailing newline.
        const QStringList table = copied.mid(lines.join('\n').size() + 2).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(table.value(0), QString("m\tn\tx_px\ty_px\tx_u_px\ty_u_px\tamplitude\tsigma_major_px\tsigma_minor_px\t"
                                        "saturated_px\tused\tmiss_px"));
        QCOMPARE(table.size(), photo.orders + 2); // the header, the orders and the dust
        // The used column is not the last column, so a used row contains "true" between two tabs.
        QCOMPARE(table.filter("\ttrue\t").size(), photo.orders);
        for (const QString& row : table.mid(1))
            QCOMPARE(row.split('\t').size(), 12);
        // The on-screen list has no header row, so it has one row fewer than the copied table.
        QCOMPARE(spotRows, photo.orders + 1);
        QCOMPARE(usedInList, photo.orders);
        QVERIFY2(std::is_sorted(xs.begin(), xs.end()), "the spot list sorts by x");

        // On the picture: a ring on every spot used, a cross on the dust,
        // one lattice vector from the zero order to a first order.
        const platform::TImage::PatternOverlay& overlay = Form2->Image1->Pattern();
        int used = 0, leftOut = 0;
        for (const auto& spot : overlay.spots)
            (spot.used ? used : leftOut) += 1;
        QCOMPARE(used, photo.orders);
        QCOMPARE(leftOut, 1);
        QCOMPARE(overlay.vectors.size(), 1);
        // The vector's length must be within 2 px of the planned spacing of 150 px.
        QVERIFY(std::fabs(std::hypot(overlay.vectors[0].x(), overlay.vectors[0].y()) - 150) < 2);
        const QImage grab = Form2->Image1->grab().toImage();
        // The grab is in device pixels, so overlay coordinates are multiplied by this ratio on
        // high-DPI screens.
        const qreal scale = grab.devicePixelRatio();
        // The vector's shaft, halfway along, is drawn in its colour.
        const QPointF middle = overlay.origin + overlay.vectors[0] / 2 + QPointF(0.5, 0.5);
        QCOMPARE(grab.pixelColor(int(middle.x() * scale), int(middle.y() * scale)), platform::overlay::kVectorLight);

        // The plot holds a residual for every spot used.
        QCOMPARE(result->Plot->Points().size(), photo.orders);
    }

    // The result opens beside the picture window where the screen has
    // room, else over the part of the picture farthest from the spots.
    void theResultIsPlacedBesideOrAwayFromTheSpots_data()
    {
        QTest::addColumn<QRect>("over");
        QTest::addColumn<QList<QPoint>>("spots");
        QTest::addColumn<QString>("expected"); // right, left, or a spot-free place
        const QList<QPoint> none;
        // A window 800 px wide at the left edge leaves 1120 px to its right, enough for the 520 px
        // wide result.
        QTest::newRow("room on the right") << QRect(0, 0, 800, 600) << none << "right";
        // This window spans x 1100 to 1919, which leaves no room on the right but 1100 px on the
        // left.
        QTest::newRow("room on the left only") << QRect(1100, 200, 820, 600) << none << "left";
        // A full-screen picture leaves no room beside it, so the result must cover the picture
        // while avoiding the listed spots.
        QTest::newRow("full screen, spots in the top half")
            << QRect(0, 0, 1920, 1080) << QList<QPoint>{{300, 200}, {900, 260}, {1500, 320}} << "clear";
        QTest::newRow("full screen, spots on the left")
            << QRect(0, 0, 1920, 1080) << QList<QPoint>{{200, 100}, {260, 540}, {320, 1000}} << "clear";
    }
    void theResultIsPlacedBesideOrAwayFromTheSpots()
    {
        QFETCH(QRect, over);
        QFETCH(QList<QPoint>, spots);
        QFETCH(QString, expected);
        const QRect screen(0, 0, 1920, 1080);
        const QSize size(520, 470);
        // PlaceBeside gives the top-left corner, and the rectangle is rebuilt with the result's
        // size.
        const QRect placed(PlaceBeside(over, size, screen, spots), size);
        QVERIFY2(screen.contains(placed), qPrintable(QStringLiteral("%1,%2").arg(placed.x()).arg(placed.y())));
        // "Right" means starting past the picture's right edge by less than 20 px; "left" is the
        // mirror of this.
        if (expected == "right")
            QVERIFY(placed.left() > over.right() && placed.left() < over.right() + 20);
        else if (expected == "left")
            QVERIFY(placed.right() < over.left() && placed.right() > over.left() - 20);
        // This holds in every row; in rows without spots it is trivially true.
        for (const QPoint spot : spots)
            QVERIFY2(!placed.contains(spot), qPrintable(QStringLiteral("%1,%2 covered").arg(spot.x()).arg(spot.y())));
    }

    void pOpensTheResultBesideThePictureWindow()
    {
        std::mt19937 random(5);
        showPicture(synthetic::GreyPicture(synthetic::Render(gratingPhoto().scene, random)));
        const QRect screen = Form2->screen()->availableGeometry();
        // The picture window takes a quarter of the screen's width at its left edge, so there is
        // room beside it.
        Form2->setGeometry(screen.left() + 10, screen.top() + 30, screen.width() / 4, screen.height() / 2);
        // Waiting for the window to be exposed lets the new geometry take effect before p is
        // pressed.
        QVERIFY(QTest::qWaitForWindowExposed(Form2));
        PatternResultForm* result = Form2->PatternWindow();
        QRect shown;
        gui_test::whenModal(result, [&](QWidget* window) {
            // The frame geometry is compared with the picture window's frame geometry, so the
            // title bars count as well.
            shown = window->frameGeometry();
            window->close();
        });
        QTest::keyClick(Form2->Image1, Qt::Key_P);
        QVERIFY(!gui_test::timedOut());
        const QRect picture = Form2->frameGeometry();
        QVERIFY2(!shown.intersects(picture), qPrintable(QStringLiteral("%1,%2 %3x%4 over %5,%6 %7x%8")
                                                            .arg(shown.x())
                                                            .arg(shown.y())
                                                            .arg(shown.width())
                                                            .arg(shown.height())
                                                            .arg(picture.x())
                                                            .arg(picture.y())
                                                            .arg(picture.width())
                                                            .arg(picture.height())));
    }

    void theSpotSnappedToWithCIsTheZeroOrder()
    {
        std::mt19937 random(6);
        const PatternPhoto photo = gratingPhoto();
        showPicture(synthetic::GreyPicture(synthetic::Render(photo.scene, random)));
        // The zero order's centre lies at the photo's middle.
        const QPoint middle(700, 150);
        // The probe is set 2 px right of and 1 px above the centre; the origin check at the end
        // shows that c snapped it onto the spot.
        Form2->Image1->SetProbe(middle + QPoint(2, -1), true);
        // c is pressed before p, so the measurement knows the snapped spot when it picks the zero
        // order.
        QTest::keyClick(Form2->Image1, Qt::Key_C);
        QStringList lines;
        gui_test::whenModal(Form2->PatternWindow(), [&](QWidget* window) {
            lines = Form2->PatternWindow()->ResultText->toPlainText().split('\n');
            window->close();
        });
        QTest::keyClick(Form2->Image1, Qt::Key_P);
        QVERIFY2(lines.value(5).endsWith("(the spot snapped to with c)"), qPrintable(lines.join(" | ")));
        // The lattice's origin must lie within 1 px of the true centre at x 700.
        QVERIFY(std::fabs(Form2->Image1->Pattern().origin.x() - middle.x()) < 1);
    }

    // A mesh on a screen tilted 6 degrees about the vertical and 3 about
    // the horizontal: both angles with their uncertainties, the budget and
    // what limits it; a lens's barrel distortion: flagged, not measured
    // confidently.
    void pShowsTheTiltTheBudgetAndTheFlag_data()
    {
        QTest::addColumn<double>("distortion");
        QTest::newRow("tilted mesh") << 0.0;
        QTest::newRow("tilted mesh through a 1 % barrel lens") << 0.01;
    }
    void pShowsTheTiltTheBudgetAndTheFlag()
    {
        QFETCH(double, distortion);
        std::mt19937 random(9);
        synthetic::PatternPlan plan;
        plan.width = plan.height = 1000;
        // Two spacings give a 2-D mesh.
        plan.spacing1 = 120;
        plan.spacing2 = 140;
        plan.orders = 4;
        plan.tiltVertical = 6;
        plan.tiltHorizontal = 3;
        plan.distortion = distortion;
        // One generator makes both the photo and its noise, in that order, so the whole picture
        // follows from seed 9.
        showPicture(synthetic::GreyPicture(synthetic::Render(synthetic::MakePatternPhoto(plan, random).scene, random)));
        QStringList lines;
        gui_test::whenModal(Form2->PatternWindow(), [&](QWidget* window) {
            lines = Form2->PatternWindow()->ResultText->toPlainText().split('\n');
            window->close();
        });
        QTest::keyClick(Form2->Image1, Qt::Key_P);
        QVERIFY(!gui_test::timedOut());
        const QString all = lines.join(" | ");
        // A missing line gives an empty string, which then fails the match below with every line
        // printed.
        const QString tilt = lines.filter(QStringLiteral("Screen tilt: ")).value(0);
        // The angles may be negative and the uncertainties may not; the pattern is anchored to the
        // end of the line.
        static const QRegularExpression angles(
            QStringLiteral(R"(Screen tilt: (-?\d+\.\d+) \x{00b1} (\d+\.?\d*) degrees about the vertical, (-?\d+\.\d+) )"
                           R"(\x{00b1} (\d+\.?\d*) degrees about the horizontal$)"));
        const QRegularExpressionMatch m = angles.match(tilt);
        QVERIFY2(m.hasMatch(), qPrintable(all));
        QVERIFY2(lines.filter(QStringLiteral("Uncertainty budget: spots ")).size() == 1, qPrintable(all));
        QVERIFY2(lines.contains(QStringLiteral("limited by: the spots' positions")), qPrintable(all));
        // The flag is expected on the last line, matched by its start and its end.
        const bool flagged = lines.last().startsWith(QStringLiteral("The spots do not fit the set-up model (\u03c7\u00b2/dof = ")) &&
                             lines.last().endsWith(QStringLiteral("): a lens or a camera at an angle would do this; calibrate the camera."));
        if (distortion == 0) {
            QVERIFY2(!flagged, qPrintable(all));
            // Each angle must be within three of its uncertainties of the planned tilt, plus a
            // 1e-4 slack.
            QVERIFY2(std::fabs(m.captured(1).toDouble() - 6) <= 3 * m.captured(2).toDouble() + 1e-4, qPrintable(tilt));
            QVERIFY2(std::fabs(m.captured(3).toDouble() - 3) <= 3 * m.captured(4).toDouble() + 1e-4, qPrintable(tilt));
        } else {
            // Through the distorting lens only the flag is required; the angles are not checked.
            QVERIFY2(flagged, qPrintable(all));
        }
    }

    void withoutALatticeTheReasonIsShownAndTheSpotsDrawn()
    {
        std::mt19937 random(7);
        synthetic::Scene empty;
        empty.width = 400;
        empty.height = 300;
        synthetic::Spot lone;
        // The spot sits off the pixel grid, so the 0.5 px check below tests sub-pixel centring.
        lone.x = 200.3;
        lone.y = 150.6;
        lone.sigmaX = lone.sigmaY = 3;
        // The copy starts empty and then gets the one spot, so the loop runs on zero and on one
        // spot, both fewer than three.
        synthetic::Scene single = empty;
        single.spots = {lone};
        for (const synthetic::Scene& scene : {empty, single}) {
            showPicture(synthetic::GreyPicture(synthetic::Render(scene, random)));
            // The helper runs the key press and records the error box that it opens.
            const gui_test::ErrorBox box = gui_test::captureErrorBox([] { QTest::keyClick(Form2->Image1, Qt::Key_P); });
            QVERIFY(box.shown);
            QCOMPARE(box.text, QString("No lattice: fewer than three spots."));
            // The spots found drawn crossed out, none on a lattice.
            const auto& spots = Form2->Image1->Pattern().spots;
            // The number of spots drawn equals the number in the scene: none for the first scene,
            // one for the second.
            QCOMPARE(spots.size(), qsizetype(scene.spots.size()));
            for (const auto& spot : spots) {
                QVERIFY(!spot.used);
                // This runs only for the single-spot scene, because the empty scene draws nothing.
                QVERIFY(std::hypot(spot.centre.x() - lone.x, spot.centre.y() - lone.y) < 0.5);
            }
            // On failure the result window stays hidden.
            QVERIFY(!Form2->PatternWindow()->isVisible());
        }
    }

    void aSlitsFringesAreNamedAndTheirSpotsDrawn()
    {
        std::mt19937 random(9);
        synthetic::NoLatticePlan plan;
        plan.kind = synthetic::NoLattice::SingleSlit;
        plan.fringe = 25;
        showPicture(synthetic::GreyPicture(synthetic::Render(synthetic::NoLatticeScene(plan, random), random)));
        const gui_test::ErrorBox box = gui_test::captureErrorBox([] { QTest::keyClick(Form2->Image1, Qt::Key_P); });
        QVERIFY(box.shown);
        QCOMPARE(box.text, QString("No lattice: these are fringes, not spots; measure them along a line with l."));
        const auto& spots = Form2->Image1->Pattern().spots;
        // At least three spots are found, yet the pattern is still named fringes rather than a
        // lattice.
        QVERIFY(spots.size() >= 3);
        // On the fringes' row through the middle, none used.
        for (const auto& spot : spots) {
            QVERIFY(!spot.used);
            // plan.height is the plan's default and is not set here; every spot lies within 3 px
            // of the middle row.
            QVERIFY(std::fabs(spot.centre.y() - plan.height / 2.0) < 3);
        }
        QVERIFY(!Form2->PatternWindow()->isVisible());
    }

    // Fine tilted fringes in which the spot fit finds no spots are named
    // from the picture's light all the same.
    void fringesWithoutSpotsAreNamedToo()
    {
        // The seed is a hash of a description masked to 24 bits; std::hash is
        // implementation-defined, so the seed can differ between standard libraries.
        std::mt19937 random(std::hash<std::string>{}("single-slit fringes, 8 px, 60 deg") & 0xffffff);
        synthetic::NoLatticePlan plan;
        plan.kind = synthetic::NoLattice::SingleSlit;
        plan.fringe = 8;
        plan.tilt = 60;
        showPicture(synthetic::GreyPicture(synthetic::Render(synthetic::NoLatticeScene(plan, random), random)));
        const gui_test::ErrorBox box = gui_test::captureErrorBox([] { QTest::keyClick(Form2->Image1, Qt::Key_P); });
        QVERIFY(box.shown);
        QCOMPARE(box.text, QString("No lattice: these are fringes, not spots; measure them along a line with l."));
        // Fewer than three spots are found, so the message cannot have come from a spot count.
        QVERIFY(Form2->Image1->Pattern().spots.size() < 3);
        QVERIFY(!Form2->PatternWindow()->isVisible());
    }

    void cancelDuringALongMeasurementChangesNothing()
    {
        std::mt19937 random(8);
        const PatternPhoto photo = gratingPhoto();
        showPicture(synthetic::GreyPicture(synthetic::Render(photo.scene, random)));
        // Held at its start until cancelled, the measurement outlasts the
        // half second after which its progress window shows.
        platform::SetWorkStartForTesting([](platform::WorkProgress& progress) {
            // The work starts only once cancelled, and it polls every 5 ms.
            while (!progress.cancelled)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        QString label;
        QTimer watch;
        // Every 20 ms, the callback looks for the progress window, records its label, presses Esc
        // on it once and then stops.
        watch.callOnTimeout([&] {
            if (QProgressDialog* progress = shownProgressWindow()) {
                label = progress->labelText();
                QTest::keyClick(progress, Qt::Key_Escape);
                watch.stop();
            }
        });
        watch.start(20);
        // The label is compared right after this press, so the timer must have fired while p was
        // being handled.
        QTest::keyClick(Form2->Image1, Qt::Key_P);
        QCOMPARE(label, QString("Measuring the pattern of %1").arg(Form2->windowTitle()));
        // After the cancel no work is left running, no spots are drawn and no result is shown.
        QVERIFY(!platform::BackgroundWorkRunning());
        QVERIFY(Form2->Image1->Pattern().spots.isEmpty());
        QVERIFY(!Form2->PatternWindow()->isVisible());
    }

private:
    // A failing QVERIFY here returns only from this helper, and the calling test continues with
    // whatever picture is shown.
    void showPicture(const QImage& picture)
    {
        QVERIFY(gui_test::showInPictureWindow(picture, QStringLiteral("pattern.bmp")));
    }

    // The folder is made once per test object and given to each fresh set of windows.
    QTemporaryDir sandbox;
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

GUI_TEST_MAIN(TestPattern)
#include "tst_pattern.moc"
