#pragma once
// A line for a profile where the user gave none: through the brightest
// region of the picture (the pattern's centre, where the fringes are
// strongest) at the middle of its fringe's lit length, along the fringes' normal (the direction the light changes
// most, from the gradients around that region), from edge to edge of the
// picture; the angle refined to where the light either side of the line
// is the same, since neighbours' differences see fine fringes turned
// towards the nearer axis. Standard library only.

#include "logic/fringe_profile.h"

#include <optional>

namespace logic {

struct FoundFringeLine {
    ProfileLine line;            // band 0: the band the fringes allow
    double centreX = 0, centreY = 0; // the line's point on the brightest fringe
    double angleDeg = 0;         // the line against the rows
    double coherence = 0;        // 1: the light changes along one direction only; 0: any
};

// Nothing on a flat picture or one too small for a line.
std::optional<FoundFringeLine> FindFringeLine(const IntensityGrid& grid);

} // namespace logic
