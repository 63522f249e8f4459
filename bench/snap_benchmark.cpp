// What one `c` costs in the picture window, key to loupe text: the grid of
// pixels around the point read from the picture, the spot fit and the
// loupe's update, on a 4000 x 3000 8-bit photo of saturated spots (the
// table's hardest kinds: a large spot and a saturated zero order with its
// halo), offscreen.

#include "controls/loupe.h"
#include "window_benchmarks.h"

#include <benchmark/benchmark.h>

#include <QKeyEvent>
#include <QScrollBar>

#include <cmath>
#include <random>

namespace {

QImage photo()
{
    constexpr int kWidth = 4000, kHeight = 3000;
    QImage picture(kWidth, kHeight, QImage::Format_Indexed8);
    QList<QRgb> greys;
    for (int i = 0; i < 256; ++i)
        greys << qRgb(i, i, i);
    picture.setColorTable(greys);
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0, 2);
    for (int y = 0; y < kHeight; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            // A zero order (flat top, steep edge, halo) at (2000, 1500), a
            // large spot at (2400, 1500), a saturated one at (2000, 1800).
            const double zero = std::hypot(x - 2000.3, y - 1500.6);
            double v = 14 + 60 / (1 + zero * zero / 625) + 2500 * std::exp(-std::pow(zero / 14, 8));
            v += 150 * std::exp(-(std::pow(x - 2400.2, 2) + std::pow(y - 1500.4, 2)) / (2 * 30.0 * 30.0));
            v += 1500 * std::exp(-(std::pow(x - 2000.6, 2) + std::pow(y - 1800.3, 2)) / (2 * 4.0 * 4.0));
            row[x] = uchar(std::clamp(std::lround(v + noise(random)), 0L, 255L));
        }
    }
    return picture;
}

void pressC(const QPoint& at)
{
    Form2->Image1->SetProbe(at, true);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    QApplication::sendEvent(Form2->Image1, &press);
}

void BM_SnapToSpot(benchmark::State& state, QPoint at)
{
    ProgramWindows windows;
    static const QImage picture = photo();
    Form2->Image1->SetPicture(picture);
    Form2->ScrollBox->SetHorzRange(picture.width());
    Form2->ScrollBox->SetVertRange(picture.height());
    Form2->show();
    Form2->ScrollBox->horizontalScrollBar()->setValue(at.x() - 250);
    Form2->ScrollBox->verticalScrollBar()->setValue(at.y() - 180);
    QCoreApplication::processEvents();
    for (auto _ : state)
        pressC(at);
    state.counters["found"] = Form2->Loupe()->Lines().join(' ').contains(QStringLiteral("spot x")) ? 1 : 0;
    Form2->hide();
}
BENCHMARK_CAPTURE(BM_SnapToSpot, zero_order, QPoint(2003, 1505))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SnapToSpot, large_spot, QPoint(2396, 1498))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SnapToSpot, saturated_spot, QPoint(2001, 1801))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SnapToSpot, empty_area, QPoint(1200, 700))->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv);
}
