#pragma once
// One mouse press as the window system reported it, to tell whether a later
// press continues the same double or triple click: the same button, within
// the platform's double-click interval after it and its distance from it.
// A window that opens under a click can thus leave the rest of that click
// to the control that was clicked.

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

namespace platform {

struct PressRecord {
    quint64 timestamp = 0; // milliseconds, the window system's clock
    QPointF globalPosition;
    Qt::MouseButton button = Qt::NoButton;

    static PressRecord Of(const QMouseEvent* press)
    {
        return {press->timestamp(), press->globalPosition(), press->button()};
    }

    bool ContinuedBy(const QMouseEvent* press) const
    {
        const QStyleHints* hints = QGuiApplication::styleHints();
        const QPointF moved = press->globalPosition() - globalPosition;
        return press->button() == button && press->timestamp() >= timestamp &&
               press->timestamp() - timestamp <= quint64(hints->mouseDoubleClickInterval()) &&
               qMax(qAbs(moved.x()), qAbs(moved.y())) <= hints->mouseDoubleClickDistance();
    }
};

} // namespace platform
