// Draws the sample pictures in samples/, to try the program on at once:
//   diffraction.bmp  a laser diffraction pattern whose bright spots lie
//                    exactly 284 pixels apart: marking the centres of two
//                    neighbouring spots gives 5.75273 micrometer;
//   large-grid.bmp   a grid larger than the picture window, for scrolling:
//                    thin lines every 50 pixels, thick ones every 284.
// Both are 8-bit paletted Windows bitmaps.
// Usage: make_samples OUTPUT_DIRECTORY

#include <QDir>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kSpacing = 284;

QList<QRgb> grayPalette()
{
    QList<QRgb> palette;
    for (int i = 0; i < 256; ++i)
        palette << qRgb(i, i, i);
    return palette;
}

// Spots on a square lattice around the centre, each a narrow Gaussian,
// dimmer away from the centre, over faint speckle.
QImage diffraction()
{
    constexpr int width = 1000;
    constexpr int height = 700;
    const QPointF centre(500, 350);
    QImage image(width, height, QImage::Format_Indexed8);
    image.setColorTable(grayPalette());
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            double value = 6 + 4 * std::sin(x * 0.37 + y * 0.11) * std::cos(y * 0.23);
            for (int i = -2; i <= 2; ++i) {
                for (int j = -1; j <= 1; ++j) {
                    const double dx = x - (centre.x() + i * kSpacing);
                    const double dy = y - (centre.y() + j * kSpacing);
                    const double order = std::hypot(i, j);
                    const double peak = 249 / (1 + 0.5 * order * order);
                    value += peak * std::exp(-(dx * dx + dy * dy) / (2 * 12.0 * 12.0));
                }
            }
            row[x] = uchar(std::clamp(value, 0.0, 255.0));
        }
    }
    return image;
}

QImage largeGrid()
{
    constexpr int width = 1600;
    constexpr int height = 1200;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 245));
    QPainter painter(&image);
    for (int x = 0; x < width; x += 50)
        painter.fillRect(x, 0, 1, height, QColor(200, 200, 220));
    for (int y = 0; y < height; y += 50)
        painter.fillRect(0, y, width, 1, QColor(200, 200, 220));
    for (int x = 0; x < width; x += kSpacing)
        painter.fillRect(x, 0, 2, height, QColor(30, 60, 160));
    for (int y = 0; y < height; y += kSpacing)
        painter.fillRect(0, y, width, 2, QColor(30, 60, 160));
    painter.fillRect(width - 6, height - 6, 6, 6, Qt::red); // the far corner
    painter.end();
    return image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples OUTPUT_DIRECTORY\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const bool ok = diffraction().save(out.filePath("diffraction.bmp"), "BMP")
                 && largeGrid().save(out.filePath("large-grid.bmp"), "BMP");
    if (!ok)
        std::fprintf(stderr, "make_samples: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
