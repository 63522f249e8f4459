/*
 * Marks 32-bit QImages with a text key as carriers of float samples, and works through them: their
 * finite range, a saturation level kept as text on the image, and the text shown for one sample.
 */
#include "picture/float_samples.h"

#include "picture/pixel_memory.h"

#include <charconv>
#include <cmath>

namespace platform {

namespace {

// The tag kSamplesKey = kFloat is what sets a float picture apart from an ordinary one of the
// carrier format.
const QString kSamplesKey = QStringLiteral("Veltrascope.Samples");
const QString kFloat = QStringLiteral("float32");
const QString kSaturationKey = QStringLiteral("Veltrascope.FloatSaturation");

} // namespace

QImage NewFloatPicture(int width, int height)
{
    QImage picture = NewPictureImage(width, height, kFloatCarrierFormat);
    if (!picture.isNull())
        picture.setText(kSamplesKey, kFloat);
    return picture;
}

bool HasFloatSamples(const QImage& picture)
{
    return picture.format() == kFloatCarrierFormat && picture.text(kSamplesKey) == kFloat;
}

FloatRange FloatSampleRange(const QImage& picture)
{
    FloatRange range;
    float lowest = INFINITY, highest = -INFINITY;
    for (int y = 0; y < picture.height(); ++y) {
        const float* row = FloatRow(picture, y);
        for (int x = 0; x < picture.width(); ++x) {
            const float v = row[x];
            if (!std::isfinite(v)) {
                ++range.missing;
                continue;
            }
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    }
    // When no sample is finite, lowest stays +inf and highest stays -inf, so any is false and the
    // range stays 0 to 0.
    range.any = lowest <= highest;
    if (range.any) {
        range.lowest = lowest;
        range.highest = highest;
    }
    return range;
}

std::optional<double> FloatSaturation(const QImage& picture)
{
    bool ok = false;
    const double level = picture.text(kSaturationKey).toDouble(&ok);
    return ok && std::isfinite(level) ? std::optional<double>(level) : std::nullopt;
}

void SetFloatSaturation(QImage& picture, double level)
{
    // Seventeen significant digits read back as the same double.
    picture.setText(kSaturationKey, QString::number(level, 'g', 17));
}

QString FloatValueText(float value)
{
    if (std::isnan(value))
        return QStringLiteral("missing (NaN)");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("missing (+inf)") : QStringLiteral("missing (-inf)");
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    // to_chars gives the shortest text that reads back as the same float; QString::number is used
    // only if it fails.
    return error == std::errc() ? QString::fromLatin1(text, int(end - text)) : QString::number(double(value));
}

} // namespace platform

namespace platform {

QString FloatLoupeLine(const QImage& picture, QPoint pixel)
{
    // The pixel must lie within the picture; nothing here checks it.
    const float value = FloatRow(picture, pixel.y())[pixel.x()];
    const QString text = QStringLiteral("value ") + FloatValueText(value);
    return std::isfinite(value) ? text + QStringLiteral(" (float)") : text;
}

} // namespace platform
