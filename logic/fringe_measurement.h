#pragma once
// Fringes measured along a line of a picture: the profile, the decision in
// two dimensions that the line crosses fringes at all (fringes are long:
// the same light at least five bands' widths, two fringe periods and
// 20 px along them; spots, flat light and noise are not), then the fit;
// fringes finer than 2.5 px or fewer than two on the line are none. With no
// band given, the band is the width the fringes allow: a fifth of how far
// along them the light stays the same. Standard library only.

#include "logic/fringe_fit.h"

#include <optional>
#include <string>

namespace logic {

struct FringeMeasurement {
    Profile profile;
    std::optional<FringeFit> fit; // only where the line crosses fringes
    std::string reason;           // why there is no fit
};

// `line.band` <= 0 asks for the band the fringes allow.
FringeMeasurement MeasureFringes(const IntensityGrid& grid, ProfileLine line, const Calibration& calibration,
                                 std::optional<FringeModel> model = std::nullopt);

} // namespace logic
