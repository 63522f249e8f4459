/*
 * Works out what a picture's stored samples stand for and shows them. A saturation top, a flag
 * that the top was found in the data, and a page count are kept as text entries on the QImage, so
 * the setters must be called on the image that is later read. SetStatedMaximum scans the pixels,
 * so it has to run after they are filled. The top is found by looking for a flat connected patch
 * at the highest level. DisplayCopy stretches deep samples between their own lowest and highest
 * levels into 8 bits, and float samples go through the float_samples helpers.
 */
#include "picture/stored_levels.h"

#include "picture/float_samples.h"
#include "picture/pixel_memory.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace platform {

namespace {

// Kept in the picture's text, which travels with every copy of it.
const QString kMaximumKey = QStringLiteral("Veltrascope.StoredMaximum");
const QString kPagesKey = QStringLiteral("Veltrascope.Pages");
const QString kFoundKey = QStringLiteral("Veltrascope.SaturationFound");

bool isGreyFormat(const QImage& picture)
{
    return picture.format() == QImage::Format_Grayscale16;
}

// The 16-bit samples of a row of a deep picture (grey: one a pixel, colour:
// red, green, blue, alpha a pixel).
const std::uint16_t* samples(const QImage& picture, int y)
{
    // Only valid for the deep formats: the row is read as 16-bit samples whatever the format.
    return reinterpret_cast<const std::uint16_t*>(picture.constScanLine(y));
}

int samplesPerPixel(const QImage& picture)
{
    return isGreyFormat(picture) ? 1 : 4;
}

int colourSamples(const QImage& picture)
{
    return isGreyFormat(picture) ? 1 : 3;
}

// The format of a picture's display copy: 8 bits a sample.
QImage::Format displayFormat(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Grayscale16:
        return QImage::Format_Grayscale8;
    case QImage::Format_RGBX64:
        return QImage::Format_RGB32;
    case QImage::Format_RGBA64:
        return QImage::Format_ARGB32;
    case kFloatCarrierFormat:
        return QImage::Format_Grayscale8;
    default:
        return format;
    }
}

// The start values let the first sample replace both bounds. A picture with no pixels keeps lowest
// above highest.
struct SampleRange {
    std::uint16_t lowest = 0xFFFF;
    std::uint16_t highest = 0;
};

// The lowest and highest stored sample of a deep picture's colours (alpha
// left out).
SampleRange sampleRange(const QImage& picture)
{
    const int width = picture.width();
    const int perPixel = samplesPerPixel(picture);
    const int colours = colourSamples(picture);
    SampleRange range;
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint16_t* row = samples(picture, y);
        if (perPixel == 1) { // grey: a loop the compiler vectorises
            // Grey rows keep a per-row minimum and maximum and merge them afterwards, which keeps
            // the inner loop free of the range struct.
            std::uint16_t low = 0xFFFF, high = 0;
            for (int x = 0; x < width; ++x) {
                low = std::min(low, row[x]);
                high = std::max(high, row[x]);
            }
            range.lowest = std::min(range.lowest, low);
            range.highest = std::max(range.highest, high);
            continue;
        }
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < colours; ++c) {
                // Sample c of pixel x. Since colours is 3 for colour formats, the alpha sample at
                // c = 3 is never looked at.
                const std::uint16_t v = row[std::size_t(x) * std::size_t(perPixel) + std::size_t(c)];
                range.lowest = std::min(range.lowest, v);
                range.highest = std::max(range.highest, v);
            }
    }
    return range;
}

// The largest colour sample of a deep picture's pixel.
std::uint16_t brightest(const std::uint16_t* pixel, int colours)
{
    std::uint16_t v = pixel[0];
    for (int c = 1; c < colours; ++c)
        v = std::max(v, pixel[c]);
    return v;
}

// Whether `level` is the top of b bits scaled up to 16, for b of 8 to 16.
bool isScaledTop(int level)
{
    // For example, b = 12 gives 4095 << 4 = 65520, b = 8 gives 255 << 8 = 65280, and b = 16 gives
    // 65535.
    for (int b = 8; b <= 16; ++b)
        if (level == ((1 << b) - 1) << (16 - b))
            return true;
    return false;
}

// Whether some kSaturatedSpot pixels at `level`, each touching another by
// side or corner, form one patch. Each search stops at that many, and a
// pixel already searched from is not searched from again.
bool hasPatchAt(const QImage& picture, std::uint16_t level)
{
    const int width = picture.width();
    const int height = picture.height();
    const int perPixel = samplesPerPixel(picture);
    const int colours = colourSamples(picture);
    // A pixel belongs to the patch when its brightest colour sample equals the level, so one
    // clipped channel is enough.
    const auto at = [&](int x, int y) {
        return brightest(samples(picture, y) + std::size_t(x) * std::size_t(perPixel), colours) == level;
    };
    std::vector<QPoint> patch;
    std::unordered_set<std::uint64_t> searched; // the pixels of patches too small
    // Each pixel gets a distinct key, y * width + x.
    const auto key = [width](QPoint p) { return std::uint64_t(p.y()) * std::uint64_t(width) + std::uint64_t(p.x()); };
    const auto known = [](const std::vector<QPoint>& points, QPoint p) {
        return std::find(points.begin(), points.end(), p) != points.end();
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!at(x, y) || searched.count(key(QPoint(x, y))) != 0)
                continue;
            patch.assign(1, QPoint(x, y));
            // Grows the patch breadth-first, with patch acting as its own queue. The growth stops
            // once kSaturatedSpot pixels are held, so the last pass can overshoot by up to eight
            // neighbours.
            for (std::size_t next = 0; next < patch.size() && int(patch.size()) < kSaturatedSpot; ++next)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const QPoint p = patch[next] + QPoint(dx, dy);
                        if (p.x() >= 0 && p.y() >= 0 && p.x() < width && p.y() < height && at(p.x(), p.y())
                            && !known(patch, p))
                            patch.push_back(p);
                    }
            if (int(patch.size()) >= kSaturatedSpot)
                return true;
            // Only patches found whole, because they ended below the limit, are recorded.
            // Searching again from any of their pixels would rebuild the same small patch.
            for (const QPoint p : patch)
                searched.insert(key(p));
        }
    return false;
}

} // namespace

bool HasDeepLevels(const QImage& picture)
{
    switch (picture.format()) {
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
        return true;
    default:
        return false;
    }
}

int StoredBits(const QImage& picture)
{
    return HasDeepLevels(picture) ? 16 : 8;
}

int StoredMaximum(const QImage& picture)
{
    bool ok = false;
    const int stated = picture.text(kMaximumKey).toInt(&ok);
    const int top = (1 << StoredBits(picture)) - 1;
    // A stated value is used only within 1 to the format's top. For example, "4095" on a 16-bit
    // picture gives 4095. Missing text gives 65535, and "4095" on an 8-bit picture gives 255.
    return ok && stated > 0 && stated <= top ? stated : top;
}

void SetStoredMaximum(QImage& picture, int maximum)
{
    picture.setText(kMaximumKey, QString::number(maximum));
}

void SetStatedMaximum(QImage& picture, int stated)
{
    if (!HasDeepLevels(picture))
        return;
    const std::uint16_t highest = sampleRange(picture).highest;
    // The stated top wins only when no sample exceeds it. A stated 4095 with a highest sample of
    // 65520 falls through to the search below.
    if (stated > 0 && stated < 0xFFFF && highest <= stated) {
        SetStoredMaximum(picture, stated);
        return;
    }
    // When the highest level is neither a scaled top nor held by a patch, nothing is stored, and
    // StoredMaximum then returns the format's top.
    if (isScaledTop(highest) && hasPatchAt(picture, highest)) {
        SetStoredMaximum(picture, highest);
        picture.setText(kFoundKey, QStringLiteral("1"));
    }
}

QString FoundSaturationText(const QImage& picture)
{
    // The flag is set only by the search in SetStatedMaximum, never by SetStoredMaximum alone.
    if (picture.text(kFoundKey).isEmpty())
        return {};
    return QStringLiteral("saturated at %1 (found in the data)").arg(StoredMaximum(picture));
}

int SignificantBits(const QImage& picture)
{
    int bits = 1;
    // Finds the fewest bits whose top reaches the maximum. For example, 4095 gives 12, 255 gives
    // 8, and 65520 gives 16, since 32767 falls short.
    while (bits < 16 && (1 << bits) - 1 < StoredMaximum(picture))
        ++bits;
    return bits;
}

QString StoredValueText(const QImage& picture, QPoint pixel)
{
    // Points outside the picture give empty text.
    if (!picture.valid(pixel))
        return {};
    if (HasFloatSamples(picture))
        return FloatValueText(FloatRow(picture, pixel.y())[pixel.x()]);
    if (HasDeepLevels(picture)) {
        // Colour formats show their first three samples; alpha is left out.
        const std::uint16_t* at = samples(picture, pixel.y()) + std::size_t(pixel.x()) * std::size_t(samplesPerPixel(picture));
        if (isGreyFormat(picture))
            return QString::number(at[0]);
        return QStringLiteral("%1 %2 %3").arg(at[0]).arg(at[1]).arg(at[2]);
    }
    if (picture.format() == QImage::Format_Grayscale8)
        return QString::number(picture.constScanLine(pixel.y())[pixel.x()]);
    // Remaining 8-bit formats go through pixel(). A grey colour table is shown by its red channel.
    const QRgb colour = picture.pixel(pixel);
    if (picture.isGrayscale())
        return QString::number(qRed(colour));
    return QStringLiteral("%1 %2 %3").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour));
}

namespace {

// Float samples over their finite range, missing ones black.
QImage floatDisplayCopy(const QImage& picture)
{
    const int width = picture.width();
    const int height = picture.height();
    const FloatRange range = FloatSampleRange(picture);
    const float lowest = range.lowest;
    // When every finite sample is equal, the scale is 1, every sample lands at 0.5, and the whole
    // copy is black.
    const float scale = range.highest > range.lowest ? 255.0f / (range.highest - range.lowest) : 1.0f;
    QImage copy = NewPictureImage(width, height, QImage::Format_Grayscale8);
    if (copy.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        const float* row = FloatRow(picture, y);
        std::uint8_t* out = copy.scanLine(y);
        // NaN fails every comparison and ends black; infinities clamp.
        for (int x = 0; x < width; ++x) {
            const float shown = (row[x] - lowest) * scale + 0.5f;
            // Adding 0.5 and truncating rounds. For example, over a range of 0 to 2, a sample of 1
            // becomes 127.5 + 0.5 = 128.
            out[x] = shown >= 1.0f ? (shown < 255.0f ? std::uint8_t(shown) : 255) : 0;
        }
    }
    return copy;
}

} // namespace

QImage DisplayCopy(const QImage& picture)
{
    if (HasFloatSamples(picture))
        return floatDisplayCopy(picture);
    if (!HasDeepLevels(picture))
        return picture;
    // Sizes held in locals: QImage's accessors are calls the loops would
    // otherwise make for every pixel.
    const int width = picture.width();
    const int height = picture.height();
    // The range covers the colour samples only, so alpha neither widens nor narrows the stretch.
    const auto [lowest, highest] = sampleRange(picture);
    // One table from stored level to shown level.
    std::array<std::uint8_t, 65536> shown{};
    const double span = highest > lowest ? double(highest - lowest) : 1.0;
    // The loop counter is an int so that v can pass 65535 without wrapping. Entries below lowest
    // stay 0, but no sample lies there. For example, with data from 0 to 4095, the level 2048 maps
    // to 128 and 4095 maps to 255. The min clamps any level above highest to 255.
    for (int v = lowest; v <= 65535; ++v)
        shown[std::size_t(v)] = std::uint8_t(std::min(255.0, (v - lowest) * 255.0 / span + 0.5));

    const bool grey = isGreyFormat(picture);
    const bool alpha = picture.format() == QImage::Format_RGBA64;
    QImage copy = NewPictureImage(width, height, displayFormat(picture.format()));
    if (copy.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* row = samples(picture, y);
        if (grey) {
            std::uint8_t* out = copy.scanLine(y);
            for (int x = 0; x < width; ++x)
                out[x] = shown[row[x]];
            continue;
        }
        auto* out = reinterpret_cast<QRgb*>(copy.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint16_t* p = row + std::size_t(x) * 4;
            // Alpha is not stretched; it keeps the high byte of its 16 bits.
            out[x] = qRgba(shown[p[0]], shown[p[1]], shown[p[2]], alpha ? p[3] >> 8 : 255);
        }
    }
    return copy;
}

std::uint64_t DisplayCopyBytes(QImage::Format format, std::uint32_t width, std::uint32_t height)
{
    const QImage::Format shown = displayFormat(format);
    // Formats that displayFormat leaves unchanged are shown as they are and need no copy.
    return shown == format ? 0 : PictureImageBytes(width, height, shown);
}

int PageCount(const QImage& picture)
{
    bool ok = false;
    const int pages = picture.text(kPagesKey).toInt(&ok);
    // Missing, unreadable or single-page counts all give 1.
    return ok && pages > 1 ? pages : 1;
}

void SetPageCount(QImage& picture, int pages)
{
    picture.setText(kPagesKey, QString::number(pages));
}

bool HasManyPages(const QImage& picture)
{
    // Counting stops one beyond kPagesCounted, so a count above it means the file was not walked
    // to its end.
    return PageCount(picture) > kPagesCounted;
}

QString PageCaption(int page, const QImage& picture)
{
    if (HasManyPages(picture))
        return QStringLiteral(" (page %1 of many pages)").arg(page + 1);
    // Pages are counted from 0 but shown from 1.
    if (const int pages = PageCount(picture); pages > 1)
        return QStringLiteral(" (page %1 of %2)").arg(page + 1).arg(pages);
    return {};
}

} // namespace platform
