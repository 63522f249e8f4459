// What painting the picture window costs, a whole frame at the window's
// size, for a large picture kept at each depth the loader gives: 8-bit and
// 1-bit palette pictures, 24-bit and 32-bit colour, offscreen (QT_SCALE_FACTOR=2
// for a display scale of 2). Each iteration
// paints the visible part of the picture, as the backing store gets it:
// at natural size, and zoomed (fitting the window, 25 %, 800 %: steady
// repaints, the level's tiles made by the first); and one zoom step from
// the key to the painted frame.

#include "window_benchmarks.h"

#include <benchmark/benchmark.h>

#include <QScrollBar>

namespace {

constexpr int kSide = 8000;

QImage pictureOf(QImage::Format format)
{
    QImage picture(kSide, kSide, format);
    if (format == QImage::Format_Indexed8 || format == QImage::Format_Mono) {
        const int colours = format == QImage::Format_Mono ? 2 : 256;
        QList<QRgb> table;
        for (int i = 0; i < colours; ++i)
            table << qRgb(i * 255 / (colours - 1), i * 255 / (colours - 1), i * 255 / (colours - 1));
        picture.setColorTable(table);
    }
    for (int y = 0; y < kSide; ++y) {
        uchar* row = picture.scanLine(y);
        for (qsizetype x = 0; x < picture.bytesPerLine(); ++x)
            row[x] = uchar(x * 7 + y * 3);
    }
    return picture;
}

// The picture window showing `picture` at natural size, as the chooser
// leaves it.
void showPicture(const QImage& picture)
{
    Form2->Image1->SetPicture(picture);
    Form2->ScrollBox->SetHorzRange(picture.width());
    Form2->ScrollBox->SetVertRange(picture.height());
    Form2->show();
    QCoreApplication::processEvents();
}

void BM_PaintFrame(benchmark::State& state, QImage::Format format)
{
    ProgramWindows windows;
    const QImage picture = pictureOf(format);
    showPicture(picture);
    Form2->ScrollBox->horizontalScrollBar()->setValue(kSide / 2);
    Form2->ScrollBox->verticalScrollBar()->setValue(kSide / 2);
    QCoreApplication::processEvents();
    // The frame as the window system's backing store receives it.
    QWidget* view = Form2->ScrollBox->viewport();
    const qreal scale = view->devicePixelRatioF();
    QImage frame(view->size() * scale, QImage::Format_RGB32);
    frame.setDevicePixelRatio(scale);
    for (auto _ : state) {
        view->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    // The frame shows the picture's pixels where they belong.
    const QPoint centre(view->width() / 2, view->height() / 2);
    if (frame.pixel(centre * scale) != picture.pixel(Form2->Image1->mapFrom(view, centre)))
        state.SkipWithError("the frame does not show the picture");
    state.counters["frame_px"] = double(frame.width()) * frame.height();
    Form2->hide();
}
// A frame at `zoom` (0: fitting the window), the reduced copies built.
void BM_PaintZoomed(benchmark::State& state, QImage::Format format, double zoom)
{
    ProgramWindows windows;
    const QImage picture = pictureOf(format);
    showPicture(picture);
    Form2->Image1->WaitForZoomCopies();
    const QPoint centre = Form2->ScrollBox->viewport()->rect().center();
    Form2->ZoomTo(zoom > 0 ? zoom : Form2->FittingZoom(), centre);
    QWidget* view = Form2->ScrollBox->viewport();
    const qreal scale = view->devicePixelRatioF();
    QImage frame(view->size() * scale, QImage::Format_RGB32);
    frame.setDevicePixelRatio(scale);
    view->render(&frame);
    for (auto _ : state) {
        view->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    // Zoomed in, the frame shows the picture's pixels where they belong.
    const QPoint middle = centre * scale;
    const QPoint pixel = Form2->Image1->PixelAt(QPointF(Form2->Image1->mapFrom(view, QPointF(middle) / scale)));
    if (zoom >= 1 && frame.pixel(middle) != (picture.pixel(pixel) | 0xff000000u))
        state.SkipWithError("the frame does not show the picture");
    state.counters["zoom_percent"] = Form2->Image1->Zoom() * 100;
    Form2->hide();
}
BENCHMARK_CAPTURE(BM_PaintZoomed, indexed8_fit, QImage::Format_Indexed8, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintZoomed, indexed8_25, QImage::Format_Indexed8, 0.25)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintZoomed, indexed8_800, QImage::Format_Indexed8, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintZoomed, bgr888_fit, QImage::Format_BGR888, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintZoomed, bgr888_25, QImage::Format_BGR888, 0.25)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintZoomed, bgr888_800, QImage::Format_BGR888, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintZoomed, rgb32_fit, QImage::Format_RGB32, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintZoomed, rgb32_25, QImage::Format_RGB32, 0.25)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintZoomed, rgb32_800, QImage::Format_RGB32, 8)->Unit(benchmark::kMillisecond);

// One zoom step, in and out by turns around the view's centre, to the
// painted frame (the new level's tiles made); the reduced copies' memory.
void BM_ZoomStep(benchmark::State& state, QImage::Format format)
{
    ProgramWindows windows;
    const QImage picture = pictureOf(format);
    showPicture(picture);
    Form2->Image1->WaitForZoomCopies();
    QWidget* view = Form2->ScrollBox->viewport();
    const QPoint centre = view->rect().center();
    Form2->ZoomTo(0.25, centre);
    const qreal scale = view->devicePixelRatioF();
    QImage frame(view->size() * scale, QImage::Format_RGB32);
    frame.setDevicePixelRatio(scale);
    bool in = true;
    for (auto _ : state) {
        if (in)
            Form2->ZoomIn(centre);
        else
            Form2->ZoomOut(centre);
        in = !in;
        view->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["copies_MB"] = double(Form2->Image1->ZoomCopiesBytes()) / 1e6;
    state.counters["picture_32bit_MB"] = double(kSide) * kSide * 4 / 1e6;
    Form2->hide();
}
BENCHMARK_CAPTURE(BM_ZoomStep, indexed8, QImage::Format_Indexed8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZoomStep, rgb32, QImage::Format_RGB32)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_PaintFrame, indexed8, QImage::Format_Indexed8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintFrame, mono, QImage::Format_Mono)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintFrame, bgr888, QImage::Format_BGR888)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintFrame, rgb32, QImage::Format_RGB32)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv);
}
