#pragma once
// The designed outer frames of the three windows: left, top, width and
// height in screen pixels, border and caption included.

#include <QRect>

inline constexpr QRect kForm1Frame{181, 98, 435, 378};
inline constexpr QRect kForm2Frame{43, 28, 556, 404};
inline constexpr QRect kForm3Frame{186, 199, 481, 300};
