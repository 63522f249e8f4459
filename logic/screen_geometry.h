#pragma once
// The set-up's geometry: the grating at the origin, the beam along z, a
// plane screen crossing the beam at distance L (pixels of the screen seen
// square-on, where the beam meets it) with its normal turned from the
// beam by two angles, first about the screen's vertical axis, then about
// its horizontal one. Positions on the screen are taken from where the
// beam meets it, along the screen's own axes. Standard library only.

namespace logic {

struct ScreenTilt {
    double aboutVertical = 0, aboutHorizontal = 0; // radians
};

struct ScreenOffset {
    double u = 0, v = 0; // pixels along the screen's horizontal and vertical axes
    bool ok = true;      // false: the direction never meets the screen
};

struct DirectionCosines {
    double x = 0, y = 0; // of the ray from the grating
};

// Where a ray from the grating with direction cosines `d` meets the screen.
ScreenOffset ScreenPosition(DirectionCosines d, double screenDistance, ScreenTilt tilt);
// The direction of the ray from the grating to a point of the screen.
DirectionCosines DirectionOf(double u, double v, double screenDistance, ScreenTilt tilt);

} // namespace logic
