#include "ui/window_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// `place` moved onto the screen as far as it fits.
QRect onScreen(QRect place, const QRect& screen)
{
    place.moveLeft(std::max(screen.left(), std::min(place.left(), screen.right() - place.width() + 1)));
    place.moveTop(std::max(screen.top(), std::min(place.top(), screen.bottom() - place.height() + 1)));
    return place;
}

// How far the nearest point to keep in sight lies outside `place`
// (negative: how deep inside it).
double clearance(const QRect& place, const QList<QPoint>& points)
{
    double nearest = std::numeric_limits<double>::max();
    for (const QPoint p : points) {
        const double dx = std::max({place.left() - p.x(), p.x() - place.right(), 0});
        const double dy = std::max({place.top() - p.y(), p.y() - place.bottom(), 0});
        double distance = std::hypot(dx, dy);
        if (distance == 0)
            distance = -std::min({p.x() - place.left(), place.right() - p.x(), p.y() - place.top(), place.bottom() - p.y()});
        nearest = std::min(nearest, distance);
    }
    return nearest;
}

} // namespace

QPoint PlaceBeside(const QRect& over, const QSize& size, const QRect& screen, const QList<QPoint>& keepInSight)
{
    const int middle = over.center().y() - size.height() / 2;
    // Beside it, right then left, where the whole window fits, a little
    // apart so that the two frames read as two.
    constexpr int kGap = 8;
    for (const int left : {over.right() + 1 + kGap, over.left() - kGap - size.width()}) {
        const QRect beside(QPoint(left, middle), size);
        const QRect shifted = onScreen(beside, screen);
        if (shifted.left() == beside.left() && !shifted.intersects(over))
            return shifted.topLeft();
    }
    // Else over it: of its corners and edges' middles, the place farthest
    // from the points (the first, the right edge, when none is given).
    const QList<QPoint> corners{
        {over.right() - size.width() + 1, middle},
        {over.left(), middle},
        {over.right() - size.width() + 1, over.top()},
        {over.left(), over.top()},
        {over.right() - size.width() + 1, over.bottom() - size.height() + 1},
        {over.left(), over.bottom() - size.height() + 1},
        {over.center().x() - size.width() / 2, over.top()},
        {over.center().x() - size.width() / 2, over.bottom() - size.height() + 1},
    };
    QRect best = onScreen(QRect(corners.first(), size), screen);
    double bestClearance = clearance(best, keepInSight);
    for (const QPoint corner : corners) {
        const QRect place = onScreen(QRect(corner, size), screen);
        const double c = clearance(place, keepInSight);
        if (c > bestClearance) {
            best = place;
            bestClearance = c;
        }
    }
    return best.topLeft();
}
