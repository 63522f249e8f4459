/*
 * Keeps timed spacing points in a deque trimmed to the last kShown and paints them scaled to the
 * widget. A shaded band runs from spacing minus to spacing plus uncertainty, with the spacing
 * drawn as a line over it and the band's highest and lowest values as labels. Each Add or Clear
 * asks for a repaint.
 */
#include "ui/live_trend.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

LiveTrend::LiveTrend(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(80);
    setAccessibleName(QStringLiteral("Spacing over the last five minutes"));
}

void LiveTrend::Add(std::chrono::steady_clock::time_point when, double spacing, double uncertainty)
{
    points_.push_back({when, spacing, uncertainty});
    // No more than the minutes shown are kept.
    while (!points_.empty() && when - points_.front().when > kShown)
        points_.pop_front();
    update();
}

void LiveTrend::Clear()
{
    points_.clear();
    update();
}

void LiveTrend::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // With fewer than two points only the background and the frame are drawn.
    if (points_.size() < 2)
        return;
    double low = points_.front().spacing, high = low;
    for (const Point& p : points_) {
        low = std::min(low, p.spacing - p.uncertainty);
        high = std::max(high, p.spacing + p.uncertainty);
    }
    // Points that are all equal with zero uncertainty would make high - low zero, and the y
    // mapping below divides by it.
    if (high - low < 1e-12)
        high = low + 1e-12;
    const auto newest = points_.back().when;
    const double span = std::chrono::duration<double>(kShown).count();
    const auto x = [&](const Point& p) {
        // The newest point sits at width-1 and one kShown older at 1. At width 401, a point 150 s
        // old lands at 400 - 399 * 150 / 300 = 200.5.
        return width() - 1 - (width() - 2) * std::chrono::duration<double>(newest - p.when).count() / span;
    };
    // high maps to 2 and low to height-3; at height 80, low lands at 2 + 75 = 77.
    const auto y = [&](double v) { return 2 + (height() - 5) * (high - v) / (high - low); };
    QPainterPath band, line;
    band.moveTo(x(points_.front()), y(points_.front().spacing + points_.front().uncertainty));
    for (const Point& p : points_)
        band.lineTo(x(p), y(p.spacing + p.uncertainty));
    // The band's lower edge runs back from newest to oldest, so the outline closes as one polygon.
    for (auto p = points_.rbegin(); p != points_.rend(); ++p)
        band.lineTo(x(*p), y(p->spacing - p->uncertainty));
    band.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor shade = palette().color(QPalette::Highlight);
    shade.setAlpha(60);
    painter.fillPath(band, shade);
    line.moveTo(x(points_.front()), y(points_.front().spacing));
    for (const Point& p : points_)
        line.lineTo(x(p), y(p.spacing));
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
    painter.drawPath(line);
    painter.setPen(palette().color(QPalette::Text));
    // The labels give the band's top and bottom, not the spacing's own extremes.
    painter.drawText(rect().adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop, QString::number(high, 'f', 5));
    painter.drawText(rect().adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignBottom, QString::number(low, 'f', 5));
}
