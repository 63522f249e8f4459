#pragma once
// A picture drawn at a zoom level other than natural size, a tile of
// screen pixels at a time. Screen pixel d (in device pixels, under display
// scale s) shows picture pixel floor((d / s) / zoom), the pixel a press
// there records (PixelIndex): zoomed in, each picture pixel is a sharp
// block; zoomed out, a screen pixel shows the average of the picture
// pixels it covers, taken from halved copies of the picture (a pyramid,
// built on a worker thread after the picture is set) so that a fine
// grating shows no moire. Tiles of the current level are kept, so that a
// repaint costs a copy.

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace platform {

// The picture pixel (along one axis) at logical `position` on a control
// showing the picture at `zoom`.
int PixelIndex(double position, double zoom);

class ZoomedView : public QObject {
    Q_OBJECT

public:
    static constexpr int kTile = 256; // device pixels a side

    explicit ZoomedView(QObject* parent = nullptr);
    ~ZoomedView() override;
    ZoomedView(const ZoomedView&) = delete;
    ZoomedView& operator=(const ZoomedView&) = delete;

    // Forgets the tiles and the pyramid, and starts building the new one.
    void SetPicture(const QImage& picture);
    bool PyramidReady() const { return pyramidReady_; }
    // Waits until the pyramid is built (tests and benchmarks).
    void WaitForPyramid();
    // Runs on the interface thread once the pyramid is built.
    std::function<void()> OnPyramidReady;

    // The number of device pixels that show the picture along an axis of
    // `size` picture pixels.
    static int Extent(int size, double zoom, double scale);

    // Draws the tiles of `logical` (a rectangle of the control) at `zoom`.
    void Paint(class QPainter& painter, const QRect& logical, double zoom, double scale);

    // Memory the pyramid holds, in bytes.
    qsizetype PyramidBytes() const;

private:
    QImage renderTile(QPoint tile, double zoom, double scale) const;
    void buildPyramid(QImage picture, std::shared_ptr<std::atomic<bool>> stop);
    void stopBuilding();

    QImage picture_;
    QList<QImage> pyramid_; // halved copies: 1/2, 1/4, ... (Format_RGB32)
    bool pyramidReady_ = false;
    std::thread builder_;
    std::shared_ptr<std::atomic<bool>> stop_;

    QHash<quint64, QImage> tiles_;
    double tilesZoom_ = 0, tilesScale_ = 0;
};

} // namespace platform
