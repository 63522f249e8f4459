#pragma once
// Spots too faint to stand out of a photo's peak map pixel by pixel, found
// by a matched filter at the spot scale: the light under a Gaussian of
// kFaintFilterSigma pixels less the mean of the box around it (a sloping
// background cancels), compared with the same statistic's spread over the
// photo's background, measured on the photo itself (speckle and fixed
// pattern included). A top of that statistic kFaintThreshold spreads above
// its median is a candidate: on Gaussian noise about one in a thousand
// megapixels, before the spot fit's own significance test. Standard
// library only.

#include "logic/intensity_grid.h"

#include <utility>
#include <vector>

namespace logic {

inline constexpr double kFaintFilterSigma = 1.5;
inline constexpr int kFaintBoxReach = 10; // the box is 2 * reach + 1 pixels a side
inline constexpr double kFaintThreshold = 6;

// The statistic's median and spread over the photo's background, from
// some 20,000 pixels on a lattice over it, on up to `threads` threads
// (the same levels on any number).
struct FaintLevels {
    double median = 0;
    double spread = 0;
};
FaintLevels MeasureFaintLevels(const IntensityGrid& grid, unsigned threads = 1);

// The candidates among the pixels left..right, top..bottom (inclusive):
// the statistic's local maxima at or above the threshold.
void FindFaintPeaks(const IntensityGrid& grid, const FaintLevels& levels, int left, int top, int right, int bottom,
                    std::vector<std::pair<int, int>>& candidates);

} // namespace logic
