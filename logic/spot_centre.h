#pragma once
// The centre of a bright spot (a diffraction spot, a grating line's
// crossing) around a starting pixel, to a fraction of a pixel.
//
// The spot is fitted by least squares (Levenberg-Marquardt) as a round
// Gaussian over a smooth (cubic) surface: the surface takes up a sloping or
// uneven background, so that it does not pull the centre. The fit sees only a
// window of a few spot widths around the brightest point near the start,
// never more than kSpotSearchRadius pixels from it. Standard library only.
//
// Coordinates are those of the grid: pixel (i, j) has its centre at (i, j).

#include <optional>
#include <vector>

namespace logic {

// How far from the starting pixel the finder looks, in pixels: a caller
// hands it a grid of at most (2 * radius + 1) pixels a side around it.
inline constexpr int kSpotSearchRadius = 48;

// Intensities of a rectangle of pixels, row by row.
struct IntensityGrid {
    int width = 0;
    int height = 0;
    std::vector<double> values; // width * height

    double at(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
};

struct SpotCentre {
    double x = 0;     // centre, in grid coordinates
    double y = 0;
    double sigma = 0; // the spot's width (Gaussian sigma), pixels
    double amplitude = 0; // height over the background
};

// The centre of the spot around (startX, startY), or nothing where there is
// no spot: a flat or plain sloping area, or one whose brightest bump does
// not stand out of the noise.
std::optional<SpotCentre> FindSpotCentre(const IntensityGrid& grid, int startX, int startY);

} // namespace logic
