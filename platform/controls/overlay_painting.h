#pragma once
// How point marks, the probe box and the line between two marks are drawn
// over a picture: in whole logical pixels without antialiasing, so that
// they stay crisp and on their pixel under any display scale, and each in
// a light colour bordered by black, so that they show on any picture.
// The marked pixel itself and its eight neighbours are never covered.
// A pixel is given as its box on the control: one logical pixel at
// natural size, a square of several zoomed in; the marks keep their size.

#include <QColor>
#include <QPoint>
#include <QRect>

class QFont;
class QPainter;
class QString;

namespace platform::overlay {

// A mark: a light ring two pixels out, a black ring three pixels out, and
// four arms from four to eight pixels out.
inline constexpr int kMarkReach = 8;
inline const QColor kDark{0, 0, 0};
inline const QColor kFirstLight{255, 221, 0};
inline const QColor kSecondLight{0, 229, 255};
inline const QColor kProbeLight{255, 255, 255};

QRect MarkArea(const QRect& box);
void PaintMark(QPainter& painter, const QRect& box, const QColor& light);
// A point marked on another picture: its box without arms, and that
// picture's name beside it.
QRect HollowMarkArea(const QRect& box, const QString& name, const QFont& font);
void PaintHollowMark(QPainter& painter, const QRect& box, const QColor& light, const QString& name);
// The two rings of a mark without its arms.
void PaintBox(QPainter& painter, const QRect& box, const QColor& light);
// A line between the centres of two pixels' boxes, left out around each of
// them so that it does not cover their marks' rings.
void PaintJoin(QPainter& painter, const QRect& from, const QRect& to);
QRect JoinArea(const QRect& from, const QRect& to);

// A spot of a measured pattern at its sub-pixel centre (in the control's
// coordinates): a ring where it was used, a cross where it was left out.
inline const QColor kUsedLight{64, 255, 96};
inline const QColor kLeftOutLight{255, 64, 160};
inline const QColor kVectorLight{255, 160, 0};
inline constexpr int kSpotReach = 7;
QRect SpotArea(QPointF centre);
void PaintSpot(QPainter& painter, QPointF centre, bool used);
// A lattice vector: an arrow from one position on the control to another.
QRect VectorArea(QPointF from, QPointF to);
void PaintVector(QPainter& painter, QPointF from, QPointF to);

// The band a profile averages across: its line from one position on the
// control to another, dashed, and its two edges `halfWidth` control pixels
// either side, drawn thin so that the fringes under it stay visible.
inline const QColor kBandLight{255, 96, 255};
QRect BandArea(QPointF from, QPointF to, double halfWidth);
void PaintBand(QPainter& painter, QPointF from, QPointF to, double halfWidth);

} // namespace platform::overlay
