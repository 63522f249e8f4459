#pragma once
// Where a result window opens so that it hides nothing the user needs:
// beside the window it reports on where the screen has room, else over the
// part of that window farthest from the points to keep in sight.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// The top-left corner for a window of frame size `size` opened for the
// window whose frame is `over`, on a screen whose free area is `screen`,
// with `keepInSight` (screen positions) left uncovered as far as it can.
QPoint PlaceBeside(const QRect& over, const QSize& size, const QRect& screen, const QList<QPoint>& keepInSight);
