#pragma once
// The centre of a bright spot (a diffraction order, a grating line's
// crossing) near a starting pixel, to a fraction of a pixel, with its
// standard uncertainty: the one spot fit behind snapping to a spot and the
// whole-pattern measurement.
//
// The spot taken is the one whose top lies nearest the start, within
// kSpotSearchRadius pixels; it is fitted as an elliptical Gaussian over a
// cubic background on a window sized to the spot, flat top included.
// Saturated pixels are left out of the fit; a neighbouring spot inside the
// window is fitted with it, a far brighter saturated one (a zero order) is
// kept out. Standard library only; coordinates are the grid's.

#include "logic/intensity_grid.h"
#include "logic/spot_peaks.h"

#include <optional>
#include <string_view>

namespace logic {

// How far from the start the spot's centre may lie, in pixels.
inline constexpr int kSpotSearchRadius = 48;
// How far around the start a caller hands the finder pixels: the search
// radius and room for the window of a large spot.
inline constexpr int kSpotGridRadius = 120;

enum class SpotRefusal {
    None,
    NoPeak,     // nothing stands out within the search radius
    TooFaint,   // the bump does not stand out of the noise
    TooSmall,   // narrower than a pixel: a lone bright pixel, not a spot
    TooLarge,   // wider than the finder can hold
    NotSettled, // the fit did not converge to a spot
};

// The short text the loupe shows for a refusal.
std::string_view RefusalText(SpotRefusal refusal);

struct SpotCentre {
    double x = 0, y = 0;   // centre, in grid coordinates
    double uX = 0, uY = 0; // standard uncertainties of x and y
    double sigmaMajor = 0; // the spot's Gaussian widths along its axes
    double sigmaMinor = 0;
    double amplitude = 0;  // height over the background
    double uAmplitude = 0;
    double background = 0;
    int saturatedPixels = 0; // saturated pixels of the spot, left out of the fit
    int neighbours = 0;      // spots fitted with it
};

struct SpotSearch {
    std::optional<SpotCentre> spot;
    SpotRefusal refusal = SpotRefusal::None;
};

// The spot nearest (startX, startY), or why there is none.
SpotSearch FitSpot(const IntensityGrid& grid, int startX, int startY);

// The height over its background a spot needs, in noise deviations, when
// nothing else tells it from noise.
inline constexpr double kSpotContrast = 5;

// Fits one peak of a grid whose peaks are found already (the
// whole-pattern measurement finds them once for every spot). A peak a
// matched filter has found significant may be fitted down to a lower
// `contrast`; the fit's own significance still decides.
SpotSearch FitPeak(const IntensityGrid& grid, const PeakMap& map, int peak, double noise,
                   double contrast = kSpotContrast);

// The prominence a peak needs, in noise deviations.
inline constexpr double kPeakProminence = 2.5;

} // namespace logic
