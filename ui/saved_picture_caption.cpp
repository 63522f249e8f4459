/*
 * Builds the caption lines for a picture's latest kept result. A row for two points, a profile
 * along a line, or any other method as a whole pattern each gives one main line, and a profile may
 * add its flag text. When the row names a calibration, one more line describes it. Missing
 * optional values show as zero or empty text.
 */
#include "ui/saved_picture_caption.h"

#include "logic/measurement_record.h"
#include "logic/uncertainty_text.h"

#include <QDateTime>

namespace {

QString measured(double value, double u)
{
    return QString::fromStdString(logic::MeasuredText(value, u));
}

} // namespace

QStringList ResultCaption(const std::optional<logic::ResultRow>& latest)
{
    // Without a kept result, the caption is this single line.
    if (!latest)
        return {QStringLiteral("No result kept for this picture")};
    QStringList caption;
    // Milliseconds since the epoch, shown in local time to the second.
    const QString when = QDateTime::fromMSecsSinceEpoch(latest->timeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (latest->method == logic::ResultMethod::Points) {
        // The spacing is the stored result text, shown as it was saved; any missing coordinate
        // shows as 0.
        caption << QStringLiteral("Spacing %1 micrometer (two points, x %2, y %3 to x %4, y %5; %6)")
                       .arg(QString::fromStdString(latest->result.value_or("")))
                       .arg(latest->x1.value_or(0)).arg(latest->y1.value_or(0))
                       .arg(latest->x2.value_or(0)).arg(latest->y2.value_or(0))
                       .arg(when);
    } else if (latest->method == logic::ResultMethod::Profile) {
        // The flag chooses between separation and width. With no calibrated value, "none" is shown
        // in place of a number.
        caption << QStringLiteral("%1 %2 micrometer (fringes along a line, %3 model; %4)")
                       .arg(latest->slitSeparation ? QStringLiteral("Slit separation") : QStringLiteral("Slit width"))
                       .arg(latest->calibrated ? measured(*latest->calibrated, latest->uCalibrated.value_or(0))
                                               : QStringLiteral("none"))
                       .arg(QString::fromStdString(latest->profileModel.value_or("")))
                       .arg(when);
        if (latest->flag)
            caption << QString::fromStdString(*latest->flag);
    } else {
        // Any method other than Points and Profile takes this branch.
        caption << QStringLiteral("Spacing %1 micrometer (whole pattern, %2 spots; %3)")
                       .arg(measured(latest->spacing.value_or(0), latest->uSpacing.value_or(0)))
                       .arg(latest->spotsUsed.value_or(0))
                       .arg(when);
    }
    if (!latest->calibration)
        return caption;
    // The calibration's name, its wavelength and L, with L given to four decimals.
    const QString setup = QStringLiteral("%1 (\u03bb %2 nm, L %3 px)")
                              .arg(QString::fromStdString(*latest->calibration),
                                   QString::fromStdString(logic::NumberText(latest->wavelengthNm.value_or(0))),
                                   QString::fromStdString(logic::FixedText(latest->screenDistance.value_or(0), 4)));
    // A pattern is measured under its calibration: its spacing is the calibrated one.
    if (latest->method != logic::ResultMethod::Points)
        caption << QStringLiteral("Calibration %1").arg(setup);
    else if (latest->calibrated)
        caption << QStringLiteral("Under the calibration %1: %2 micrometer")
                       .arg(setup, measured(*latest->calibrated, latest->uCalibrated.value_or(0)));
    // A two-point row without a calibrated value gets no calibration line, even when it names one.
    return caption;
}
