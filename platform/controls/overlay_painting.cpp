/*
 * Paints marks, probe boxes, joins, spots, lattice vectors and profile bands over a picture, each
 * paint function paired with an area function that gives the control rectangle the painting may
 * touch, for repainting. Marks, boxes and their arms are filled one-pixel rectangles, and joins
 * and bands are drawn without antialiasing, so they fall on whole pixels; spots and vectors are
 * antialiased. Each shape is a light line on or beside a black one.
 */
#include "controls/overlay_painting.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <utility>

namespace platform::overlay {

namespace {

// The one-pixel outline of the rectangle `distance` pixels out from `box`.
void paintRing(QPainter& painter, const QRect& box, int distance, const QColor& colour)
{
    // A 5 × 5 box at (10, 10) and distance 2 give a 9 × 9 ring from (8, 8) to (16, 16).
    const QRect ring = box.adjusted(-distance, -distance, distance, distance);
    painter.fillRect(QRect(ring.topLeft(), QSize(ring.width(), 1)), colour);
    painter.fillRect(QRect(ring.bottomLeft(), QSize(ring.width(), 1)), colour);
    // The side columns leave out the corner pixels the top and bottom rows already filled.
    painter.fillRect(QRect(ring.topLeft() + QPoint(0, 1), QSize(1, ring.height() - 2)), colour);
    painter.fillRect(QRect(ring.topRight() + QPoint(0, 1), QSize(1, ring.height() - 2)), colour);
}

// The box's middle pixel (its top-left one of the middle four).
QPoint middleOf(const QRect& box)
{
    // A width of 5 gives left + 2, the middle; a width of 4 gives left + 1.
    return {box.left() + (box.width() - 1) / 2, box.top() + (box.height() - 1) / 2};
}

// Arms begin just beyond the black ring, which lies three pixels out.
constexpr int kArmStart = 4;

} // namespace

QRect MarkArea(const QRect& box)
{
    // The arms reach kMarkReach pixels out on every side, which bounds all of a mark.
    return box.adjusted(-kMarkReach, -kMarkReach, kMarkReach, kMarkReach);
}

void PaintBox(QPainter& painter, const QRect& box, const QColor& light)
{
    paintRing(painter, box, 2, light);
    paintRing(painter, box, 3, kDark);
}

void PaintMark(QPainter& painter, const QRect& box, const QColor& light)
{
    PaintBox(painter, box, light);
    // 8 − 4 + 1 = 5 pixels, covering offsets four to eight.
    const int length = kMarkReach - kArmStart + 1;
    const QPoint middle = middleOf(box);
    const int x = middle.x();
    const int y = middle.y();
    // Each arm: a light line between two black ones, from four to eight
    // pixels beyond the box.
    const int left = box.left() - kMarkReach, right = box.right() + kArmStart;
    const int top = box.top() - kMarkReach, bottom = box.bottom() + kArmStart;
    for (const int from : {left, right}) {
        painter.fillRect(QRect(from, y - 1, length, 3), kDark);
        painter.fillRect(QRect(from, y, length, 1), light);
    }
    for (const int from : {top, bottom}) {
        painter.fillRect(QRect(x - 1, from, 3, length), kDark);
        painter.fillRect(QRect(x, from, 1, length), light);
    }
}

namespace {

QRect nameRect(const QRect& box, const QString& name, const QFont& font)
{
    const QFontMetrics metrics(font);
    const QRect text = metrics.boundingRect(name);
    // The name sits two pixels past where the arms would start, centred on the box's middle row,
    // with two pixels of padding each side of the text.
    return QRect(QPoint(box.right() + kArmStart + 2, middleOf(box).y() - metrics.height() / 2),
                 QSize(text.width() + 4, metrics.height()));
}

} // namespace

QRect HollowMarkArea(const QRect& box, const QString& name, const QFont& font)
{
    return MarkArea(box) | nameRect(box, name, font).adjusted(-2, -2, 2, 2);
}

void PaintHollowMark(QPainter& painter, const QRect& box, const QColor& light, const QString& name)
{
    PaintBox(painter, box, light);
    // The painter's font is used here, so the caller must give HollowMarkArea the same font for
    // its area to cover the name.
    const QRect text = nameRect(box, name, painter.font());
    painter.fillRect(text, kDark);
    painter.setPen(light);
    painter.drawText(text, Qt::AlignCenter, name);
}

QRect JoinArea(const QRect& from, const QRect& to)
{
    // The rectangle between the two middles, grown to hold the three-pixel pen drawn through pixel
    // centres.
    return QRect(middleOf(from), middleOf(to)).normalized().adjusted(-2, -2, 3, 3);
}

void PaintJoin(QPainter& painter, const QRect& from, const QRect& to)
{
    painter.save();
    QPainterPath ends;
    for (const QRect& end : {from, to})
        ends.addRect(end.adjusted(-4, -4, 4, 4));
    QPainterPath area;
    area.addRect(JoinArea(from, to));
    // Intersected with any clip already set, so the caller's clip still holds.
    painter.setClipPath(area.subtracted(ends), Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Half a pixel moves the line onto pixel centres, so the unantialiased pens cover whole
    // pixels.
    const QPointF a = QPointF(middleOf(from)) + QPointF(0.5, 0.5);
    const QPointF b = QPointF(middleOf(to)) + QPointF(0.5, 0.5);
    painter.setPen(QPen(kDark, 3, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(a, b);
    painter.setPen(QPen(kProbeLight, 1, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(a, b);
    painter.restore();
}

namespace {

constexpr double kArrowHead = 9;

} // namespace

QRect SpotArea(QPointF centre)
{
    const QPoint at = centre.toPoint();
    // A square of 2 × 7 + 3 = 17 pixels from the rounded centre less eight.
    return QRect(at - QPoint(kSpotReach + 1, kSpotReach + 1), QSize(2 * kSpotReach + 3, 2 * kSpotReach + 3));
}

void PaintSpot(QPainter& painter, QPointF centre, bool used)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF at = centre;
    const QColor light = used ? kUsedLight : kLeftOutLight;
    for (const auto& [colour, width] : {std::pair{kDark, 3.0}, std::pair{light, 1.5}}) {
        painter.setPen(QPen(colour, width));
        painter.setBrush(Qt::NoBrush);
        if (used) {
            // The radius of 5.5 plus half the 3-pixel black pen reaches seven pixels out.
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
    // The head's nine pixels plus room for the pen.
    const int reach = int(kArrowHead) + 3;
    return QRectF(from, to).normalized().toAlignedRect().adjusted(-reach, -reach, reach, reach);
}

void PaintVector(QPainter& painter, QPointF from, QPointF to)
{
    const QPointF a = from, b = to;
    const QLineF shaft(a, b);
    // A shaft under one pixel is not drawn; it also has no direction for the head.
    if (shaft.length() < 1)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QLineF back = QLineF(b, a).unitVector();
    // along runs nine pixels back from the tip along the shaft, and across is half that at right
    // angles, so the head is nine long and nine wide.
    const QPointF along = (back.p2() - back.p1()) * kArrowHead;
    const QPointF across(-along.y() * 0.5, along.x() * 0.5);
    const QPolygonF head{b, b + along + across, b + along - across};
    for (const auto& [colour, width] : {std::pair{kDark, 4.0}, std::pair{kVectorLight, 2.0}}) {
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The brush fills the head in the same colour as its outline.
        painter.setBrush(colour);
        painter.drawLine(shaft);
        painter.drawPolygon(head);
    }
    painter.restore();
}

QRect BandArea(QPointF from, QPointF to, double halfWidth)
{
    const int reach = int(std::ceil(halfWidth)) + 3;
    return QRectF(from, to).normalized().toAlignedRect().adjusted(-reach, -reach, reach, reach);
}

void PaintBand(QPainter& painter, QPointF from, QPointF to, double halfWidth)
{
    const QLineF line(from, to);
    if (line.length() < 1)
        return;
    // A unit vector at right angles to the line, scaled to halfWidth, shifts the line onto each
    // edge.
    const QLineF normal = line.normalVector().unitVector();
    const QPointF across = (normal.p2() - normal.p1()) * halfWidth;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const auto& [colour, width] : {std::pair{kDark, 3.0}, std::pair{kBandLight, 1.0}}) {
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(line.translated(across));
        painter.drawLine(line.translated(-across));
    }
    // The middle line is black with a dashed light line over it, unlike the solid edges.
    painter.setPen(QPen(kDark, 3, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(line);
    painter.setPen(QPen(kBandLight, 1, Qt::DashLine, Qt::FlatCap));
    painter.drawLine(line);
    painter.restore();
}

} // namespace platform::overlay
