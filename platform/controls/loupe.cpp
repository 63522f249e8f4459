#include "loupe.h"

#include "overlay_painting.h"

#include <QPainter>

#include <algorithm>

namespace platform {

namespace {

constexpr int kMargin = 4;
constexpr int kSide = (2 * Loupe::kReach + 1) * Loupe::kZoom;

} // namespace

Loupe::Loupe(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    const int lineHeight = fontMetrics().height();
    resize(kSide + 2 * kMargin, kSide + 3 * kMargin + kLines * lineHeight);
}

QRect Loupe::CellRect(QPoint offset)
{
    return QRect(kMargin + (offset.x() + kReach) * kZoom, kMargin + (offset.y() + kReach) * kZoom, kZoom, kZoom);
}

void Loupe::SetView(const QImage& picture, QPoint centre)
{
    if (centre == centre_ && picture.cacheKey() == picture_.cacheKey())
        return;
    picture_ = picture;
    centre_ = centre;
    update(QRect(kMargin, kMargin, kSide, kSide));
}

void Loupe::SetLines(const QStringList& lines)
{
    if (lines == lines_)
        return;
    lines_ = lines;
    // Wide and tall enough for every line, whole.
    int textWidth = 0;
    for (const QString& line : lines_)
        textWidth = std::max(textWidth, fontMetrics().horizontalAdvance(line));
    const QSize wanted(std::max(kSide, textWidth) + 2 * kMargin,
                       kSide + 3 * kMargin + std::max(kLines, int(lines_.size())) * fontMetrics().height());
    if (wanted != size())
        resize(wanted);
    update();
}

void Loupe::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().windowText().color());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // Pixels outside the picture show as the window's background.
    for (int dy = -kReach; dy <= kReach; ++dy)
        for (int dx = -kReach; dx <= kReach; ++dx) {
            const QPoint pixel = centre_ + QPoint(dx, dy);
            if (picture_.valid(pixel))
                painter.fillRect(CellRect({dx, dy}), QColor::fromRgb(picture_.pixel(pixel)));
        }
    // The centre pixel outlined, light inside black.
    const QRect centre = CellRect({0, 0});
    painter.setPen(overlay::kDark);
    painter.drawRect(centre.adjusted(-2, -2, 1, 1));
    painter.setPen(overlay::kProbeLight);
    painter.drawRect(centre.adjusted(-1, -1, 0, 0));

    painter.setPen(palette().windowText().color());
    const int lineHeight = fontMetrics().height();
    QRect line(kMargin, kSide + 2 * kMargin, width() - 2 * kMargin, lineHeight);
    for (const QString& text : lines_) {
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, text);
        line.translate(0, lineHeight);
    }
}

} // namespace platform
