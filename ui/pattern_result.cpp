/*
 * Turns a pattern measurement into the window's text, a sortable spot list and a plot of
 * residuals, and copies the text with a tab-separated spot table. ShowResult fills everything from
 * one PatternOutcome: ReportLines gives the text, SpotTableLines the copyable table kept in
 * spotTable_, and spotValues feeds both the table and the list, so their columns follow
 * kSpotColumns. CopyButtonClick reads the text back from ResultText and spotTable_, so it copies
 * what the last ShowResult put there.
 */
#include "ui/pattern_result.h"

#include "ui/keys_help.h"
#include "ui/window_placement.h"
#include "app/handler_guard.h"
#include "logic/measurement_record.h"
#include "logic/uncertainty_text.h"

#include <QClipboard>
#include <QTableWidgetItem>
#include <QVariant>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <cmath>

namespace {

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

QString measured(double value, double uncertainty)
{
    return text(logic::MeasuredText(value, uncertainty));
}

double length(double x, double y)
{
    return std::hypot(x, y);
}

// The header of both the list and the copied table; spotValues must give twelve values in this
// same order, or cells fall under the wrong heading.
const QStringList kSpotColumns{"m", "n", "x_px", "y_px", "x_u_px", "y_u_px", "amplitude", "sigma_major_px",
                               "sigma_minor_px", "saturated_px", "used", "miss_px"};

// A spot's values in the columns' order; a value it has not, invalid.
QList<QVariant> spotValues(const logic::SpotRecord& s)
{
    // A field that holds a value gives that value; an empty one gives an invalid QVariant, which
    // valueText turns into an empty cell and ShowResult leaves without display data.
    auto maybe = [](auto v) { return v ? QVariant(*v) : QVariant(); };
    return {maybe(s.m),      maybe(s.n),          s.x,          s.y,          s.uX,
            s.uY,            s.amplitude,         s.sigmaMajor, s.sigmaMinor, s.saturated,
            s.used ? QStringLiteral("true") : QStringLiteral("false"), maybe(s.miss)};
}

// As the command line writes it: numbers in full, the shortest exact text.
QString valueText(const QVariant& v)
{
    // An invalid value, such as a spot with no m, n or miss, becomes an empty cell.
    if (!v.isValid())
        return {};
    // Doubles go through NumberText; any other value, such as the true or false of used, keeps
    // QVariant's own text.
    if (v.typeId() == QMetaType::Double)
        return text(logic::NumberText(v.toDouble()));
    return v.toString();
}

} // namespace

PatternResultForm::PatternResultForm(QWidget* parent) : TForm(parent)
{
    setupUi(this);
    resize(520, 470);
    connect(CopyButton, &QPushButton::clicked, this, [this] { platform::CallHandler([this] { CopyButtonClick(); }); });
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
    AddKeysHelp(this, {{"Tab, Shift+Tab", "move between the result, the spots, Copy and Close"},
                       {"Esc", "close the window"}});
}

QStringList PatternResultForm::ReportLines(const PatternOutcome& outcome)
{
    const logic::Calibration& c = outcome.calibration;
    // l is the lattice under the calibration c, and its spacings are printed in micrometer; the
    // bracketed uncertainty from the spots alone further down reads outcome.lattice instead.
    const logic::LatticeResult l = logic::UnderCalibration(outcome.lattice, c);
    const QString unit = QStringLiteral(" micrometer");
    QStringList lines;
    // A dimensions value of 1 gives two lines; any other value is reported as a mesh, with both
    // spacings and the angle.
    if (l.dimensions == 1) {
        lines << QStringLiteral("Lattice: 1-D (orders on a line)")
              << QStringLiteral("Spacing: ") + measured(l.spacing, l.uSpacing) + unit;
    } else {
        lines << QStringLiteral("Lattice: 2-D (a mesh)")
              << QStringLiteral("Spacing of the first rows: ") + measured(l.spacing, l.uSpacing) + unit
              << QStringLiteral("Spacing of the second rows: ") + measured(l.spacing2, l.uSpacing2) + unit
              << QStringLiteral("Angle between the lattice directions: ") + measured(l.angle, l.uAngle) +
                     QStringLiteral(" degrees");
    }
    const QString smallAngle = QStringLiteral("Small-angle value (\u03bb\u00b7L \u00f7 d): ");
    // d is the length of the first lattice vector in pixels to three decimals, e.g. a1 = (30, 40)
    // gives d = 50.000.
    lines << smallAngle + text(logic::FixedText(l.smallAngle, 5)) + unit +
                 QStringLiteral(", d = %1 px").arg(text(logic::FixedText(length(l.a1x, l.a1y), 3)));
    // A mesh gets a second small-angle line, from its second vector a2.
    if (l.dimensions == 2)
        lines << smallAngle + text(logic::FixedText(l.smallAngle2, 5)) + unit +
                     QStringLiteral(", d = %1 px").arg(text(logic::FixedText(length(l.a2x, l.a2y), 3)));
    // When either uncertainty of the calibration is above zero, λ and L count towards the stated
    // uncertainty, and the one from the spots alone is added in brackets.
    lines << QStringLiteral("Spots: %1 used, %2 left out").arg(l.spotsUsed).arg(l.spotsLeftOut)
          << QStringLiteral("RMS residual: %1 px").arg(text(logic::FixedText(l.residualRms, 3)))
          << QStringLiteral("Zero order: x %1, y %2 px (%3)")
                 .arg(text(logic::FixedText(l.originX, 2)), text(logic::FixedText(l.originY, 2)),
                      outcome.zeroOrderSnapped ? QStringLiteral("the spot snapped to with c")
                                               : QStringLiteral("the brightest spot"))
          << QStringLiteral("Set-up: %1, \u03bb = %2 micrometer, L = %3 px; the screen taken as perpendicular to the beam")
                 .arg(text(c.name), text(logic::NumberText(outcome.setup.wavelength)),
                      text(logic::FixedText(outcome.setup.screenDistance, 4)))
          << (c.uWavelength > 0 || c.uScreenDistance > 0
                  ? QStringLiteral("Uncertainty: standard (68 %), from the spots' positions and from \u03bb and L of %1 "
                                   "(from the spots alone: %2)")
                        .arg(text(c.name), text(logic::UncertaintyText(outcome.lattice.uSpacing)))
                  : QStringLiteral("Uncertainty: standard (68 %), from the spots' positions alone; \u03bb and L taken as exact"));
    // An empty channel adds no line.
    if (!outcome.channel.empty())
        lines << QStringLiteral("Light: the %1 channel alone (the others carry mostly noise)").arg(text(outcome.channel));
    return lines;
}

QStringList PatternResultForm::SpotTableLines(const std::vector<logic::SpotRecord>& spots)
{
    QStringList lines{kSpotColumns.join(QLatin1Char('\t'))};
    for (const logic::SpotRecord& spot : spots) {
        QStringList cells;
        for (const QVariant& v : spotValues(spot))
            cells << valueText(v);
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines;
}

void PatternResultForm::ShowResult(const PatternOutcome& outcome, QWidget* over, const QList<QPoint>& keepInSight)
{
    ResultText->setPlainText(ReportLines(outcome).join(QLatin1Char('\n')));
    // Kept for CopyButtonClick, which puts it below the text.
    spotTable_ = SpotTableLines(outcome.spots);
    // The list sorts by a column's values (numbers as numbers).
    SpotList->setSortingEnabled(false);
    // Sorting stays off while the cells are filled, since a sorting table can move rows between
    // setItem calls and the remaining cells would land in the wrong rows.
    SpotList->clear();
    SpotList->setColumnCount(int(kSpotColumns.size()));
    SpotList->setHorizontalHeaderLabels(kSpotColumns);
    SpotList->setRowCount(int(outcome.spots.size()));
    for (int row = 0; row < int(outcome.spots.size()); ++row) {
        const QList<QVariant> values = spotValues(outcome.spots[std::size_t(row)]);
        for (int column = 0; column < int(values.size()); ++column) {
            auto* item = new QTableWidgetItem;
            const QVariant& v = values[column];
            // Doubles are shown rounded to three decimals but stored as numbers, so sorting
            // compares them as numbers, e.g. 12.34567 shows as 12.346; the tooltip keeps the full
            // text, and an invalid value leaves the cell with no display data.
            if (v.typeId() == QMetaType::Double)
                item->setData(Qt::DisplayRole, std::round(v.toDouble() * 1000) / 1000);
            else if (v.isValid())
                item->setData(Qt::DisplayRole, v);
            item->setData(Qt::ToolTipRole, valueText(v));
            SpotList->setItem(row, column, item);
        }
    }
    SpotList->setSortingEnabled(true);
    SpotList->resizeColumnsToContents();
    const logic::LatticeResult& l = outcome.lattice;
    QList<QPointF> points;
    double largest = 0;
    // Only the spots the fit used are plotted; orderM, orderN, missX and missY are read at the
    // same index as used, so they must be at least as long.
    for (std::size_t i = 0; i < l.used.size(); ++i)
        if (l.used[i]) {
            // A grating's orders by their number; a mesh's by their
            // distance from the zero order, in orders.
            const double order = l.dimensions == 1 ? l.orderM[i] : std::hypot(l.orderM[i], l.orderN[i]);
            // The residual is the length of the miss vector, e.g. a miss of (3, 4) px plots at 5;
            // a mesh's order (1, 1) plots at about 1.414.
            const double miss = length(l.missX[i], l.missY[i]);
            points << QPointF(order, miss);
            // largest starts at 0, so with no used spot the description reads 0 spots and 0.000
            // px.
            largest = std::max(largest, miss);
        }
    Plot->SetPoints(points, l.dimensions == 1 ? QStringLiteral("order") : QStringLiteral("orders from the zero order"),
                    QStringLiteral("residual, px"));
    Plot->setAccessibleDescription(
        QStringLiteral("%1 spots; the largest residual is %2 px").arg(points.size()).arg(text(logic::FixedText(largest, 3))));
    ResultText->setFocus();
    // Without `over` the window keeps its own position.
    if (over != nullptr) {
        // Before its first showing the frame is not known: take the margins
        // of the window it opens for.
        const QSize frame = size() + (over->frameGeometry().size() - over->size());
        move(PlaceBeside(over->frameGeometry(), frame, over->screen()->availableGeometry(), keepInSight));
    }
    ShowModal();
}

void PatternResultForm::CopyButtonClick()
{
    // An empty line separates the text from the table, and the whole ends with a newline.
    QGuiApplication::clipboard()->setText(ResultText->toPlainText() + QStringLiteral("\n\n") +
                                          spotTable_.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void PatternResultForm::keyPressEvent(QKeyEvent* event)
{
    // Only a bare Esc closes the window; Esc with a modifier, like any other key, goes on to
    // TForm.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    TForm::keyPressEvent(event);
}
