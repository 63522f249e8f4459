#include "overlay_painting.h"

#include <QPainter>
#include <QPainterPath>

namespace platform::overlay {

namespace {

// The one-pixel outline of the square `distance` pixels out from `pixel`.
void paintRing(QPainter& painter, QPoint pixel, int distance, const QColor& colour)
{
    const int side = 2 * distance + 1;
    const QPoint topLeft = pixel - QPoint(distance, distance);
    painter.fillRect(QRect(topLeft, QSize(side, 1)), colour);
    painter.fillRect(QRect(topLeft + QPoint(0, side - 1), QSize(side, 1)), colour);
    painter.fillRect(QRect(topLeft + QPoint(0, 1), QSize(1, side - 2)), colour);
    painter.fillRect(QRect(topLeft + QPoint(side - 1, 1), QSize(1, side - 2)), colour);
}

constexpr int kArmStart = 4;

} // namespace

QRect MarkArea(QPoint pixel)
{
    return QRect(pixel - QPoint(kMarkReach, kMarkReach), QSize(2 * kMarkReach + 1, 2 * kMarkReach + 1));
}

void PaintBox(QPainter& painter, QPoint pixel, const QColor& light)
{
    paintRing(painter, pixel, 2, light);
    paintRing(painter, pixel, 3, kDark);
}

void PaintMark(QPainter& painter, QPoint pixel, const QColor& light)
{
    PaintBox(painter, pixel, light);
    const int length = kMarkReach - kArmStart + 1;
    const int x = pixel.x();
    const int y = pixel.y();
    // Each arm: a light line between two black ones.
    for (const int sign : {-1, 1}) {
        const int near = sign > 0 ? kArmStart : -kMarkReach;
        painter.fillRect(QRect(x + near, y - 1, length, 3), kDark);
        painter.fillRect(QRect(x + near, y, length, 1), light);
        painter.fillRect(QRect(x - 1, y + near, 3, length), kDark);
        painter.fillRect(QRect(x, y + near, 1, length), light);
    }
}

QRect JoinArea(QPoint from, QPoint to)
{
    return QRect(from, to).normalized().adjusted(-2, -2, 3, 3);
}

void PaintJoin(QPainter& painter, QPoint from, QPoint to)
{
    painter.save();
    QPainterPath ends;
    for (const QPoint end : {from, to})
        ends.addRect(QRect(end - QPoint(4, 4), QSize(9, 9)));
    QPainterPath area;
    area.addRect(JoinArea(from, to));
    painter.setClipPath(area.subtracted(ends), Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QPointF a = QPointF(from) + QPointF(0.5, 0.5);
    const QPointF b = QPointF(to) + QPointF(0.5, 0.5);
    painter.setPen(QPen(kDark, 3, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(a, b);
    painter.setPen(QPen(kProbeLight, 1, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(a, b);
    painter.restore();
}

} // namespace platform::overlay
