#include "ui/Unit3.h"

#include "ui/form_frames.h"
#include "ui/keys_help.h"
#include "app/handler_guard.h"
#include "logic/integer_text.h"
#include "state/calibration_store.h"
#include "state/open_picture.h"
#include "logic/result_row.h"
#include "state/results_store.h"
#include "ui/results_window.h"
#include "logic/spacing.h"
#include "logic/uncertainty_text.h"
#include "ui/unit2.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStyleHints>

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* parent) : TForm(parent)
{
    setupUi(this);
    SetDesignedFrame(kForm3Frame);
    // Labels size to their text, as the designed ones did.
    for (QLabel* label : findChildren<QLabel*>())
        label->adjustSize();
    connect(Button1, &QPushButton::clicked, this, [this] { platform::CallHandler([this] { Button1Click(); }); });
    OnClose = [this] { FormClose(); };
    CalibratedLabel = new QLabel(this);
    CalibratedLabel->setObjectName(QStringLiteral("CalibratedLabel"));
    CalibratedLabel->setGeometry(24, 232, 440, 42);
    CalibratedLabel->setWordWrap(true);
    CalibratedLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    CalibratedLabel->setAccessibleName(QStringLiteral("Spacing under the calibration in use"));
    // The added line speaks of the points it was computed from only.
    for (QLineEdit* field : {Edit1, Edit5, Edit2, Edit6})
        connect(field, &QLineEdit::textChanged, this, [this] { clearCalibratedLine(); });
    AddCalibrationsKey(this);
    AddResultsKey(this);
    AddKeysHelp(this, {{"Tab, Shift+Tab", "move between the point fields and the button"},
                       {"Enter", "開始計算 (start calculation)"},
                       {"Esc", "close the window"},
                       {"Ctrl+L", "the calibrations"},
                       {"Ctrl+T", "the results table"}});
}

void TForm3::showEvent(QShowEvent* event)
{
    shown_.start();
    // Keys reach the fields through here only while the window is shown.
    qApp->installEventFilter(this);
    TForm::showEvent(event);
}

void TForm3::hideEvent(QHideEvent* event)
{
    qApp->removeEventFilter(this);
    TForm::hideEvent(event);
}

bool TForm3::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return TForm::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != this)
        return TForm::eventFilter(watched, event);
    return shown_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

// Esc closes the window through its closing handler; Enter presses the
// button (the fields and the button leave these keys to the window).
void TForm3::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier && event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (modifiers == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        Button1->click();
        return;
    }
    TForm::keyPressEvent(event);
}

void TForm3::Button1Click()
{
    // A computation that fails leaves no added line of an earlier one.
    clearCalibratedLine();
    // Converted in this order; the first failure stops the rest.
    const std::int32_t x1 = logic::ParseInteger(Edit1->text().toStdString());
    const std::int32_t x2 = logic::ParseInteger(Edit2->text().toStdString());
    const std::int32_t y1 = logic::ParseInteger(Edit5->text().toStdString());
    const std::int32_t y2 = logic::ParseInteger(Edit6->text().toStdString());
    const double spacing = logic::ComputeSpacing(x1, x2, y1, y2);
    const logic::SpacingResult result = logic::FormatSpacing(spacing);
    Edit3->setText(QString::fromStdString(result.integerPart));
    Edit4->setText(QString::fromStdString(result.fraction));
    const logic::Calibration calibration = Calibrations().InUse();
    // The pair under the calibration in use, as well as the picture window
    // knows the points (snapped centres, the zero order).
    TForm2::PairUnderCalibration pair;
    if (Form2 != nullptr) {
        pair = Form2->PairSpacingUnder(calibration, x1, y1, x2, y2);
    } else {
        pair.spacing = logic::SpacingOfPair(calibration, logic::WholePixel(x1, y1), logic::WholePixel(x2, y2), false);
        pair.how = QStringLiteral("small-angle, whole pixels \u00b1 0.5 px");
    }
    // Kept in the results table at once; a journal that cannot be written
    // is said here once, below the fields, and never stops the result.
    if (Form2 != nullptr) {
        logic::ResultRow row = logic::PointsRow(x1, y1, x2, y2, spacing, result.integerPart + "." + result.fraction, calibration);
        row.calibrated = pair.spacing.spacing;
        row.uCalibrated = pair.spacing.uncertainty;
        ShownPicture().Keep(row, calibration);
    }
    QStringList lines;
    // The same points under the calibration in use, when it is not the
    // default (whose spacing the fields show already).
    if (calibration.name != logic::kDefaultCalibrationName) {
        const logic::PairSpacing& under = pair.spacing;
        lines << QStringLiteral("%1 micrometer (%2; %3)")
                     .arg(QString::fromStdString(logic::MeasuredText(under.spacing, under.uncertainty)),
                          QString::fromStdString(calibration.name), pair.how);
    }
    // A pair begun on another picture says so.
    if (Form2 != nullptr) {
        const QString elsewhere = ShownPicture().FirstPointElsewhere();
        if (!elsewhere.isEmpty())
            lines << QStringLiteral("first point on %1").arg(elsewhere);
    }
    if (Results().TakeNewWriteProblem())
        lines << Results().WriteProblem();
    CalibratedLabel->setText(lines.join(QLatin1Char('\n')));
    // Its accessible name is fixed: a screen reader reads the line itself here.
    CalibratedLabel->setAccessibleDescription(CalibratedLabel->text());
}

void TForm3::FormClose()
{
    Edit3->setText(QString());
    Edit4->setText(QString());
    clearCalibratedLine();
}

void TForm3::clearCalibratedLine()
{
    CalibratedLabel->clear();
    CalibratedLabel->setAccessibleDescription(QString());
}
