#include "overlay_painting.h"

#include <QPainter>
#include <QPainterPath>

#include <utility>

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

namespace {

// Pixel (i, j) covers [i, i + 1) x [j, j + 1) of the control.
QPointF onControl(QPointF centre)
{
    return centre + QPointF(0.5, 0.5);
}

constexpr double kArrowHead = 9;

} // namespace

QRect SpotArea(QPointF centre)
{
    const QPoint at = onControl(centre).toPoint();
    return QRect(at - QPoint(kSpotReach + 1, kSpotReach + 1), QSize(2 * kSpotReach + 3, 2 * kSpotReach + 3));
}

void PaintSpot(QPainter& painter, QPointF centre, bool used)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF at = onControl(centre);
    const QColor light = used ? kUsedLight : kLeftOutLight;
    for (const auto& [colour, width] : {std::pair{kDark, 3.0}, std::pair{light, 1.5}}) {
        painter.setPen(QPen(colour, width));
        painter.setBrush(Qt::NoBrush);
        if (used) {
            painter.drawEllipse(at, kSpotReach - 1.5, kSpotReach - 1.5);
        } else {
            const double r = kSpotReach - 1.5;
            painter.drawLine(at + QPointF(-r, -r), at + QPointF(r, r));
            painter.drawLine(at + QPointF(-r, r), at + QPointF(r, -r));
        }
    }
    painter.restore();
}

QRect VectorArea(QPointF from, QPointF to)
{
    const int reach = int(kArrowHead) + 3;
    return QRectF(onControl(from), onControl(to)).normalized().toAlignedRect().adjusted(-reach, -reach, reach, reach);
}

void PaintVector(QPainter& painter, QPointF from, QPointF to)
{
    const QPointF a = onControl(from), b = onControl(to);
    const QLineF shaft(a, b);
    if (shaft.length() < 1)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QLineF back = QLineF(b, a).unitVector();
    const QPointF along = (back.p2() - back.p1()) * kArrowHead;
    const QPointF across(-along.y() * 0.5, along.x() * 0.5);
    const QPolygonF head{b, b + along + across, b + along - across};
    for (const auto& [colour, width] : {std::pair{kDark, 4.0}, std::pair{kVectorLight, 2.0}}) {
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(colour);
        painter.drawLine(shaft);
        painter.drawPolygon(head);
    }
    painter.restore();
}

} // namespace platform::overlay
