/*
 * Shows a fringe profile. ProfilePlot draws the sampled light levels, the fitted model, its
 * extrema and the residuals, and ProfileForm holds it above the report text with Copy, Export CSV
 * and Close. ShowProfile copies the outcome into outcome_ and gives the plot a pointer to that
 * copy, so each later ShowProfile changes what the plot draws. ReportLines builds the text;
 * SamplesText gives the samples with tabs for Copy and with commas for Export, both read from
 * outcome_.
 */
#include "ui/profile_window.h"

#include "ui/keys_help.h"
#include "app/handler_guard.h"
#include "files/kept_file.h"
#include "logic/measurement_record.h"
#include "logic/uncertainty_text.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString kPlusMinus = QStringLiteral(" \u00b1 ");

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

QString measured(double value, double uncertainty)
{
    // The negated test also catches NaN: with no positive uncertainty the value gets five decimals
    // and ± 0; otherwise UncertaintyDecimals sets the value's decimals from the uncertainty.
    if (!(uncertainty > 0))
        return text(logic::FixedText(value, 5)) + kPlusMinus + QStringLiteral("0");
    return text(logic::FixedText(value, logic::UncertaintyDecimals(uncertainty))) + kPlusMinus +
           text(logic::UncertaintyText(uncertainty));
}

// In order, the colours of the light line and residual points, the fitted model, saturated
// samples, and the dashed lines at the extrema.
const QColor kLevel(40, 40, 40), kModel(0, 110, 200), kSaturated(200, 30, 30), kExtremum(0, 140, 60);

} // namespace

ProfilePlot::ProfilePlot(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Profile plot"));
    setMinimumSize(360, 220);
    setFocusPolicy(Qt::StrongFocus);
}

void ProfilePlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    // Until an outcome with samples is set, only the background is drawn.
    if (outcome_ == nullptr || outcome_->measurement.profile.samples.empty())
        return;
    const logic::Profile& profile = outcome_->measurement.profile;
    const auto& fit = outcome_->measurement.fit;
    const int margin = 8;
    // The levels box takes 72 % of the height left after three margins, the residual box the rest
    // below it; e.g. 220 px high gives (220 − 24) × 0.72 = 141.12 px of levels from y 8 to 149.12,
    // and residuals from 157.12 to 212.
    const QRectF levels(margin, margin, width() - 2 * margin, (height() - 3 * margin) * 0.72);
    const QRectF residuals(margin, levels.bottom() + margin, width() - 2 * margin, height() - levels.bottom() - 2 * margin);
    // The x axis runs from the first sample's position to the last's.
    const double first = profile.samples.front().position, last = profile.samples.back().position;
    // low and high are the range of the levels, worst the largest absolute residual;
    // fit->residuals is read at each sample's index, so it must be as long as the samples.
    double low = HUGE_VAL, high = -HUGE_VAL, worst = 0;
    for (std::size_t i = 0; i < profile.samples.size(); ++i) {
        low = std::min(low, profile.samples[i].level);
        high = std::max(high, profile.samples[i].level);
        if (fit)
            worst = std::max(worst, std::abs(fit->residuals[i]));
    }
    // A flat profile gets a range of 1, so y never divides by zero and the line lies along the
    // bottom of the box.
    if (!(high > low))
        high = low + 1;
    // The 1e-9 floor keeps a single sample, or equal first and last positions, from dividing by
    // zero.
    auto x = [&](double s) { return levels.left() + (s - first) / std::max(1e-9, last - first) * levels.width(); };
    auto y = [&](double level) { return levels.bottom() - (level - low) / (high - low) * levels.height(); };
    painter.setPen(palette().mid().color());
    painter.drawRect(levels);
    painter.drawRect(residuals);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath light, model;
    for (std::size_t i = 0; i < profile.samples.size(); ++i) {
        const QPointF p(x(profile.samples[i].position), y(profile.samples[i].level));
        // The first point starts each path and every later one extends it.
        i == 0 ? light.moveTo(p) : light.lineTo(p);
        if (fit) {
            // The model is clamped to the measured range, so a curve that overshoots stays inside
            // the levels box.
            const QPointF m(x(profile.samples[i].position), y(std::clamp(fit->curve[i], low, high)));
            i == 0 ? model.moveTo(m) : model.lineTo(m);
        }
    }
    painter.setPen(QPen(kLevel, 1));
    painter.drawPath(light);
    painter.setPen(QPen(kSaturated, 2));
    // Saturated samples get a red point over the light line.
    for (const logic::ProfileSample& s : profile.samples)
        if (s.saturated)
            painter.drawPoint(QPointF(x(s.position), y(s.level)));
    // Without a fit, only the light line and the saturated points are drawn.
    if (!fit)
        return;
    painter.setPen(QPen(kModel, 1.5));
    painter.drawPath(model);
    painter.setPen(QPen(kExtremum, 1, Qt::DashLine));
    // Each extremum is a dashed vertical line through the whole levels box at its position along
    // the line.
    for (double s : fit->extrema)
        painter.drawLine(QPointF(x(s), levels.top()), QPointF(x(s), levels.bottom()));
    // Residuals about their zero line.
    const double mid = residuals.center().y(), scale = worst > 0 ? residuals.height() / 2 / worst : 0;
    // The largest residual fills half the box's height, e.g. a worst of 20 in a 54.88 px box gives
    // 1.372 px per level; all-zero residuals give a scale of 0, so the points lie on the zero
    // line.
    painter.setPen(QPen(palette().mid().color(), 1));
    painter.drawLine(QPointF(residuals.left(), mid), QPointF(residuals.right(), mid));
    painter.setPen(QPen(kLevel, 1));
    // Saturated samples are left out of the residual points.
    for (std::size_t i = 0; i < profile.samples.size(); ++i)
        if (!profile.samples[i].saturated)
            painter.drawPoint(QPointF(x(profile.samples[i].position), mid - fit->residuals[i] * scale));
}

ProfileForm::ProfileForm(QWidget* parent) : TForm(parent)
{
    setWindowTitle(QStringLiteral("Profile"));
    setAccessibleName(QStringLiteral("Fringe profile"));
    // The widgets are built in code; the plot takes all the stretch, and the text is at most 150
    // px high.
    Plot = new ProfilePlot(this);
    ResultText = new QPlainTextEdit(this);
    ResultText->setReadOnly(true);
    ResultText->setAccessibleName(QStringLiteral("Profile result"));
    ResultText->setMaximumHeight(150);
    CopyButton = new QPushButton(QStringLiteral("&Copy"), this);
    CopyButton->setAccessibleName(QStringLiteral("Copy"));
    ExportButton = new QPushButton(QStringLiteral("&Export CSV..."), this);
    ExportButton->setAccessibleName(QStringLiteral("Export CSV"));
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setAccessibleName(QStringLiteral("Close"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CopyButton);
    buttons->addWidget(ExportButton);
    buttons->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Plot, 1);
    layout->addWidget(ResultText);
    layout->addLayout(buttons);
    // Tab starts in the result text, which ShowProfile focuses, then the plot, which takes focus
    // by click and by Tab, then the buttons.
    setTabOrder(ResultText, Plot);
    setTabOrder(Plot, CopyButton);
    setTabOrder(CopyButton, ExportButton);
    setTabOrder(ExportButton, CloseButton);
    resize(640, 520);
    connect(CopyButton, &QPushButton::clicked, this, [this] { platform::CallHandler([this] { CopyButtonClick(); }); });
    connect(ExportButton, &QPushButton::clicked, this, [this] { platform::CallHandler([this] { ExportButtonClick(); }); });
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
    AddKeysHelp(this, {{"Tab, Shift+Tab", "move between the result, the plot, Copy, Export CSV and Close"},
                       {"Esc", "close the window"}});
}

QString ProfileLineChosenText(const logic::FoundFringeLine& found)
{
    // Positions and the angle are given to one decimal.
    return QStringLiteral("Line found by the program (no pair of points given): through the brightest light at "
                          "(%1, %2), across the fringes at %3\u00b0 to the rows")
        .arg(text(logic::FixedText(found.centreX, 1)), text(logic::FixedText(found.centreY, 1)),
             text(logic::FixedText(found.angleDeg, 1)));
}

QStringList ProfileForm::ReportLines(const ProfileOutcome& outcome)
{
    const logic::FringeMeasurement& m = outcome.measurement;
    const logic::Calibration& c = outcome.calibration;
    const logic::ProfileLine& line = m.profile.line;
    QStringList lines;
    const QString along = QStringLiteral("Line: from (%1, %2) to (%3, %4), a band %5 px wide, %6 samples")
                              .arg(text(logic::FixedText(line.x1, 1)), text(logic::FixedText(line.y1, 1)),
                                   text(logic::FixedText(line.x2, 1)), text(logic::FixedText(line.y2, 1)),
                                   text(logic::NumberText(line.band)))
                              .arg(m.profile.samples.size());
    // Without a fit the report is the reason, the line and, when given, how it was chosen, with no
    // model, period or set-up lines.
    if (!m.fit) {
        lines << text(m.reason) << along;
        if (!outcome.lineChosen.isEmpty())
            lines << outcome.lineChosen;
        return lines;
    }
    const logic::FringeFit& f = *m.fit;
    const QString unit = QStringLiteral(" micrometer");
    // Periodic has no slit width; any model other than Periodic and Double is reported as a single
    // slit.
    if (f.model == logic::FringeModel::Periodic) {
        lines << QStringLiteral("Model: a plain periodic fringe");
    } else {
        lines << (f.model == logic::FringeModel::Double ? QStringLiteral("Model: double slit")
                                                        : QStringLiteral("Model: single slit (or a hair or wire, alike)"));
        lines << QStringLiteral("Slit width: ") + measured(f.width, f.uWidth) + unit;
        if (f.model == logic::FringeModel::Double)
            lines << QStringLiteral("Slit separation: ") + measured(f.separation, f.uSeparation) + unit;
    }
    lines << QStringLiteral("Fringe period: ") + measured(f.period, f.uPeriod) + QStringLiteral(" px along the line");
    if (!f.modelReason.empty())
        lines << QStringLiteral("Chosen: ") + text(f.modelReason);
    // A misfit replaces the χ²/dof line with the misfit text.
    lines << (f.misfit ? text(logic::FringeMisfitText(f)) + QStringLiteral("; its uncertainties are widened by it")
                       : QStringLiteral("Fit: \u03c7\u00b2/dof = %1").arg(text(logic::FixedText(f.chiSquarePerDof, 2))));
    if (f.tiltFlagged)
        lines << text(logic::FringeTiltText(f));
    lines << along;
    if (!outcome.lineChosen.isEmpty())
        lines << outcome.lineChosen;
    lines << QStringLiteral("Set-up: %1, \u03bb = %2 micrometer, L = %3 px; the screen taken as perpendicular to the beam")
                 .arg(text(c.name), text(logic::NumberText(c.wavelength)), text(logic::FixedText(c.screenDistance, 4)))
          << (c.uWavelength > 0 || c.uScreenDistance > 0
                  ? QStringLiteral("Uncertainty: standard (68 %), from the profile's fit and from \u03bb and L of %1").arg(text(c.name))
                  : QStringLiteral("Uncertainty: standard (68 %), from the profile's fit alone; \u03bb and L taken as exact"));
    return lines;
}

QString ProfileForm::SamplesText(const logic::Profile& profile, QChar separator)
{
    // One header line, then one line per sample, with numbers through NumberText and saturated as
    // 1 or 0.
    QString out = QStringList({"position_px", "level", "saturated"}).join(separator) + QLatin1Char('\n');
    for (const logic::ProfileSample& s : profile.samples)
        out += text(logic::NumberText(s.position)) + separator + text(logic::NumberText(s.level)) + separator +
               (s.saturated ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char('\n');
    return out;
}

void ProfileForm::ShowProfile(const ProfileOutcome& outcome, QWidget* over)
{
    // The plot points at this copy, and Copy and Export read it, so it must outlive neither.
    outcome_ = outcome;
    ResultText->setPlainText(ReportLines(outcome_).join(QLatin1Char('\n')));
    Plot->SetOutcome(&outcome_);
    const auto& fit = outcome_.measurement.fit;
    // A single-slit fit marks minima, every other model maxima.
    Plot->setAccessibleDescription(
        fit ? QStringLiteral("%1 samples, the fitted model and %2 fitted %3 marked")
                  .arg(outcome_.measurement.profile.samples.size())
                  .arg(fit->extrema.size())
                  .arg(fit->model == logic::FringeModel::Single ? QStringLiteral("minima") : QStringLiteral("maxima"))
            : QStringLiteral("%1 samples, no fit").arg(outcome_.measurement.profile.samples.size()));
    ResultText->setFocus();
    if (over != nullptr)
        move(over->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    ShowModal();
}

void ProfileForm::CopyButtonClick()
{
    QGuiApplication::clipboard()->setText(SamplesText(outcome_.measurement.profile, QLatin1Char('\t')));
}

void ProfileForm::ExportButtonClick()
{
    // The Qt dialog, not the native one, opens in the home folder on profile.csv and adds .csv
    // when no suffix is typed.
    QFileDialog dialog(this, QStringLiteral("Export the profile"), QDir::homePath(), QStringLiteral("CSV files (*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(QStringLiteral("profile.csv"));
    // Cancelling, or choosing no file, writes nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Written whole or not at all: a failure leaves the file as it was.
    platform::WriteFileAtomically(dialog.selectedFiles().constFirst(),
                                  SamplesText(outcome_.measurement.profile, QLatin1Char(',')).toUtf8());
}

void ProfileForm::keyPressEvent(QKeyEvent* event)
{
    // Only a bare Esc closes the window; everything else goes on to TForm.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    TForm::keyPressEvent(event);
}
