#pragma once
// A small scatter plot: one dot a point, on axes with a few round ticks
// and their labels, so that a fit's residuals are seen at a glance. It
// does not know what the points mean; its caller names the axes.

#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

namespace platform {

class ResidualPlot : public QWidget {
    Q_OBJECT

public:
    explicit ResidualPlot(QWidget* parent = nullptr);

    void SetPoints(const QList<QPointF>& points, const QString& xAxis, const QString& yAxis);
    const QList<QPointF>& Points() const { return points_; }

    QSize sizeHint() const override { return {360, 170}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QPointF> points_;
    QString xAxis_, yAxis_;
};

// Round tick values covering [low, high]: steps of 1, 2 or 5 times a power
// of ten, about `wanted` of them.
QList<double> RoundTicks(double low, double high, int wanted);

} // namespace platform
