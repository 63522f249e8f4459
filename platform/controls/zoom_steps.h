#pragma once
// Zooming a picture control in its scrolling area: the levels are the
// powers of the square root of two between the fitting level (the smaller
// of natural size and the level that fits the picture in the area) and 32,
// and a step keeps the picture point under its anchor where it is.

#include <QPoint>
#include <QPointF>

#include <optional>

namespace platform {

class ScrollingArea;
class TImage;

class ZoomSteps {
public:
    static constexpr double kLargestZoom = 32;

    ZoomSteps(TImage* image, ScrollingArea* area) : image_(image), area_(area) {}

    double SmallestZoom() const;
    double FittingZoom() const;
    // Zooms to `zoom` keeping the picture point under `anchor` (viewport
    // coordinates) where it is; false, and nothing changed, for a level
    // beyond the range or the one shown.
    bool ZoomTo(double zoom, QPoint anchor);
    bool ZoomIn(QPoint anchor);
    bool ZoomOut(QPoint anchor);
    // A new picture: the next step starts from its own anchor.
    void Forget() { last_.reset(); }

private:
    TImage* image_;
    ScrollingArea* area_;
    struct Anchor {
        QPoint anchor;    // viewport coordinates
        QPointF point;    // the picture point kept under it
        QPoint scrolled;  // the scroll position the step left
        qint64 picture;   // the picture it was on (QImage::cacheKey)
    };
    std::optional<Anchor> last_;
};

} // namespace platform
