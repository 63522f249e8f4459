// What one pointer move over a large picture costs in the picture window:
// the move event, the loupe's texts (with a first point pending, the
// spacing a press there would give) and the repaint of what changed, on an
// 8000 x 8000 picture, offscreen. The repaint must touch only the loupe.

#include "controls/loupe.h"
#include "logic/point_capture.h"
#include "window_benchmarks.h"

#include <benchmark/benchmark.h>

#include <QMouseEvent>
#include <QScrollBar>

#include <memory>

namespace {

constexpr int kSide = 8000;

void sendMove(QWidget* target, QPointF position)
{
    const QPointF inWindow = target->mapTo(target->window(), position);
    QMouseEvent move(QEvent::MouseMove, position, inWindow, target->mapToGlobal(position), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
}

void BM_PointerMove(benchmark::State& state)
{
    ProgramWindows windows;
    QImage picture(kSide, kSide, QImage::Format_RGB32);
    for (int y = 0; y < kSide; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < kSide; ++x)
            row[x] = qRgb(x & 255, y & 255, (x ^ y) & 255);
    }
    Form2->Image1->SetPicture(picture);
    Form2->ScrollBox->SetHorzRange(kSide);
    Form2->ScrollBox->SetVertRange(kSide);
    Form2->show();
    Form2->ScrollBox->horizontalScrollBar()->setValue(4000);
    Form2->ScrollBox->verticalScrollBar()->setValue(4000);
    QCoreApplication::processEvents();
    // A first point pending (the benchmark may run this function more than once).
    logic::CapturedPoints = 0;
    Form2->Image1MouseDown(Qt::LeftButton, {}, 4100, 4100);
    QCoreApplication::processEvents();

    int step = 0;
    for (auto _ : state) {
        // Back and forth over 100 pixels in the middle of the view.
        const int offset = step % 200 < 100 ? step % 100 : 100 - step % 100;
        sendMove(Form2->Image1, QPointF(4200 + offset + 0.5, 4150.5));
        QCoreApplication::processEvents();
        ++step;
    }
    state.counters["loupe_visible"] = Form2->Loupe()->isVisible() ? 1 : 0;
    Form2->hide();
}
BENCHMARK(BM_PointerMove)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv);
}
