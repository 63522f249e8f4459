#pragma once
// Pictures whose samples are floating-point or signed numbers (TIFF's
// float and signed samples, FITS data after its scale): one grey float32
// sample a pixel. Qt has no single-channel float format, so the samples
// live in the memory of a 32-bit QImage marked as holding them; the picture
// travels through the program as every other one does, and is shown through
// DisplayCopy over its own finite range. Doubles, and integers beyond 2^24,
// are kept to float32's precision. NaN and infinite samples are missing:
// shown black, said so by the loupe, and left out of every fit.

#include <QImage>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <optional>

namespace platform {

// A zero-filled float picture; a null image when the memory cannot be had.
QImage NewFloatPicture(int width, int height);
bool HasFloatSamples(const QImage& picture);
inline constexpr QImage::Format kFloatCarrierFormat = QImage::Format_RGBA8888_Premultiplied;

inline const float* FloatRow(const QImage& picture, int y)
{
    return reinterpret_cast<const float*>(picture.constScanLine(y));
}
inline float* FloatRow(QImage& picture, int y)
{
    return reinterpret_cast<float*>(picture.scanLine(y));
}

struct FloatRange {
    float lowest = 0;
    float highest = 0;
    std::uint64_t missing = 0; // NaN and infinite samples
    bool any = false;          // some sample is finite
};
FloatRange FloatSampleRange(const QImage& picture);

// The level at and above which a sample counts as saturated, where the
// file states one (FITS's SATURATE); none: no sample is saturated.
std::optional<double> FloatSaturation(const QImage& picture);
void SetFloatSaturation(QImage& picture, double level);

// "12.5", "-3e-07" (the shortest text that reads back as the same float),
// "missing (NaN)", "missing (+inf)".
QString FloatValueText(float value);
// The loupe's line for a pixel: "value 12.5 (float)", "value missing (NaN)".
QString FloatLoupeLine(const QImage& picture, QPoint pixel);

} // namespace platform
