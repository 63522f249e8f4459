#include "controls/timage.h"

#include "picture/stored_levels.h"

#include "app/handler_guard.h"
#include "controls/overlay_painting.h"
#include "controls/zoomed_view.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace platform {

TImage::TImage(QWidget* parent) : QWidget(parent), zoomed_(new ZoomedView(this))
{
    setAttribute(Qt::WA_StaticContents);
    zoomed_->OnPyramidReady = [this] {
        if (zoom_ < 1)
            update();
    };
}

TImage::~TImage() = default;

void TImage::SetPicture(const QImage& picture)
{
    picture_ = picture;
    // Deep pictures are painted through an 8-bit copy over their own range;
    // others are their own copy (shared, not copied).
    shown_ = DisplayCopy(picture);
    if (shown_.isNull()) // no room for the copy after all: painted as stored
        shown_ = picture;
    zoom_ = 1;
    zoomed_->SetPicture(shown_);
    // A pattern measured on another picture no longer holds.
    pattern_ = {};
    band_.reset();
    update();
}

void TImage::SetZoom(double zoom)
{
    if (!(zoom > 0) || !std::isfinite(zoom) || zoom == zoom_)
        return;
    zoom_ = zoom;
    update();
}

QSize TImage::ZoomedSize() const
{
    if (zoom_ == 1)
        return picture_.size();
    // The logical pixels that PixelAt maps into the picture.
    return {ZoomedView::Extent(picture_.width(), zoom_, 1), ZoomedView::Extent(picture_.height(), zoom_, 1)};
}

void TImage::WaitForZoomCopies()
{
    zoomed_->WaitForPyramid();
}

qsizetype TImage::ZoomCopiesBytes() const
{
    return zoomed_->PyramidBytes();
}

QPoint TImage::PixelAt(const QPointF& position) const
{
    return QPoint(PixelIndex(position.x(), zoom_), PixelIndex(position.y(), zoom_));
}

QRect TImage::PixelBox(QPoint pixel) const
{
    if (zoom_ == 1)
        return QRect(pixel, QSize(1, 1));
    // The logical pixels whose position PixelAt maps to `pixel`.
    const auto edge = [this](int index) { return int(std::ceil(std::clamp(index * zoom_, -1e9, 1e9))); };
    const int left = edge(pixel.x()), top = edge(pixel.y());
    return QRect(left, top, std::max(1, edge(pixel.x() + 1) - left), std::max(1, edge(pixel.y() + 1) - top));
}

QPointF TImage::ControlPoint(QPointF picturePoint) const
{
    return (picturePoint + QPointF(0.5, 0.5)) * zoom_;
}

void TImage::SetPointPicking(bool on)
{
    pointPicking_ = on;
    setMouseTracking(on);
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    if (on)
        setCursor(Qt::CrossCursor);
    else
        unsetCursor();
}

QRect TImage::overlayArea() const
{
    QRect area;
    for (const Mark& mark : marks_)
        area |= mark.elsewhere.isEmpty() ? overlay::MarkArea(PixelBox(mark.pixel))
                                         : overlay::HollowMarkArea(PixelBox(mark.pixel), mark.elsewhere, font());
    if (joined_ && marks_.size() >= 2)
        area |= overlay::JoinArea(PixelBox(marks_[0].pixel), PixelBox(marks_[1].pixel));
    if (probe_ && probeShown_)
        area |= overlay::MarkArea(PixelBox(*probe_));
    return area | patternArea() | bandArea();
}

void TImage::SetMarks(const QList<Mark>& given, bool joined)
{
    // A mark further out than any picture can reach is never seen, and its
    // area would overflow the integer coordinates.
    constexpr int kFarthest = 1 << 24;
    QList<Mark> marks;
    for (const Mark& mark : given)
        if (mark.pixel.x() >= -kFarthest && mark.pixel.x() <= kFarthest && mark.pixel.y() >= -kFarthest &&
            mark.pixel.y() <= kFarthest)
            marks << mark;
    joined = joined && marks.size() == given.size();
    if (marks == marks_ && joined == joined_)
        return;
    const QRect before = overlayArea();
    marks_ = marks;
    joined_ = joined;
    update(before | overlayArea());
}

QRect TImage::patternArea() const
{
    QRect area;
    for (const PatternSpot& spot : pattern_.spots)
        area |= overlay::SpotArea(ControlPoint(spot.centre));
    for (const QPointF& vector : pattern_.vectors)
        area |= overlay::VectorArea(ControlPoint(pattern_.origin), ControlPoint(pattern_.origin + vector));
    return area;
}

QRect TImage::bandArea() const
{
    if (!band_)
        return {};
    return overlay::BandArea(ControlPoint(band_->from), ControlPoint(band_->to), 0.5 * band_->width * zoom_);
}

void TImage::SetProfileBand(const std::optional<ProfileBand>& band)
{
    if (band == band_)
        return;
    const QRect before = bandArea();
    band_ = band;
    update(before | bandArea());
}

void TImage::SetPattern(const PatternOverlay& pattern)
{
    if (pattern == pattern_)
        return;
    const QRect before = patternArea();
    pattern_ = pattern;
    update(before | patternArea());
}

void TImage::SetProbe(std::optional<QPoint> pixel, bool shown)
{
    if (pixel == probe_ && shown == probeShown_)
        return;
    if (probe_ && probeShown_)
        update(overlay::MarkArea(PixelBox(*probe_)));
    probe_ = pixel;
    probeShown_ = shown && pixel.has_value();
    if (probeShown_)
        update(overlay::MarkArea(PixelBox(*probe_)));
    CallHandler(OnProbeChanged);
}

// Qt 6.4 rounds a press's position in the receiving widget to whole
// logical pixels (under a display scale of 2, screen pixel 201 arrives at
// 101, not 100.5), while its position in the window keeps the fraction.
// An event made for this widget alone carries no such window position.
QPointF TImage::exactPosition(const QMouseEvent* event) const
{
    const QPointF inWindow = event->scenePosition() - QPointF(mapTo(window(), QPoint(0, 0)));
    const QPointF difference = inWindow - event->position();
    if (std::abs(difference.x()) > 1 || std::abs(difference.y()) > 1)
        return event->position();
    return inWindow;
}

void TImage::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (!picture_.isNull() && zoom_ == 1) {
        const QRect area = event->rect() & picture_.rect();
        if (!area.isEmpty())
            painter.drawImage(area, shown_, area);
    } else if (!picture_.isNull()) {
        zoomed_->Paint(painter, event->rect(), zoom_, devicePixelRatioF());
    }
    if (event->rect().intersects(overlayArea()))
        paintOverlay(painter);
}

void TImage::paintOverlay(QPainter& painter) const
{
    // The pattern under the points' marks, which are what a press changes.
    for (const PatternSpot& spot : pattern_.spots)
        overlay::PaintSpot(painter, ControlPoint(spot.centre), spot.used);
    for (const QPointF& vector : pattern_.vectors)
        overlay::PaintVector(painter, ControlPoint(pattern_.origin), ControlPoint(pattern_.origin + vector));
    if (band_)
        overlay::PaintBand(painter, ControlPoint(band_->from), ControlPoint(band_->to), 0.5 * band_->width * zoom_);
    if (joined_ && marks_.size() >= 2)
        overlay::PaintJoin(painter, PixelBox(marks_[0].pixel), PixelBox(marks_[1].pixel));
    for (const Mark& mark : marks_) {
        const QColor& light = mark.style == MarkStyle::First ? overlay::kFirstLight : overlay::kSecondLight;
        if (mark.elsewhere.isEmpty())
            overlay::PaintMark(painter, PixelBox(mark.pixel), light);
        else
            overlay::PaintHollowMark(painter, PixelBox(mark.pixel), light, mark.elsewhere);
    }
    if (probe_ && probeShown_)
        overlay::PaintBox(painter, PixelBox(*probe_), overlay::kProbeLight);
}

void TImage::mousePressEvent(QMouseEvent* event)
{
    reportPress(event);
}

// Qt delivers the second press of a double click as a double-click event.
void TImage::mouseDoubleClickEvent(QMouseEvent* event)
{
    reportPress(event);
}

void TImage::mouseMoveEvent(QMouseEvent* event)
{
    if (pointPicking_)
        SetProbe(PixelAt(exactPosition(event)), false);
    QWidget::mouseMoveEvent(event);
}

void TImage::leaveEvent(QEvent* event)
{
    if (pointPicking_ && probe_ && !probeShown_)
        SetProbe(std::nullopt, false);
    QWidget::leaveEvent(event);
}

void TImage::keyPressEvent(QKeyEvent* event)
{
    if (!pointPicking_) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    QPoint move;
    switch (event->key()) {
    case Qt::Key_Left: move = {-step, 0}; break;
    case Qt::Key_Right: move = {step, 0}; break;
    case Qt::Key_Up: move = {0, -step}; break;
    case Qt::Key_Down: move = {0, step}; break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        event->accept();
        if (picture_.isNull())
            return;
        // A picture just opened under a resting pointer has had no move
        // yet: the point is under the pointer, or else in the middle of
        // what is in view, so that a keyboard's first press counts.
        const QPoint pointer = mapFromGlobal(QCursor::pos());
        const QPoint at = probe_ ? *probe_
                          : QApplication::widgetAt(QCursor::pos()) == this
                              ? PixelAt(QPointF(pointer) + QPointF(0.5, 0.5))
                              : PixelAt(visibleRegion().boundingRect().center());
        const QRect bounds = picture_.rect();
        const QPoint pixel(std::clamp(at.x(), bounds.left(), bounds.right()), std::clamp(at.y(), bounds.top(), bounds.bottom()));
        if (!probe_)
            SetProbe(pixel, true);
        pressAt(pixel, Qt::NoButton, event->modifiers());
        return;
    }
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // Without a pointer over the picture the probe starts in the middle of
    // what is in view.
    const QPoint from = probe_.value_or(PixelAt(visibleRegion().boundingRect().center()));
    const QRect bounds = picture_.isNull() ? rect() : picture_.rect();
    const QPoint to = from + move;
    SetProbe(QPoint(std::clamp(to.x(), bounds.left(), bounds.right()), std::clamp(to.y(), bounds.top(), bounds.bottom())),
             true);
}

void TImage::reportPress(QMouseEvent* event)
{
    event->accept();
    if (openingClick_) {
        const bool continues = openingClick_->ContinuedBy(event);
        openingClick_ = continues ? std::optional(PressRecord::Of(event)) : std::nullopt;
        if (continues)
            return;
    }
    pressAt(PixelAt(exactPosition(event)), event->button(), event->modifiers());
}

void TImage::pressAt(QPoint pixel, Qt::MouseButton button, Qt::KeyboardModifiers shift)
{
    if (!OnMouseDown)
        return;
    CallHandler([&] { OnMouseDown(button, shift, pixel.x(), pixel.y()); });
}

} // namespace platform
