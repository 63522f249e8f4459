/*
 * Edits the calibration book. The list shows the default calibration first and then the kept ones,
 * and selecting a row fills the fields from it. Save, Delete and Use change the store through
 * write(), which can set a damaged file aside and then retry. The numeric fields are read in the C
 * locale, and bad input throws MeasurementError. Fit searches the reference picture for a lattice
 * in background work and fills L and its uncertainty. It also records how L was found, which
 * Entered() uses only while the screen field still holds the fitted text.
 */
#include "ui/calibrations_window.h"

#include "logic/lattice_decision.h"
#include "logic/spacing.h"

#include "ui/keys_help.h"
#include "app/background_work.h"
#include "app/tapplication.h"
#include "state/calibration_store.h"
#include "app/handler_guard.h"
#include "files/kept_file.h"
#include "logic/measurement_error.h"
#include "logic/measurement_record.h"
#include "logic/pattern_spots.h"
#include "state/picture_intensities.h"
#include "logic/uncertainty_text.h"

#include <QDate>
#include <QTimer>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QStyle>

#include <cmath>

namespace {

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

// A field's number; empty is `empty` when given, else refused.
double numberIn(const QLineEdit* field, const char* what, std::optional<double> empty = std::nullopt)
{
    // Spaces around the number are ignored.
    const QString entered = field->text().trimmed();
    // Without a default, empty text falls through to parsing, which fails and throws.
    if (entered.isEmpty() && empty)
        return *empty;
    bool ok = false;
    // Read in the C locale, so the decimal point is '.' whatever the user's locale is.
    const double value = QLocale::c().toDouble(entered, &ok);
    // Infinities and NaN are refused as well.
    if (!ok || !std::isfinite(value))
        throw logic::MeasurementError(std::string("The ") + what + " is not a number");
    return value;
}

// "11/284" (units per pixels) or a plain number of units per pixel.
double scaleIn(const QLineEdit* field)
{
    const QString entered = field->text().trimmed();
    // Without a slash the whole text is the units and the pixels count is 1. For example, "11/284"
    // gives 11 / 284 ≈ 0.038732 units per pixel.
    const qsizetype slash = entered.indexOf(QLatin1Char('/'));
    bool ok = false, okPixels = true;
    const double units = QLocale::c().toDouble(slash < 0 ? entered : entered.left(slash).trimmed(), &ok);
    const double pixels = slash < 0 ? 1 : QLocale::c().toDouble(entered.mid(slash + 1).trimmed(), &okPixels);
    // okPixels starts true so the case with no slash passes. The negated comparisons also catch
    // NaN, and the check on the ratio refuses an overflowing quotient.
    if (!ok || !okPixels || !(units > 0) || !(pixels > 0) || !std::isfinite(units / pixels))
        throw logic::MeasurementError("The pixel scale is not a positive number of units per pixels (such as 11/284)");
    return units / pixels;
}

QString measured(double value, double uncertainty)
{
    return text(logic::MeasuredText(value, uncertainty));
}

QString summary(const logic::Calibration& c)
{
    // The wavelength is shown in nanometre, converted from the micrometre the calibration keeps.
    return QStringLiteral("%1: \u03bb = %2 nm, L = %3 px")
        .arg(text(c.name), measured(logic::Nanometre(c.wavelength), logic::Nanometre(c.uWavelength)),
             measured(c.screenDistance, c.uScreenDistance));
}

// The wavelength fields hold nanometre (lasers are sold by it); a
// calibration keeps micrometre.
double micrometreIn(const QLineEdit* field, const char* what, std::optional<double> empty = std::nullopt)
{
    return logic::Micrometre(numberIn(field, what, empty));
}

// The widest a number of the fields gets in its shortest text: seventeen
// digits, a point and an exponent ("1.7629056415825391e-05").
constexpr int kWidestNumber = 22;

// Wide enough to show `characters` digits whole: the margins a line edit
// adds around its text are what its size hint adds to its 17 x's.
void fitDigits(QLineEdit* field, int characters)
{
    const QFontMetrics metrics = field->fontMetrics();
    // For example, a size hint of 180 px with an 8 px 'x' gives 44 px of margins. A field then
    // needs 22 × 8 + 44 = 220 px when '0' is also 8 px wide.
    const int margins = field->sizeHint().width() - 17 * metrics.horizontalAdvance(QLatin1Char('x'));
    field->setMinimumWidth(characters * metrics.horizontalAdvance(QLatin1Char('0')) + margins);
}

} // namespace

CalibrationsForm::CalibrationsForm(QWidget* parent) : TForm(parent)
{
    setupUi(this);
    for (QLineEdit* field : {WavelengthEdit, WavelengthUEdit, ScreenEdit, ScreenUEdit, DistanceEdit, ScaleEdit, PitchEdit, PitchUEdit})
        fitDigits(field, kWidestNumber);
    resize(640, 470);
    // Each button's handler runs inside CallHandler. Close is connected directly because it needs
    // no handler.
    const auto on = [this](QPushButton* button, void (CalibrationsForm::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { platform::CallHandler([this, handler] { (this->*handler)(); }); });
    };
    on(NewButton, &CalibrationsForm::NewButtonClick);
    on(SaveButton, &CalibrationsForm::SaveButtonClick);
    on(DeleteButton, &CalibrationsForm::DeleteButtonClick);
    on(UseButton, &CalibrationsForm::UseButtonClick);
    on(FitButton, &CalibrationsForm::FitButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
    AddKeysHelp(this, {{"Tab, Shift+Tab", "move between the list, the fields and the buttons"},
                       {"Esc", "close the window"}});
    // Choosing a row refills every field from that calibration.
    connect(CalibrationList, &QListWidget::currentRowChanged, this, [this] { showSelected(); });
    // textEdited fires on the user's typing only, so setText in showSelected and Fit does not
    // recompute L.
    connect(DistanceEdit, &QLineEdit::textEdited, this, [this] { screenFromDistance(); });
    connect(ScaleEdit, &QLineEdit::textEdited, this, [this] { screenFromDistance(); });
}

void CalibrationsForm::ShowOver(QWidget* over, const QImage& reference, const QString& name)
{
    // The reference is held for Fit while the window is open, and Fit is disabled when there is
    // none.
    reference_ = reference;
    referenceName_ = name;
    FitButton->setEnabled(!reference.isNull());
    // Another program may have changed the file since.
    Calibrations().Load();
    // The book's chosen calibration is selected after reloading.
    refreshList(Calibrations().Book().chosen);
    if (over != nullptr)
        move(over->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    CalibrationList->setFocus();
    // The box is queued on the event loop, so it appears once the window's modal run has begun.
    if (!Calibrations().Problem().isEmpty())
        QTimer::singleShot(0, this, [] { platform::ShowErrorBox(Calibrations().Problem()); });
    ShowModal();
    // The reference picture is not held once the window has closed.
    reference_ = QImage();
}

void CalibrationsForm::refreshList(const std::string& select)
{
    // The blocker keeps currentRowChanged from calling showSelected on each clear and add;
    // showSelected runs once at the end instead.
    const QSignalBlocker quiet(CalibrationList);
    CalibrationList->clear();
    const logic::CalibrationBook& book = Calibrations().Book();
    // The default calibration is always row 0. A `select` that matches no name therefore leaves
    // the default selected.
    std::vector<logic::Calibration> all{logic::DefaultCalibration()};
    all.insert(all.end(), book.calibrations.begin(), book.calibrations.end());
    int row = 0;
    for (const logic::Calibration& c : all) {
        const bool inUse = c.name == Calibrations().InUse().name;
        auto* item = new QListWidgetItem(text(c.name) + (inUse ? QStringLiteral("  (in use)") : QString()));
        // The bare name is kept in UserRole because the item's text may carry "(in use)" or "(out
        // of range)".
        item->setData(Qt::UserRole, text(c.name));
        // Kept before its values were checked, or written by hand: still
        // usable, but marked.
        if (const std::optional<std::string> outside = logic::CalibrationRangeProblem(c)) {
            item->setText(item->text() + QStringLiteral("  (out of range)"));
            item->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
            item->setToolTip(text(*outside));
        }
        CalibrationList->addItem(item);
        if (c.name == select)
            row = CalibrationList->count() - 1;
    }
    InUseLabel->setText(QStringLiteral("In use: ") + summary(Calibrations().InUse()));
    CalibrationList->setCurrentRow(row);
    showSelected();
}

std::string CalibrationsForm::selectedName() const
{
    const QListWidgetItem* item = CalibrationList->currentItem();
    // With no current row the name is empty.
    return item != nullptr ? item->data(Qt::UserRole).toString().toStdString() : std::string();
}

void CalibrationsForm::showSelected()
{
    const std::string name = selectedName();
    const logic::Calibration* kept = logic::FindCalibration(Calibrations().Book(), name);
    // A name not found in the book, such as the default, shows the default's values. Delete is
    // then disabled and editing_ is left empty.
    const logic::Calibration c = kept != nullptr ? *kept : logic::DefaultCalibration();
    // editing_ is passed to Put when saving, as the kept entry the save concerns.
    editing_ = kept != nullptr ? name : std::string();
    NameEdit->setText(text(c.name));
    WavelengthEdit->setText(text(logic::NumberText(logic::Nanometre(c.wavelength))));
    WavelengthUEdit->setText(text(logic::NumberText(logic::Nanometre(c.uWavelength))));
    ScreenEdit->setText(text(logic::NumberText(c.screenDistance)));
    ScreenUEdit->setText(text(logic::NumberText(c.uScreenDistance)));
    // The typed distance, the scale and any fitted method are cleared, so a value from another row
    // is not saved with this one.
    DistanceEdit->clear();
    ScaleEdit->clear();
    fittedMethod_.clear();
    QString details = QStringLiteral("Made %1, %2").arg(c.made.empty() ? QStringLiteral("with the program") : text(c.made), text(c.method));
    if (const std::optional<std::string> outside = logic::CalibrationRangeProblem(c))
        details = QStringLiteral("Out of range: %1\n%2").arg(text(*outside), details);
    DetailsLabel->setText(details);
    DeleteButton->setEnabled(kept != nullptr);
}

void CalibrationsForm::screenFromDistance()
{
    try {
        // Nothing happens until both fields hold text, and ScreenEdit keeps its value meanwhile.
        if (DistanceEdit->text().trimmed().isEmpty() || ScaleEdit->text().trimmed().isEmpty())
            return;
        const double distance = numberIn(DistanceEdit, "screen distance");
        // L in pixels is the length divided by the units per pixel. For example, 100 units at
        // 11/284 gives 100 × 284 / 11 ≈ 2581.82 px.
        const double screen = distance / scaleIn(ScaleEdit);
        ScreenEdit->setText(text(logic::NumberText(screen)));
        DetailsLabel->setText(QStringLiteral("L = %1 px").arg(text(logic::FixedText(screen, 4))));
    } catch (const logic::MeasurementError& error) {
        DetailsLabel->setText(QString::fromStdString(error.what()));
    }
}

logic::Calibration CalibrationsForm::Entered() const
{
    logic::Calibration c;
    c.name = NameEdit->text().trimmed().toStdString();
    c.wavelength = micrometreIn(WavelengthEdit, "wavelength");
    c.uWavelength = micrometreIn(WavelengthUEdit, "wavelength's uncertainty", 0.0);
    c.screenDistance = numberIn(ScreenEdit, "screen distance");
    c.uScreenDistance = numberIn(ScreenUEdit, "screen distance's uncertainty", 0.0);
    // The calibration is dated today, in ISO form.
    c.made = QDate::currentDate().toString(Qt::ISODate).toStdString();
    // The fitted method is used only while ScreenEdit still holds the exact text the fit wrote.
    // Any edit after fitting makes it "typed as…" or "typed".
    if (!fittedMethod_.isEmpty() && ScreenEdit->text() == fittedScreen_)
        c.method = fittedMethod_.toStdString();
    else if (!DistanceEdit->text().trimmed().isEmpty())
        c.method = ("typed as " + DistanceEdit->text().trimmed() + " length units at " + ScaleEdit->text().trimmed() +
                    " units per pixels")
                       .toStdString();
    else
        c.method = "typed";
    // The calibration is checked twice, first for validity and then for range. Either failure
    // throws before anything is written.
    if (const std::optional<std::string> problem = logic::CalibrationProblem(c))
        throw logic::MeasurementError(*problem);
    if (const std::optional<std::string> outside = logic::CalibrationRangeProblem(c))
        throw logic::MeasurementError(*outside);
    return c;
}

void CalibrationsForm::write(const std::function<void()>& change)
{
    try {
        change();
    } catch (const logic::MeasurementError&) {
        // Errors are rethrown unless the store reports its file damaged.
        if (!Calibrations().Damaged())
            throw;
        const auto answer = QMessageBox::question(
            this, windowTitle(),
            QStringLiteral("The calibration file %1 is damaged. Move it aside (as %2) and start a new one?")
                .arg(Calibrations().Path(), Calibrations().AsideName()));
        // Declining returns without an error, and the caller still refreshes the list.
        if (answer != QMessageBox::Yes)
            return;
        Calibrations().SetDamagedFileAside();
        // The change is retried once after the file is set aside. A second failure propagates.
        change();
    }
}

void CalibrationsForm::NewButtonClick()
{
    // With editing_ cleared, the save takes no kept entry. The wavelength and screen values stay
    // as they were, and only their uncertainties reset to 0.
    editing_.clear();
    NameEdit->clear();
    WavelengthUEdit->setText(QStringLiteral("0"));
    ScreenUEdit->setText(QStringLiteral("0"));
    DistanceEdit->clear();
    ScaleEdit->clear();
    fittedMethod_.clear();
    DetailsLabel->setText(QStringLiteral("A new calibration: enter it, or fit L from the picture, then save it"));
    NameEdit->setFocus();
}

void CalibrationsForm::SaveButtonClick()
{
    // Entered throws on bad fields before the store is touched.
    const logic::Calibration c = Entered();
    write([&] { Calibrations().Put(c, editing_); });
    // The list is rebuilt with the saved calibration selected by its name.
    refreshList(c.name);
}

void CalibrationsForm::DeleteButtonClick()
{
    const std::string name = selectedName();
    // The default row, and any name the book does not hold, are refused.
    if (name == logic::kDefaultCalibrationName || logic::FindCalibration(Calibrations().Book(), name) == nullptr)
        throw logic::MeasurementError("The default calibration cannot be deleted");
    // A calibration holds a fit that may not be repeatable: ask first.
    QMessageBox ask(QMessageBox::Question, windowTitle(),
                    QStringLiteral("Delete the calibration \u201c%1\u201d? This cannot be undone.").arg(QString::fromStdString(name)),
                    QMessageBox::Yes | QMessageBox::No, this);
    // No is the default button, so Enter alone does not delete.
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes)
        return;
    write([&] { Calibrations().Remove(name); });
    refreshList(Calibrations().Book().chosen);
}

void CalibrationsForm::UseButtonClick()
{
    const std::string name = selectedName();
    // The chosen name passes through write(), so a damaged file can be set aside here too.
    write([&] { Calibrations().Choose(name); });
    refreshList(name);
}

void CalibrationsForm::FitButtonClick()
{
    if (reference_.isNull())
        throw logic::MeasurementError("Open the reference picture first: L is fitted from the picture window's picture");
    const double pitch = numberIn(PitchEdit, "reference pitch");
    const double uPitch = numberIn(PitchUEdit, "pitch's uncertainty", 0.0);
    const double wavelength = micrometreIn(WavelengthEdit, "wavelength");
    const double uWavelength = micrometreIn(WavelengthUEdit, "wavelength's uncertainty", 0.0);
    // These checks follow parsing. The negated comparisons also refuse NaN.
    if (!(pitch > 0))
        throw logic::MeasurementError("The reference pitch must be a positive number");
    if (!(uPitch >= 0) || !(uWavelength >= 0))
        throw logic::MeasurementError("An uncertainty must be zero or more");
    if (const std::optional<std::string> outside = logic::WavelengthRangeProblem(logic::Nanometre(wavelength)))
        throw logic::MeasurementError(*outside);
    logic::ScreenDistanceFit fit;
    std::string noLattice;
    const QImage picture = reference_;
    // When the work does not report running, the method returns at once and no field changes.
    const bool ran = platform::RunShowingProgress(
        QStringLiteral("Fitting L from %1").arg(referenceName_), this, [&](platform::WorkProgress& progress) {
            const logic::IntensityGrid grid = IntensitiesOf(picture, picture.rect(), &progress.cancelled);
            logic::PatternWork work;
            work.cancelled = [&progress] { return progress.cancelled.load(); };
            const std::vector<logic::PatternSpot> spots = logic::FindPatternSpots(grid, &work);
            // After a cancel during the spot search, the work stops with no fit and no reason set.
            if (progress.cancelled)
                return;
            // A reference is held to the decision a measured pattern is.
            const logic::LatticeSearch decided =
                logic::DecidePattern(grid, spots, {wavelength, logic::kDefaultScreenDistance, -1, {}});
            // Outcomes are stored in locals and turned into errors only after the work returns.
            if (!decided.lattice)
                noLattice = decided.reason;
            else
                fit = logic::FitScreenDistance(logic::LatticePoints(spots), pitch, uPitch, wavelength, uWavelength);
        });
    if (!ran)
        return;
    if (!noLattice.empty())
        throw logic::MeasurementError("No lattice: " + noLattice);
    if (!fit.problem.empty())
        throw logic::MeasurementError(fit.problem);
    // A fitted L out of range points at the pitch or the wavelength entered.
    if (const std::optional<std::string> outside = logic::ScreenDistanceRangeProblem(fit.screenDistance))
        throw logic::MeasurementError(*outside + ": check the pitch and the wavelength");
    ScreenEdit->setText(text(logic::NumberText(fit.screenDistance)));
    ScreenUEdit->setText(text(logic::NumberText(fit.uncertainty)));
    // The exact fitted text is remembered, so Entered can tell whether ScreenEdit was edited
    // afterwards.
    fittedScreen_ = ScreenEdit->text();
    const QString pitchText = QStringLiteral("%1 \u00b1 %2 micrometer").arg(text(logic::NumberText(pitch)), text(logic::NumberText(uPitch)));
    // This method text is what a later save records for the calibration.
    fittedMethod_ = QStringLiteral("fitted from %1, pitch %2: %3 spots, residual %4 px")
                        .arg(referenceName_, pitchText)
                        .arg(fit.spotsUsed)
                        .arg(text(logic::FixedText(fit.residualRms, 3)));
    DetailsLabel->setText(QStringLiteral("L = %1 \u00b1 %2 px from %3 spots, residual %4 px (%5, pitch %6)")
                              .arg(text(logic::FixedText(fit.screenDistance, logic::UncertaintyDecimals(fit.uncertainty))),
                                   text(logic::UncertaintyText(fit.uncertainty)))
                              .arg(fit.spotsUsed)
                              .arg(text(logic::FixedText(fit.residualRms, 3)), referenceName_, pitchText));
}

void CalibrationsForm::keyPressEvent(QKeyEvent* event)
{
    // Esc with no modifier closes the window, and every other key goes to the base form.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    TForm::keyPressEvent(event);
}
