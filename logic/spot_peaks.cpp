#include "logic/spot_peaks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace logic {

namespace {

// Second differences of Gaussian noise of deviation s have deviation
// s * sqrt(6); the lowest 90 % of their magnitudes have an RMS of 0.789
// times that.
constexpr double kSecondDifferenceScale = 2.449489742783178;
constexpr double kTrimmedShare = 0.9;
constexpr double kTrimmedRms = 0.7893;
constexpr int kTextureLag = 4;
// Differences beyond this many come from every few rows only: the
// estimates need no more.
constexpr double kEnoughDifferences = 6000;
constexpr double kMadToDeviation = 1.4826;


struct Component {
    double height = 0;      // its top's smoothed value
    double prominence = -1; // set when it runs into a higher one
    int mergedInto = -1;
    int top = 0;            // its first pixel
    double sumX = 0, sumY = 0;
    int topCount = 0;
};

struct Workspace {
    UnsetBuffer<float> across; // three rows smoothed along x, in turn
    std::vector<int> ways, parent, peakOf, chain;
    std::vector<Component> components;
    UnsetBuffer<std::uint32_t> order, keys, keys2, order2;
    std::vector<std::pair<double, int>> significant;
};

// Keys that sort descending by value when sorted ascending as integers.
std::uint32_t descendingKey(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    const std::uint32_t ascending = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
    return ~ascending;
}

// 1-2-1 along each axis over a rectangle of the grid, the rectangle's
// edge pixel repeated beyond its edge, in float: a whole photo's map is
// large, and its levels need no more. In one pass with it, every owner
// set to none and the pixels at or above `floor` listed (in `order`, with
// their keys), while each row is still in the caches.
void smoothInto(const IntensityGrid& grid, int left, int top, int width, int height, double floor, Workspace& work,
                PeakMap& map)
{
    const std::size_t n = std::size_t(width) * std::size_t(height);
    map.smoothed.resize(n);
    map.owner.resize(n);
    work.keys.clear();
    work.order.clear();
    if (n == 0)
        return;
    work.across.resize(3 * std::size_t(width));
    auto across = [&](int y) { return work.across.data() + std::size_t(y % 3) * std::size_t(width); };
    auto smoothAcross = [&](int y) {
        const float* row = grid.values.data() + grid.index(left, top + y);
        float* out = across(y);
        for (int x = 0; x < width; ++x)
            out[x] = float(0.25 * row[x > 0 ? x - 1 : 0] + 0.5 * row[x] + 0.25 * row[x + 1 < width ? x + 1 : x]);
    };
    smoothAcross(0);
    for (int y = 0; y < height; ++y) {
        if (y + 1 < height)
            smoothAcross(y + 1);
        const float* above = across(y > 0 ? y - 1 : 0);
        const float* here = across(y);
        const float* below = across(y + 1 < height ? y + 1 : y);
        const std::size_t start = std::size_t(y) * std::size_t(width);
        float* out = map.smoothed.data() + start;
        for (int x = 0; x < width; ++x)
            out[x] = 0.25f * above[x] + 0.5f * here[x] + 0.25f * below[x];
        std::fill(map.owner.data() + start, map.owner.data() + start + width, -1);
        for (int x = 0; x < width; ++x)
            if (out[x] >= floor) {
                work.keys.push_back(descendingKey(out[x]));
                work.order.push_back(std::uint32_t(start + std::size_t(x)));
            }
    }
}

// The listed pixels ordered from the brightest smoothed value down, ties
// in the order listed (a radix sort: a comparison sort of a large grid
// costs more than the rest).
void brightestFirst(Workspace& work)
{
    UnsetBuffer<std::uint32_t>& keys = work.keys;
    UnsetBuffer<std::uint32_t>& order = work.order;
    const std::size_t n = keys.size();
    work.keys2.resize(n);
    work.order2.resize(n);
    for (int shift = 0; shift < 32; shift += 8) {
        std::array<std::size_t, 257> start{};
        for (std::size_t i = 0; i < n; ++i)
            ++start[((keys[i] >> shift) & 0xFF) + 1];
        for (int b = 0; b < 256; ++b)
            start[b + 1] += start[b];
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = start[(keys[i] >> shift) & 0xFF]++;
            work.keys2[at] = keys[i];
            work.order2[at] = order[i];
        }
        keys.swap(work.keys2);
        order.swap(work.order2);
    }
}



int rowStepFor(const IntensityGrid& grid)
{
    return std::max(1, int(2.0 * double(grid.values.size()) / kEnoughDifferences));
}

double median(std::vector<double>& values)
{
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Texture of the background a few pixels across (speckle, fine stray
// light), which second differences do not see: the spread of differences
// kTextureLag pixels apart about their median (a slope only shifts them),
// as the deviation of pixels that would give it.
double textureLevel(const IntensityGrid& grid)
{
    std::vector<double> differences;
    differences.reserve(2 * grid.values.size() / std::size_t(rowStepFor(grid)) + 2);
    const int rowStep = rowStepFor(grid);
    for (int y = 0; y < grid.height; y += rowStep)
        for (int x = 0; x < grid.width; ++x) {
            const std::size_t i = grid.index(x, y);
            if (grid.saturatedAt(i))
                continue;
            if (x + kTextureLag < grid.width && !grid.saturatedAt(i + kTextureLag))
                differences.push_back(grid.values[i + kTextureLag] - grid.values[i]);
            if (y + kTextureLag < grid.height && !grid.saturatedAt(grid.index(x, y + kTextureLag)))
                differences.push_back(grid.values[grid.index(x, y + kTextureLag)] - grid.values[i]);
        }
    if (differences.size() < 16)
        return 0;
    const double centre = median(differences);
    for (double& d : differences)
        d = std::fabs(d - centre);
    return kMadToDeviation * median(differences) / std::sqrt(2.0);
}

} // namespace

double NoiseLevel(const IntensityGrid& grid)
{
    const double floor = grid.levelStep / std::sqrt(12.0);
    std::vector<double> magnitudes;
    magnitudes.reserve(2 * grid.values.size() / std::size_t(rowStepFor(grid)) + 2);
    auto add = [&](std::size_t a, std::size_t b, std::size_t c) {
        if (grid.saturatedAt(a) || grid.saturatedAt(b) || grid.saturatedAt(c))
            return;
        magnitudes.push_back(std::fabs(grid.values[a] - 2 * grid.values[b] + grid.values[c]));
    };
    const int rowStep = rowStepFor(grid);
    for (int y = 0; y < grid.height; y += rowStep)
        for (int x = 1; x + 1 < grid.width; ++x)
            add(grid.index(x - 1, y), grid.index(x, y), grid.index(x + 1, y));
    for (int y = 1; y + 1 < grid.height; y += rowStep)
        for (int x = 0; x < grid.width; ++x)
            add(grid.index(x, y - 1), grid.index(x, y), grid.index(x, y + 1));
    if (magnitudes.size() < 16)
        return floor;
    const auto kept = magnitudes.begin() + std::ptrdiff_t(kTrimmedShare * double(magnitudes.size()));
    std::nth_element(magnitudes.begin(), kept, magnitudes.end());
    double sum = 0;
    for (auto it = magnitudes.begin(); it != kept; ++it)
        sum += *it * *it;
    const double rms = std::sqrt(sum / double(kept - magnitudes.begin()));
    return std::max({floor, rms / kTrimmedRms / kSecondDifferenceScale, textureLevel(grid)});
}

static void FindPeaksIn(const IntensityGrid& grid, double minProminence, double floor, int left, int top, int width,
                 int height, PeakMap& map)
{
    // What one search needs besides its map, kept between calls (per
    // thread): fresh blocks this large would be mapped and faulted in page
    // by page each time.
    thread_local Workspace work;
    const std::size_t n = std::size_t(width) * std::size_t(height);
    smoothInto(grid, left, top, width, height, floor, work, map);
    const UnsetBuffer<float>& s = map.smoothed;
    map.left = left;
    map.top = top;
    map.width = width;
    map.height = height;
    map.peaks.clear();
    if (n == 0)
        return;

    // Pixels join, brightest first, the components of their neighbours:
    // a new top starts a component, a pixel touching several is the pass
    // where all but the highest end, each with its prominence. Union-find
    // runs over the components, far fewer than the pixels.
    // Until the last pass the owners hold the component each pixel joined
    // (-1: not yet), which spares a second map as large.
    UnsetBuffer<int>& label = map.owner;
    std::vector<int>& ways = work.ways; // each pixel's highest neighbour joined before it, in the order they join
    std::vector<Component>& components = work.components;
    std::vector<int>& parent = work.parent;
    ways.clear();
    components.clear();
    parent.clear();
    auto find = [&](int i) {
        int root = i;
        while (parent[std::size_t(root)] != root)
            root = parent[std::size_t(root)];
        while (parent[std::size_t(i)] != root) {
            const int next = parent[std::size_t(i)];
            parent[std::size_t(i)] = root;
            i = next;
        }
        return root;
    };
    brightestFirst(work);
    const UnsetBuffer<std::uint32_t>& order = work.order;
    if (order.empty())
        return;
    ways.reserve(order.size());
    for (const std::uint32_t pixel : order) {
        const int p = int(pixel);
        const int x = p % width;
        const int y = p / width;
        const double value = s[pixel];
        std::array<int, 8> roots{};
        int rootCount = 0;
        int way = -1;
        for (int j = std::max(0, y - 1); j <= std::min(height - 1, y + 1); ++j)
            for (int i = std::max(0, x - 1); i <= std::min(width - 1, x + 1); ++i) {
                const int q = j * width + i;
                const int joined = label[std::size_t(q)];
                if (joined < 0)
                    continue;
                if (way < 0 || s[std::size_t(q)] > s[std::size_t(way)])
                    way = q;
                const int root = find(joined);
                if (std::find(roots.begin(), roots.begin() + rootCount, root) == roots.begin() + rootCount)
                    roots[std::size_t(rootCount++)] = root;
            }
        ways.push_back(way);
        int survivor;
        if (rootCount == 0) {
            survivor = int(components.size());
            Component top;
            top.height = value;
            top.top = p;
            components.push_back(top);
            parent.push_back(survivor);
        } else {
            survivor = roots[0];
            for (int k = 1; k < rootCount; ++k)
                if (components[std::size_t(roots[std::size_t(k)])].height > components[std::size_t(survivor)].height)
                    survivor = roots[std::size_t(k)];
            for (int k = 0; k < rootCount; ++k) {
                const int root = roots[std::size_t(k)];
                if (root == survivor)
                    continue;
                Component& ended = components[std::size_t(root)];
                Component& high = components[std::size_t(survivor)];
                ended.prominence = ended.height - value;
                ended.mergedInto = survivor;
                // Two parts of one flat top meet at its own level.
                if (ended.height == high.height && value == high.height) {
                    high.sumX += ended.sumX;
                    high.sumY += ended.sumY;
                    high.topCount += ended.topCount;
                }
                parent[std::size_t(root)] = survivor;
            }
        }
        label[pixel] = survivor;
        Component& mine = components[std::size_t(survivor)];
        if (value == mine.height) {
            mine.sumX += x;
            mine.sumY += y;
            ++mine.topCount;
        }
    }
    // What never ran into a higher component rises above the lowest level
    // looked at.
    const double lowest = s[order.back()];
    for (Component& c : components)
        if (c.mergedInto < 0)
            c.prominence = c.height - lowest;

    // Every component that ended with enough prominence is a peak; the
    // pixels of the others belong to the peak they ran into.
    std::vector<int>& peakOf = work.peakOf;
    peakOf.assign(components.size(), -2);
    std::vector<std::pair<double, int>>& significant = work.significant;
    significant.clear();
    for (std::size_t i = 0; i < components.size(); ++i)
        if (components[i].prominence >= minProminence)
            significant.emplace_back(components[i].height, int(i));
    std::sort(significant.begin(), significant.end(), [&](const auto& a, const auto& b) {
        return a.first > b.first || (a.first == b.first && components[std::size_t(a.second)].top <
                                                                components[std::size_t(b.second)].top);
    });
    for (const auto& [peakHeight, id] : significant) {
        const Component& c = components[std::size_t(id)];
        peakOf[std::size_t(id)] = int(map.peaks.size());
        map.peaks.push_back({left + c.sumX / c.topCount, top + c.sumY / c.topCount, c.height, c.prominence,
                             int(grid.index(left + c.top % width, top + c.top / width))});
    }
    std::vector<int>& chain = work.chain;
    auto resolve = [&](int id) {
        chain.clear();
        while (id >= 0 && peakOf[std::size_t(id)] == -2) {
            chain.push_back(id);
            id = components[std::size_t(id)].mergedInto;
        }
        const int result = id < 0 ? -1 : peakOf[std::size_t(id)];
        for (const int c : chain)
            peakOf[std::size_t(c)] = result;
        return result;
    };
    // Each pixel belongs to the peak its steepest way up leads to; a top
    // that is no peak of its own belongs to the peak it ran into.
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::uint32_t pixel = order[k];
        const int way = ways[k];
        // The way up joined earlier: its owner is its peak already.
        map.owner[pixel] = way < 0 ? resolve(label[pixel]) : map.owner[std::size_t(way)];
    }
}

PeakMap FindPeaks(const IntensityGrid& grid, double minProminence, double floor)
{
    PeakMap map;
    FindPeaksIn(grid, minProminence, floor, 0, 0, grid.width, grid.height, map);
    return map;
}

double BackgroundFloor(const IntensityGrid& grid, double noise)
{
    // Some 20,000 pixels on a lattice over the grid tell its median well
    // enough.
    const int across = std::max(1, grid.width / 120), down = std::max(1, grid.height / 120);
    std::vector<double> some;
    some.reserve(std::size_t(grid.width / across + 1) * std::size_t(grid.height / down + 1));
    for (int y = 0; y < grid.height; y += down)
        for (int x = 0; x < grid.width; x += across)
            some.push_back(grid.at(x, y));
    return some.empty() ? 0 : median(some) + 0.5 * noise;
}

void FindPeaksNear(const IntensityGrid& grid, double minProminence, double floor, int x, int y, int reach,
                   PeakMap& map)
{
    const int left = std::max(0, x - reach), top = std::max(0, y - reach);
    const int right = std::min(grid.width - 1, x + reach), bottom = std::min(grid.height - 1, y + reach);
    FindPeaksIn(grid, minProminence, floor, left, top, std::max(0, right - left + 1), std::max(0, bottom - top + 1),
                map);
}

PeakMap FindPeaksNear(const IntensityGrid& grid, double minProminence, double floor, int x, int y, int reach)
{
    PeakMap map;
    FindPeaksNear(grid, minProminence, floor, x, y, reach, map);
    return map;
}

} // namespace logic
