#include "state/picture_intensities.h"

#include "state/float_intensities.h"
#include "picture/float_samples.h"

#include "logic/pattern_measurement.h"
#include "picture/available_memory.h"
#include "picture/pixel_memory.h"
#include "picture/stored_levels.h"
#include "logic/usable_cores.h"
#include "logic/worker_threads.h"

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

struct Level {
    double value = 0;
    std::uint8_t saturated = 0;
};

Level levelOf(QRgb colour)
{
    const int r = qRed(colour), g = qGreen(colour), b = qBlue(colour);
    return {0.299 * r + 0.587 * g + 0.114 * b, std::uint8_t(std::max({r, g, b}) == 255 ? 1 : 0)};
}

bool isGrey(QRgb colour)
{
    return qRed(colour) == qGreen(colour) && qGreen(colour) == qBlue(colour);
}

// Rows are read this many at a time where they need a conversion first.
constexpr int kStrip = 64;

// A channel is taken alone where its light stands this many times further
// out of its noise than the luminance's does.
constexpr double kChannelGain = 1.5;
// The pixels looked at to choose: a grid of at most this many.
constexpr int kChannelSamples = 200000;

// How far the brightest light stands out of the noise: the 99.9th
// percentile over the median, in deviations of the difference between
// neighbouring pixels (which leaves out light that varies slowly).
double standingOut(std::vector<float> values, std::vector<float> steps)
{
    if (values.size() < 16 || steps.empty())
        return 0;
    auto at = [](std::vector<float>& v, double share) {
        const auto k = v.begin() + std::ptrdiff_t(share * double(v.size() - 1));
        std::nth_element(v.begin(), k, v.end());
        return double(*k);
    };
    const double median = at(values, 0.5), top = at(values, 0.999);
    // Neighbours' differences have sqrt(2) deviations; a level step of
    // one is the least noise a stored level can have.
    const double noise = std::max(0.3, 1.4826 * at(steps, 0.5) / std::sqrt(2.0));
    return (top - median) / noise;
}

// A pixel's red, green and blue with its luminance.
using Sample = std::array<double, 4>;
// A row of pixels: x gives its sample.
using SampleRow = std::function<Sample(int x)>;

// The channel (0 red, 1 green, 2 blue) that carries the light, or -1 for
// the luminance, from a grid of the pixels of `area` that `rowAt(y)` gives.
int lightChannel(QRect area, const std::function<SampleRow(int y)>& rowAt)
{
    const double cells = double(area.width()) * area.height();
    const int step = std::max(1, int(std::ceil(std::sqrt(cells / kChannelSamples))));
    std::array<std::vector<float>, 4> values, steps;
    for (int y = area.top(); y <= area.bottom(); y += step) {
        const SampleRow row = rowAt(y);
        for (int x = area.left(); x + 1 <= area.right(); x += step) {
            const Sample here = row(x), next = row(x + 1);
            for (std::size_t c = 0; c < 4; ++c) {
                values[c].push_back(float(here[c]));
                steps[c].push_back(float(std::fabs(here[c] - next[c])));
            }
        }
    }
    const double luminance = standingOut(values[3], steps[3]);
    int best = -1;
    double bestOut = kChannelGain * luminance;
    for (int c = 0; c < 3; ++c) {
        const double out = standingOut(values[std::size_t(c)], steps[std::size_t(c)]);
        if (out > bestOut) {
            best = c;
            bestOut = out;
        }
    }
    return best;
}

// That of 32-bit colour pixels.
int lightChannel(const QImage& picture, QRect area)
{
    const bool direct = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32;
    return lightChannel(area, [&](int y) -> SampleRow {
        // Other formats a row at a time, as the grid reads them.
        const QImage line = direct ? QImage() : picture.copy(area.left(), y, area.width(), 1).convertToFormat(QImage::Format_RGB32);
        const auto* row = direct ? reinterpret_cast<const QRgb*>(picture.constScanLine(y))
                                 : reinterpret_cast<const QRgb*>(line.constScanLine(0)) - area.left();
        return [line, row](int x) {
            const QRgb a = row[x];
            return Sample{double(qRed(a)), double(qGreen(a)), double(qBlue(a)), levelOf(a).value};
        };
    });
}

double deepLuminance(const std::uint16_t* p)
{
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
}

// That of 16-bit colour pixels (red, green, blue, alpha a sample each).
int deepLightChannel(const QImage& picture, QRect area)
{
    return lightChannel(area, [&](int y) -> SampleRow {
        const auto* row = reinterpret_cast<const std::uint16_t*>(picture.constScanLine(y));
        return [row](int x) {
            const std::uint16_t* p = row + std::size_t(x) * 4;
            return Sample{double(p[0]), double(p[1]), double(p[2]), deepLuminance(p)};
        };
    });
}

Level channelLevel(QRgb colour, int channel)
{
    const int v = channel == 0 ? qRed(colour) : channel == 1 ? qGreen(colour) : qBlue(colour);
    return {double(v), std::uint8_t(v == 255 ? 1 : 0)};
}

} // namespace

namespace {

// Converts the rows in strips of kStrip, taken in turn by a thread a usable
// core: a large photo's conversion is otherwise the longest wait on one
// core, and the grid's fresh pages are faulted in by all of them. `strip`
// converts rows [top, top + count) and returns whether they were all grey;
// false from `stop` leaves the rows not yet converted unconverted.
bool convertInStrips(int height, const std::function<bool(int top, int count)>& strip, const std::function<bool()>& stop)
{
    const int strips = (height + kStrip - 1) / kStrip;
    std::atomic<int> next{0};
    std::atomic<bool> grey{true};
    auto work = [&] {
        for (int s = next++; s < strips && !stop(); s = next++) {
            const int top = s * kStrip;
            if (!strip(top, std::min(kStrip, height - top)))
                grey = false;
        }
    };
    logic::RunOnThreads(std::clamp(logic::UsableCores(), 1u, unsigned(std::max(1, strips))), work);
    return grey;
}

bool anyByteAt(const QImage& picture, QRect area, uchar value)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        if (std::memchr(picture.constScanLine(y) + area.left(), value, std::size_t(area.width())) != nullptr)
            return true;
    return false;
}

} // namespace

logic::IntensityGrid IntensitiesOf(const QImage& picture, QRect area, const std::atomic<bool>* cancelled)
{
    if (platform::HasFloatSamples(picture))
        return FloatIntensitiesOf(picture, area, cancelled);
    area &= picture.rect();
    logic::IntensityGrid grid;
    grid.width = area.width();
    grid.height = area.height();
    const std::size_t count = std::size_t(grid.width) * std::size_t(grid.height);
    // Every value is set below (the grid's resize leaves them unset).
    grid.values.resize(count);
    std::atomic<bool> stopped{false};
    auto stop = [&] {
        if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed))
            stopped = true;
        return stopped.load(std::memory_order_relaxed);
    };
    std::function<bool(int, int)> strip;
    bool grey = true;

    if (picture.format() == QImage::Format_Grayscale8 || platform::HasDeepLevels(picture)) {
        // Stored levels taken as they are: grey ones directly, colour ones
        // as their luminance; a sample at the file's stated top saturates.
        const bool deep = platform::HasDeepLevels(picture);
        const bool colour = picture.format() != QImage::Format_Grayscale8 && picture.format() != QImage::Format_Grayscale16;
        const int top = platform::StoredMaximum(picture);
        // An 8-bit photo with no pixel at the top needs no flags at all.
        if (deep || anyByteAt(picture, area, 255))
            grid.saturated.resize(count);
        const bool flags = !grid.saturated.empty();
        grey = !colour;
        // A laser's own channel where the others carry mostly noise, as
        // for 8-bit colour.
        const int channel = deep && colour ? deepLightChannel(picture, area) : -1;
        if (channel >= 0)
            grid.channel = channel == 0 ? "red" : channel == 1 ? "green" : "blue";
        strip = [&, deep, colour, top, flags, channel](int first, int rows) {
            for (int y = first; y < first + rows; ++y) {
                const std::size_t at = std::size_t(y) * std::size_t(grid.width);
                const uchar* line = picture.constScanLine(area.top() + y);
                float* values = grid.values.data() + at;
                std::uint8_t* saturated = flags ? grid.saturated.data() + at : nullptr;
                for (int x = 0; x < grid.width; ++x) {
                    const int column = area.left() + x;
                    double value = 0;
                    bool full = false;
                    if (!deep) {
                        value = line[column];
                        full = line[column] == 255;
                    } else if (!colour) {
                        const std::uint16_t v = reinterpret_cast<const std::uint16_t*>(line)[column];
                        value = v;
                        full = v >= top;
                    } else {
                        const std::uint16_t* p = reinterpret_cast<const std::uint16_t*>(line) + std::size_t(column) * 4;
                        value = channel >= 0 ? p[channel] : deepLuminance(p);
                        full = (channel >= 0 ? p[channel] : std::max({p[0], p[1], p[2]})) >= top;
                    }
                    values[x] = float(value);
                    if (saturated != nullptr)
                        saturated[x] = full ? 1 : 0;
                }
            }
            return true;
        };
    } else if (picture.format() == QImage::Format_Indexed8) {
        // A level for each colour of the palette, looked up a pixel.
        std::array<Level, 256> levels{};
        const QList<QRgb> table = picture.colorTable();
        bool anyFull = false;
        for (int i = 0; i < table.size() && i < 256; ++i) {
            levels[std::size_t(i)] = levelOf(table[i]);
            grey = grey && isGrey(table[i]);
            anyFull = anyFull || levels[std::size_t(i)].saturated != 0;
        }
        if (anyFull)
            grid.saturated.resize(count);
        strip = [&, levels](int first, int rows) {
            for (int y = first; y < first + rows; ++y) {
                const uchar* row = picture.constScanLine(area.top() + y) + area.left();
                const std::size_t at = std::size_t(y) * std::size_t(grid.width);
                float* values = grid.values.data() + at;
                for (int x = 0; x < grid.width; ++x)
                    values[x] = float(levels[row[x]].value);
                if (!grid.saturated.empty())
                    for (int x = 0; x < grid.width; ++x)
                        grid.saturated[at + std::size_t(x)] = levels[row[x]].saturated;
            }
            return true;
        };
    } else {
        // Other pixels as 32-bit colour, a strip of rows at a time (the
        // common formats need no conversion).
        const bool direct = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32;
        // A laser's own channel where the others carry mostly noise.
        const int channel = picture.allGray() ? -1 : lightChannel(picture, area);
        if (channel >= 0)
            grid.channel = channel == 0 ? "red" : channel == 1 ? "green" : "blue";
        grid.saturated.resize(count);
        strip = [&, direct, channel](int first, int rows) {
            const QRect part(area.left(), area.top() + first, area.width(), rows);
            const QImage pixels = direct ? QImage() : picture.copy(part).convertToFormat(QImage::Format_RGB32);
            bool allGrey = true;
            for (int y = 0; y < rows; ++y) {
                const auto* row = direct ? reinterpret_cast<const QRgb*>(picture.constScanLine(part.top() + y)) + area.left()
                                         : reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
                const std::size_t at = std::size_t(first + y) * std::size_t(grid.width);
                for (int x = 0; x < grid.width; ++x) {
                    const Level level = channel >= 0 ? channelLevel(row[x], channel) : levelOf(row[x]);
                    allGrey = allGrey && isGrey(row[x]);
                    grid.values[at + std::size_t(x)] = float(level.value);
                    grid.saturated[at + std::size_t(x)] = level.saturated;
                }
            }
            return allGrey;
        };
    }
    grey = convertInStrips(grid.height, strip, stop) && grey;
    if (stopped) {
        // What a cancelled conversion leaves is no light, never unset memory.
        std::fill(grid.values.begin(), grid.values.end(), 0.0f);
        std::fill(grid.saturated.begin(), grid.saturated.end(), std::uint8_t{0});
    }
    // Grey levels step by one (so does a channel alone); a mix of colour
    // channels by less.
    grid.levelStep = grey || !grid.channel.empty() ? 1.0 : 0.67;
    return grid;
}

unsigned PatternThreadsInMemory(const QImage& picture, unsigned wanted)
{
    const std::optional<std::uint64_t> room = platform::AvailableMemory();
    return logic::PatternThreadsFitting(picture.width(), picture.height(), wanted,
                                        [&](std::uint64_t bytes) { return platform::FitsInMemory(bytes, room); });
}
