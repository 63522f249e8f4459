/*
 * Draws a picture at any zoom as cached square tiles of device pixels. SetPicture stops any
 * running build, forgets the tiles and the pyramid, and starts a worker thread that halves the
 * picture again and again; the finished levels come back through a queued call on the object's own
 * thread, which drops them unless the stop flag they carry is still the current one. Paint finds
 * the tiles that the requested logical rectangle touches and renders the missing ones with
 * renderTile. It keeps them for one zoom and display scale at a time, and clears them when the
 * pyramid arrives or too many are held. renderTile maps every device column and row to a picture
 * pixel through PixelIndex, then either copies that one pixel or averages the pixels covered, from
 * the pyramid level that fits.
 */
#include "controls/zoomed_view.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {

int PixelIndex(double position, double zoom)
{
    // The floor, not truncation toward zero: position -0.5 at zoom 1 gives -1, not 0.
    return static_cast<int>(std::floor(position / zoom));
}

namespace {

// Reads a picture's rows as 32-bit colour, whatever its format.
class RowReader {
public:
    // The colour table is taken once here, not once for each pixel. The picture is held by
    // reference, so a reader must not outlive it.
    explicit RowReader(const QImage& picture) : picture_(picture), table_(picture.colorTable()) {}

    // Row y, columns [x0, x1), into out.
    void Read(int y, int x0, int x1, QRgb* out) const
    {
        const uchar* row = picture_.constScanLine(y);
        switch (picture_.format()) {
        case QImage::Format_Indexed8:
            for (int x = x0; x < x1; ++x)
                out[x - x0] = row[x] < table_.size() ? table_[row[x]] | 0xff000000u : 0xff000000u;
            return;
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
            for (int x = x0; x < x1; ++x)
                out[x - x0] = reinterpret_cast<const QRgb*>(row)[x] | 0xff000000u;
            return;
        case QImage::Format_BGR888:
            for (int x = x0; x < x1; ++x)
                out[x - x0] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
            return;
        case QImage::Format_RGB888:
            for (int x = x0; x < x1; ++x)
                out[x - x0] = qRgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
            return;
        case QImage::Format_Grayscale8:
            for (int x = x0; x < x1; ++x)
                out[x - x0] = qRgb(row[x], row[x], row[x]);
            return;
        default:
            // Other formats go through QImage::pixel one pixel at a time, the slow but general
            // path.
            for (int x = x0; x < x1; ++x)
                out[x - x0] = picture_.pixel(x, y) | 0xff000000u;
            return;
        }
    }

private:
    const QImage& picture_;
    const QList<QRgb> table_;
};

// Channel totals and the count of pixels added; mean divides by n, so at least one pixel must be
// added first.
struct Sum {
    quint32 r = 0, g = 0, b = 0, n = 0;
    void add(QRgb c)
    {
        r += quint32(qRed(c));
        g += quint32(qGreen(c));
        b += quint32(qBlue(c));
        ++n;
    }
    // Rounds half up: values 1 and 2 give (3 + 1) / 2 = 2.
    QRgb mean() const { return qRgb(int((r + n / 2) / n), int((g + n / 2) / n), int((b + n / 2) / n)); }
};

// The picture halved: each pixel the mean of the (up to) four beneath it.
QImage halved(int width, int height, const std::function<void(int y, QRgb* row)>& readRow, const std::atomic<bool>& stop)
{
    // Odd sizes round up, and the last column or row averages fewer pixels: 5×3 gives 3×2, and its
    // pixel (2, 1) is picture pixel (4, 2) alone.
    const int w = (width + 1) / 2, h = (height + 1) / 2;
    QImage out(w, h, QImage::Format_RGB32);
    // A failed allocation returns a null image, and buildPyramid stops its loop on that.
    if (out.isNull())
        return out;
    std::vector<QRgb> upper(static_cast<std::size_t>(width)), lower(static_cast<std::size_t>(width));
    // Stop is checked once per row, so a new picture ends the build quickly; the part-built image
    // is then thrown away by the caller.
    for (int y = 0; y < h && !stop; ++y) {
        readRow(2 * y, upper.data());
        // The last row of an odd height has no row below it, so only the upper row is averaged.
        const bool pair = 2 * y + 1 < height;
        if (pair)
            readRow(2 * y + 1, lower.data());
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            Sum sum;
            for (int dx = 0; dx < 2 && 2 * x + dx < width; ++dx) {
                sum.add(upper[std::size_t(2 * x + dx)]);
                if (pair)
                    sum.add(lower[std::size_t(2 * x + dx)]);
            }
            row[x] = sum.mean();
        }
    }
    return out;
}

quint64 tileKey(QPoint tile)
{
    // X goes in the high 32 bits and y in the low; passing through quint32 keeps negative indexes
    // distinct from positive ones.
    return (quint64(quint32(tile.x())) << 32) | quint32(tile.y());
}

// Paint clears the whole cache once it holds more than this. The check comes before rendering, so
// one paint can push the count above the limit.
constexpr int kMostTiles = 96;

} // namespace

ZoomedView::ZoomedView(QObject* parent) : QObject(parent) {}

ZoomedView::~ZoomedView()
{
    // The worker thread holds this, so it must be stopped and joined before the object goes.
    stopBuilding();
}

void ZoomedView::stopBuilding()
{
    // The flag is raised before the join, so the worker quits at its next row instead of finishing
    // the build.
    if (stop_)
        *stop_ = true;
    if (builder_.joinable())
        builder_.join();
    // With stop_ reset, a handover the old worker already queued no longer matches, and is
    // ignored.
    stop_.reset();
}

void ZoomedView::SetPicture(const QImage& picture)
{
    stopBuilding();
    picture_ = picture;
    pyramid_.clear();
    pyramidReady_ = false;
    tiles_.clear();
    // A null picture or a single pixel has nothing to halve: the empty pyramid counts as ready at
    // once.
    if (picture.width() < 2 && picture.height() < 2) {
        pyramidReady_ = true;
        return;
    }
    // A fresh flag for each picture: its identity marks which build a handover belongs to.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    // std::thread stores its own QImage argument, so picture_ can be replaced while the worker
    // reads.
    builder_ = std::thread(&ZoomedView::buildPyramid, this, picture, stop_);
}

// Runs on the worker thread. A 1000×600 picture gives 500×300, 250×150, 125×75, 63×38, 32×19,
// 16×10, 8×5, 4×3, 2×2 and 1×1: ten levels. The first is read through RowReader in any format, and
// the rest from the previous RGB32 level.
void ZoomedView::buildPyramid(QImage picture, std::shared_ptr<std::atomic<bool>> stop)
{
    QList<QImage> levels;
    const RowReader reader(picture);
    QImage level = halved(
        picture.width(), picture.height(), [&](int y, QRgb* row) { reader.Read(y, 0, picture.width(), row); }, *stop);
    while (!*stop && !level.isNull()) {
        levels << level;
        // Ends at a single pixel, the last level that can be halved.
        if (level.width() < 2 && level.height() < 2)
            break;
        const QImage& from = levels.last();
        level = halved(
            from.width(), from.height(),
            [&](int y, QRgb* row) { std::copy_n(reinterpret_cast<const QRgb*>(from.constScanLine(y)), from.width(), row); },
            *stop);
    }
    // A stopped build hands nothing over.
    if (*stop)
        return;
    // Handed over on the interface thread, unless another picture came.
    QMetaObject::invokeMethod(
        this,
        [this, levels, stop] {
            // Runs on the object's thread. A build for a picture since replaced, or one stopped,
            // no longer owns stop_ and is dropped.
            if (stop != stop_)
                return;
            pyramid_ = levels;
            pyramidReady_ = true;
            // Tiles already drawn without the pyramid are dropped, so they are drawn again from
            // it.
            tiles_.clear();
            if (OnPyramidReady)
                OnPyramidReady();
        },
        Qt::QueuedConnection);
}

void ZoomedView::WaitForPyramid()
{
    if (builder_.joinable())
        builder_.join();
    // The handover is a queued call: delivering this object's posted events runs it now, so
    // PyramidReady() is true on return.
    QCoreApplication::sendPostedEvents(this);
}

qsizetype ZoomedView::PyramidBytes() const
{
    qsizetype bytes = 0;
    for (const QImage& level : pyramid_)
        bytes += level.sizeInBytes();
    return bytes;
}

// The smallest count d where device pixel d maps past the picture and every pixel before it maps
// inside. The ceil is only a first guess, which floating-point rounding can leave one off either
// way. Size 3, zoom 2, scale 1: ceil(6) = 6; device pixel 5 maps to 2 (inside), and pixel 6 to 3,
// so d = 6.
int ZoomedView::Extent(int size, double zoom, double scale)
{
    int d = std::max(0, int(std::ceil(size * zoom * scale)));
    while (d > 0 && PixelIndex((d - 1) / scale, zoom) >= size)
        --d;
    while (PixelIndex(d / scale, zoom) < size)
        ++d;
    return d;
}

QImage ZoomedView::renderTile(QPoint tile, double zoom, double scale) const
{
    const int extentX = Extent(picture_.width(), zoom, scale), extentY = Extent(picture_.height(), zoom, scale);
    const int dx0 = tile.x() * kTile, dy0 = tile.y() * kTile;
    // Tiles at the right and bottom edges are narrower. A tile wholly past the extent is a null
    // image, which Paint skips.
    const int w = std::min(kTile, extentX - dx0), h = std::min(kTile, extentY - dy0);
    if (w <= 0 || h <= 0)
        return {};
    QImage out(w, h, QImage::Format_RGB32);
    // The picture pixels each device column and row starts at, and the
    // next one's: what a press there records, and what the pixel covers.
    std::vector<int> x0(std::size_t(w) + 1), y0(std::size_t(h) + 1);
    // One more entry than columns, so column i covers picture pixels [x0[i], x0[i + 1]). The clamp
    // keeps that last bound within the picture.
    for (int i = 0; i <= w; ++i)
        x0[std::size_t(i)] = std::min(picture_.width(), PixelIndex((dx0 + i) / scale, zoom));
    for (int j = 0; j <= h; ++j)
        y0[std::size_t(j)] = std::min(picture_.height(), PixelIndex((dy0 + j) / scale, zoom));

    // Zoomed in (or the pyramid not built yet): each device pixel shows its
    // own picture pixel.
    const bool covering = scale * zoom < 1 && (pyramidReady_ || scale * zoom > 0.5);
    if (!covering) {
        const RowReader reader(picture_);
        // Only the span of columns this tile uses is read.
        const int first = x0[0], last = std::min(picture_.width(), x0[std::size_t(w - 1)] + 1);
        std::vector<QRgb> source(std::size_t(std::max(1, last - first)));
        int readY = -1;
        for (int j = 0; j < h; ++j) {
            const int y = std::min(picture_.height() - 1, y0[std::size_t(j)]);
            // A picture row is read once for all device rows that show it: at zoom 4, four rows
            // share one read.
            if (y != readY) {
                reader.Read(y, first, last, source.data());
                readY = y;
            }
            auto* row = reinterpret_cast<QRgb*>(out.scanLine(j));
            for (int i = 0; i < w; ++i)
                row[i] = source[std::size_t(std::min(last - 1, x0[std::size_t(i)]) - first)];
        }
        // With this ratio, drawImage puts each tile pixel on one device pixel.
        out.setDevicePixelRatio(scale);
        return out;
    }

    // Zoomed out: each device pixel is the mean of the pixels it covers,
    // from the halved copy whose pixels are no larger than its own (the
    // picture itself while they cover fewer than two).
    const double covered = 1 / (scale * zoom);
    // The level whose pixels are no larger than a device pixel: 3 picture pixels per device pixel
    // gives floor(log2 3) = 1, the half copy. If the pyramid has fewer levels than that, its
    // smallest is used.
    const int k = std::clamp(int(std::floor(std::log2(covered))), 0, int(pyramid_.size()));
    QImage region;
    QPoint origin;
    if (k == 0) {
        // Only the rectangle of the picture this tile shows is read, at least one pixel; origin
        // then shifts the ranges into it.
        const QRect area(QPoint(x0[0], y0[0]), QPoint(std::max(x0[0], x0[std::size_t(w)] - 1), std::max(y0[0], y0[std::size_t(h)] - 1)));
        const QRect inside = area & picture_.rect();
        region = QImage(inside.size(), QImage::Format_RGB32);
        const RowReader reader(picture_);
        for (int y = 0; y < inside.height(); ++y)
            reader.Read(inside.top() + y, inside.left(), inside.right() + 1, reinterpret_cast<QRgb*>(region.scanLine(y)));
        origin = inside.topLeft();
    }
    const QImage& level = k == 0 ? region : pyramid_[k - 1];
    // Pixels [from, to) of the picture as pixels of the level.
    auto range = [k](int from, int to, int offset, int limit) {
        const int a = std::clamp((from >> k) - offset, 0, limit - 1);
        const int b = std::clamp(((to + (1 << k) - 1) >> k) - offset, a + 1, limit);
        return std::pair(a, b);
    };
    // Column ranges are the same for every row, so they are worked out once per tile.
    std::vector<std::pair<int, int>> columns(static_cast<std::size_t>(w));
    for (int i = 0; i < w; ++i)
        columns[std::size_t(i)] =
            range(x0[std::size_t(i)], std::max(x0[std::size_t(i)] + 1, x0[std::size_t(i + 1)]), origin.x(), level.width());
    for (int j = 0; j < h; ++j) {
        const auto [ya, yb] =
            range(y0[std::size_t(j)], std::max(y0[std::size_t(j)] + 1, y0[std::size_t(j + 1)]), origin.y(), level.height());
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(j));
        for (int i = 0; i < w; ++i) {
            Sum sum;
            const auto [xa, xb] = columns[std::size_t(i)];
            for (int y = ya; y < yb; ++y) {
                const auto* from = reinterpret_cast<const QRgb*>(level.constScanLine(y));
                for (int x = xa; x < xb; ++x)
                    sum.add(from[x]);
            }
            row[i] = sum.mean();
        }
    }
    out.setDevicePixelRatio(scale);
    return out;
}

void ZoomedView::Paint(QPainter& painter, const QRect& logical, double zoom, double scale)
{
    if (picture_.isNull())
        return;
    // Tiles are valid only for the zoom and scale they were drawn at, compared exactly.
    if (zoom != tilesZoom_ || scale != tilesScale_ || tiles_.size() > kMostTiles) {
        tiles_.clear();
        tilesZoom_ = zoom;
        tilesScale_ = scale;
    }
    const int extentX = Extent(picture_.width(), zoom, scale), extentY = Extent(picture_.height(), zoom, scale);
    // Floor and ceil take in every device pixel the logical rectangle touches, clamped to where
    // the picture ends.
    const int left = std::max(0, int(std::floor(logical.left() * scale)));
    const int top = std::max(0, int(std::floor(logical.top() * scale)));
    const int right = std::min(extentX, int(std::ceil((logical.right() + 1) * scale)));
    const int bottom = std::min(extentY, int(std::ceil((logical.bottom() + 1) * scale)));
    for (int ty = top / kTile; ty * kTile < bottom; ++ty)
        for (int tx = left / kTile; tx * kTile < right; ++tx) {
            const QPoint tile(tx, ty);
            auto found = tiles_.constFind(tileKey(tile));
            if (found == tiles_.constEnd())
                found = tiles_.insert(tileKey(tile), renderTile(tile, zoom, scale));
            if (!found->isNull())
                painter.drawImage(QPointF(tx * kTile / scale, ty * kTile / scale), *found);
        }
}

} // namespace platform
