// Draws the sample pictures in samples/, to try the program on at once:
//   diffraction.bmp  a laser diffraction pattern whose bright spots lie
//                    exactly 284 pixels apart: marking the centres of two
//                    neighbouring spots gives 5.75273 micrometer;
//   large-grid.bmp   a grid larger than the picture window, for scrolling:
//                    thin lines every 50 pixels, thick ones every 284.
//   grating.bmp      a grating's orders as a flat screen 2581.8 px away
//                    shows them (the exact grating equation): a pitch of
//                    10.8918 micrometer, 150 px between the zero and the
//                    first orders at small angles, the orders out to the
//                    fourth on each side (x / L = 0.24), the zero order
//                    saturated, camera noise and a speck of dust, for the
//                    whole-pattern measurement (p).
// All are 8-bit paletted Windows bitmaps.
// Usage: make_samples OUTPUT_DIRECTORY

#include <QDir>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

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

// Light integrated over a pixel of a round Gaussian spot, in one axis.
double gaussianOverPixel(double pixel, double centre, double sigma)
{
    const double scale = 1 / (std::sqrt(2.0) * sigma);
    return 0.5 * (std::erf((pixel + 0.5 - centre) * scale) - std::erf((pixel - 0.5 - centre) * scale));
}

QImage grating()
{
    constexpr int width = 1400;
    constexpr int height = 240;
    constexpr double kScreen = 100.0 * 284.0 / 11.0; // px
    constexpr double kLambda = 0.6328;                // micrometre
    const double pitch = kLambda * kScreen / 150;
    const double cx = 700.3, cy = 118.6, sigma = 3;
    struct Spot {
        double x, y, amplitude;
    };
    std::vector<Spot> spots;
    for (int m = -5; m <= 5; ++m) {
        // sin(theta) = m lambda / pitch; on the screen L tan(theta).
        const double sine = m * kLambda / pitch;
        const double x = cx + kScreen * sine / std::sqrt(1 - sine * sine);
        spots.push_back({x, cy + 0.02 * m, m == 0 ? 4000.0 : 900.0 / (1 + 0.3 * (m * m - 1))});
    }
    spots.push_back({537.4, 171.2, 50}); // dust
    std::uint32_t seed = 12345;
    auto noise = [&seed] {
        // Sum of four uniform deviates: near-Gaussian, deviation 2 levels.
        double sum = 0;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1664525u + 1013904223u;
            sum += (seed >> 8) / double(1u << 24) - 0.5;
        }
        return sum * 2 * std::sqrt(3.0);
    };
    QImage image(width, height, QImage::Format_Indexed8);
    image.setColorTable(grayPalette());
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            double value = 14 + 0.004 * x;
            for (const Spot& s : spots) {
                const double sx = s.amplitude == 50 ? 1.5 : sigma;
                if (std::fabs(x - s.x) < 8 * sx && std::fabs(y - s.y) < 8 * sx)
                    value += s.amplitude * 2 * M_PI * sx * sx * gaussianOverPixel(x, s.x, sx) * gaussianOverPixel(y, s.y, sx);
            }
            row[x] = uchar(std::clamp(std::round(value + noise()), 0.0, 255.0));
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
                 && largeGrid().save(out.filePath("large-grid.bmp"), "BMP")
                 && grating().save(out.filePath("grating.bmp"), "BMP");
    if (!ok)
        std::fprintf(stderr, "make_samples: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
