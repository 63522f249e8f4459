#include "controls/scrolling_area.h"

#include <QEvent>

#include <algorithm>

namespace platform {

ScrollingArea::ScrollingArea(QWidget* parent) : QScrollArea(parent)
{
    // The content keeps the size the layout rule gives it.
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    viewport()->installEventFilter(this);
}

void ScrollingArea::SetHorzRange(int range)
{
    horzRange_ = std::max(0, range);
    LayOutContent();
}

void ScrollingArea::SetVertRange(int range)
{
    vertRange_ = std::max(0, range);
    LayOutContent();
}

void ScrollingArea::LayOutContent()
{
    QWidget* content = widget();
    if (content == nullptr)
        return;
    const QSize client = viewport()->size();
    content->resize(std::max(horzRange_, client.width()), std::max(client.height(), vertRange_));
}

void ScrollingArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    LayOutContent();
}

// The viewport shrinks when a scroll bar appears: the content follows.
bool ScrollingArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport() && event->type() == QEvent::Resize)
        LayOutContent();
    return QScrollArea::eventFilter(watched, event);
}

} // namespace platform
