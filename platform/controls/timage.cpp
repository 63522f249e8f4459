#include "timage.h"

#include "handler_guard.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace platform {

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StaticContents);
}

void TImage::SetPicture(const QImage& picture)
{
    picture_ = picture;
    update();
}

QPoint TImage::PixelAt(const QPointF& position)
{
    return QPoint(static_cast<int>(std::floor(position.x())), static_cast<int>(std::floor(position.y())));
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
    if (picture_.isNull())
        return;
    const QRect area = event->rect() & picture_.rect();
    if (area.isEmpty())
        return;
    QPainter painter(this);
    painter.drawImage(area, picture_, area);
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

void TImage::reportPress(QMouseEvent* event)
{
    event->accept();
    if (!OnMouseDown)
        return;
    const QPoint pixel = PixelAt(exactPosition(event));
    const Qt::MouseButton button = event->button();
    const Qt::KeyboardModifiers shift = event->modifiers();
    CallHandler([&] { OnMouseDown(button, shift, pixel.x(), pixel.y()); });
}

} // namespace platform
