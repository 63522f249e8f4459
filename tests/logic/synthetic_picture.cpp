/*
 * Turns rendered intensities into an 8-bit indexed QImage whose palette maps index v to grey v,
 * with each value rounded and clamped to 0–255.
 */
#include "synthetic_picture.h"

#include <algorithm>
#include <cmath>

namespace synthetic {

QImage GreyPicture(const logic::IntensityGrid& grid)
{
    QImage picture(grid.width, grid.height, QImage::Format_Indexed8);
    QList<QRgb> grey;
    for (int v = 0; v < 256; ++v)
        grey << qRgb(v, v, v);
    picture.setColorTable(grey);
    for (int y = 0; y < grid.height; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < grid.width; ++x)
            row[x] = uchar(std::clamp(std::lround(grid.at(x, y)), 0L, 255L));
    }
    return picture;
}

} // namespace synthetic
