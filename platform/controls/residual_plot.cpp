/*
 * Draws points as dots in a frame scaled to their span, with grid lines and labels at values
 * RoundTicks chooses as round steps. SetPoints only stores the points and axis names and asks for
 * a repaint; paintEvent works out the ranges, the margins for the labels and the mapping to the
 * widget each time.
 */
#include "controls/residual_plot.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace platform {

QList<double> RoundTicks(double low, double high, int wanted)
{
    QList<double> ticks;
    // A range that is empty, reversed or not finite, or no wanted count, gives the single tick
    // low.
    if (!(high > low) || !std::isfinite(low) || !std::isfinite(high) || wanted < 1)
        return {low};
    // From 0 to 7 with 4 wanted: raw is 1.75, power 1, and the first factor reaching it is 2, so
    // the ticks are 0, 2, 4, 6.
    const double raw = (high - low) / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= raw) {
            step = factor * power;
            break;
        }
    // The small allowance lets high itself be a tick despite rounding; at most 100 ticks are made.
    for (double t = std::ceil(low / step) * step; t <= high + step * 1e-9 && ticks.size() < 100; t += step)
        ticks << (std::fabs(t) < step * 1e-9 ? 0.0 : t);
    return ticks;
}

ResidualPlot::ResidualPlot(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(240, 120);
}

void ResidualPlot::SetPoints(const QList<QPointF>& points, const QString& xAxis, const QString& yAxis)
{
    points_ = points;
    xAxis_ = xAxis;
    yAxis_ = yAxis;
    update();
}

void ResidualPlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QColor ink = palette().color(QPalette::Text);
    const QFontMetrics metrics(font());
    const int lineHeight = metrics.height();

    // The ranges: x over the points' span, y from 0 (or below) up.
    double x0 = -1, x1 = 1, y0 = 0, y1 = 1;
    if (!points_.isEmpty()) {
        x0 = x1 = points_.first().x();
        // y0 stays 0, so the y range always includes zero.
        y1 = 0;
        for (const QPointF& p : points_) {
            x0 = std::min(x0, p.x());
            x1 = std::max(x1, p.x());
            y0 = std::min(y0, p.y());
            y1 = std::max(y1, p.y());
        }
        // At least half a unit each side: a single point at x = 3 gives 2.5 to 3.5.
        const double xPad = std::max(0.5, (x1 - x0) * 0.05);
        x0 -= xPad;
        x1 += xPad;
        // Ten percent headroom above; if every y is 0, the range becomes 0 to 1.
        y1 = y1 > y0 ? y1 + (y1 - y0) * 0.1 : y0 + 1;
    }
    const QList<double> xTicks = RoundTicks(x0, x1, 6), yTicks = RoundTicks(y0, y1, 4);
    int labelWidth = 0;
    for (const double t : yTicks)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(QString::number(t)));
    // The left margin holds the widest y label, the top one line for the y axis name, and the
    // bottom two lines for x tick labels and the x axis name.
    const QRect plot = rect().adjusted(labelWidth + 10, lineHeight + 4, -8, -2 * lineHeight - 6);
    // Too small a widget shows only the background.
    if (plot.width() < 10 || plot.height() < 10)
        return;
    auto at = [&](double x, double y) {
        // Widget y grows downwards, so y is measured up from the plot's bottom.
        return QPointF(plot.left() + (x - x0) / (x1 - x0) * plot.width(), plot.bottom() - (y - y0) / (y1 - y0) * plot.height());
    };

    painter.setPen(ink);
    painter.drawText(QRect(plot.left(), 0, plot.width(), lineHeight + 2), Qt::AlignLeft | Qt::AlignVCenter, yAxis_);
    painter.drawText(QRect(plot.left(), rect().bottom() - lineHeight, plot.width(), lineHeight), Qt::AlignHCenter,
                     xAxis_);
    QColor grid = ink;
    grid.setAlpha(50);
    for (const double t : yTicks) {
        const QPointF p = at(x0, t);
        painter.setPen(grid);
        painter.drawLine(QPointF(plot.left(), p.y()), QPointF(plot.right(), p.y()));
        painter.setPen(ink);
        // Each y label is right aligned just left of the plot, centred on its grid line.
        painter.drawText(QRectF(0, p.y() - lineHeight / 2.0, labelWidth + 4, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(t));
    }
    for (const double t : xTicks) {
        const QPointF p = at(t, y0);
        painter.setPen(ink);
        painter.drawLine(QPointF(p.x(), plot.bottom()), QPointF(p.x(), plot.bottom() + 3));
        // Each x label is centred in a 60-pixel box under its tick mark.
        painter.drawText(QRectF(p.x() - 30, plot.bottom() + 4, 60, lineHeight), Qt::AlignHCenter, QString::number(t));
    }
    painter.setPen(ink);
    painter.drawRect(plot);

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    for (const QPointF& p : points_)
        painter.drawEllipse(at(p.x(), p.y()), 3.0, 3.0);
}

} // namespace platform
