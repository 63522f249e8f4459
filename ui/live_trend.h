#pragma once
// The live window's trend: the spacing of each measured frame over the
// last minutes, with its uncertainty as a band, newest on the right.

#include <QWidget>

#include <chrono>
#include <deque>

class LiveTrend : public QWidget {
    Q_OBJECT

public:
    explicit LiveTrend(QWidget* parent = nullptr);

    void Add(std::chrono::steady_clock::time_point when, double spacing, double uncertainty);
    void Clear();
    std::size_t Points() const { return points_.size(); }

    static constexpr std::chrono::minutes kShown{5};

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Point {
        std::chrono::steady_clock::time_point when;
        double spacing, uncertainty;
    };
    std::deque<Point> points_;
};
