#pragma once
// The bright peaks of an intensity grid, each with the pixels that drain
// to it (its basin), found by their prominence: a peak counts when it rises
// far enough above the lowest pass that leads to a higher one. That holds
// at every spot size, and the flat top of a saturated spot is one peak.
// Also the grid's pixel noise. Standard library only.

#include "logic/intensity_grid.h"
#include "logic/unset_buffer.h"

#include <vector>

namespace logic {

struct Peak {
    double x = 0;          // the centroid of the peak's top (one pixel, or a plateau)
    double y = 0;
    double height = 0;     // smoothed intensity at the top
    double prominence = 0; // height above the pass to a higher peak (or the grid's lowest level)
    int top = 0;           // index of one pixel of the top
};

// Peaks and basins over a rectangle of a grid (all of it, or the part
// near a start); coordinates are the grid's.
struct PeakMap {
    int left = 0, top = 0, width = 0, height = 0; // the rectangle looked at
    UnsetBuffer<float> smoothed;  // the rectangle smoothed by a 1-2-1 kernel each way
    std::vector<Peak> peaks;      // highest first
    UnsetBuffer<int> owner;       // each pixel's peak (index into peaks), -1 for none

    bool covers(int x, int y) const { return x >= left && y >= top && x < left + width && y < top + height; }
    std::size_t index(int x, int y) const { return std::size_t(y - top) * std::size_t(width) + std::size_t(x - left); }
    // The peak pixel (x, y) belongs to; -1 for none or outside the rectangle.
    int ownerAt(int x, int y) const { return covers(x, y) ? owner[index(x, y)] : -1; }
};

// The standard deviation of the pixel noise, from second differences (a
// sloping or curved background cancels out of them), trimmed of the largest
// ones (a spot's flanks), never below what rounding to levelStep leaves,
// nor below the background's texture a few pixels across (speckle).
double NoiseLevel(const IntensityGrid& grid);

// Peaks of at least `minProminence` on the smoothed grid, among the pixels
// at or above `floor` (pixels below it belong to no peak: a floor a little
// above the background leaves most of it out, which is what costs time).
PeakMap FindPeaks(const IntensityGrid& grid, double minProminence, double floor = -1e300);

// The same over the pixels within `reach` of (x, y) only: the map covers
// that rectangle.
PeakMap FindPeaksNear(const IntensityGrid& grid, double minProminence, double floor, int x, int y, int reach);
// Into a map kept from an earlier search, whose room it reuses.
void FindPeaksNear(const IntensityGrid& grid, double minProminence, double floor, int x, int y, int reach,
                   PeakMap& map);

// A level a little above most of the grid's background: its median plus
// half the noise.
double BackgroundFloor(const IntensityGrid& grid, double noise);

} // namespace logic
