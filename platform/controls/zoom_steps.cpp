#include "controls/zoom_steps.h"

#include "controls/scrolling_area.h"
#include "controls/timage.h"
#include "controls/zoomed_view.h"

#include <QCursor>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace platform {

double ZoomSteps::FittingZoom() const
{
    const QSize picture = image_->Picture().size();
    if (picture.isEmpty())
        return 1;
    // The whole viewport, as it is without scroll bars.
    const QSize view = area_->maximumViewportSize();
    double zoom = std::min(double(view.width()) / picture.width(), double(view.height()) / picture.height());
    // Rounding must not leave the picture a pixel wider than the view.
    while (ZoomedView::Extent(picture.width(), zoom, 1) > view.width() ||
           ZoomedView::Extent(picture.height(), zoom, 1) > view.height())
        zoom = std::nextafter(zoom, 0.0);
    return zoom;
}

double ZoomSteps::SmallestZoom() const
{
    return std::min(1.0, FittingZoom());
}

bool ZoomSteps::ZoomTo(double zoom, QPoint anchor)
{
    const double old = image_->Zoom();
    constexpr double kSame = 1e-9;
    if (image_->Picture().isNull() || !(zoom >= SmallestZoom() * (1 - kSame)) || !(zoom <= kLargestZoom * (1 + kSame)) ||
        std::fabs(zoom / old - 1) < kSame)
        return false;
    QScrollBar* horizontal = area_->horizontalScrollBar();
    QScrollBar* vertical = area_->verticalScrollBar();
    // The picture point under the anchor stays under it: zoomed in, the
    // very pixel; zoomed out, as near as a screen pixel allows.
    const QPoint scrolled(horizontal->value(), vertical->value());
    // Steps about the same anchor, with no scrolling between them, keep
    // the point they started from: no drift from the rounding of each.
    const QPointF point = last_ && last_->anchor == anchor && last_->scrolled == scrolled &&
                                  last_->picture == image_->Picture().cacheKey()
                              ? last_->point
                              : (QPointF(scrolled + anchor) + QPointF(0.5, 0.5)) / old;
    image_->SetZoom(zoom);
    const QSize size = image_->ZoomedSize();
    area_->SetHorzRange(size.width());
    area_->SetVertRange(size.height());
    auto scrollFor = [zoom](double at, int anchorAt) {
        int value = int(std::lround(at * zoom - anchorAt - 0.5));
        const int pixel = int(std::floor(at));
        if (zoom >= 1) {
            // The anchor's logical pixel must show the point's own pixel.
            while (PixelIndex(value + anchorAt, zoom) < pixel)
                ++value;
            while (PixelIndex(value + anchorAt, zoom) > pixel)
                --value;
        }
        return value;
    };
    // Where the picture's edge stops the scroll, the point kept is the one
    // now under the anchor, so that the next step keeps that one.
    auto scrollTo = [&](QScrollBar* bar, double at, int anchorAt) {
        const int wanted = scrollFor(at, anchorAt);
        bar->setValue(wanted);
        return bar->value() == wanted ? at : (bar->value() + anchorAt + 0.5) / zoom;
    };
    const QPointF kept(scrollTo(horizontal, point.x(), anchor.x()), scrollTo(vertical, point.y(), anchor.y()));
    last_ = Anchor{anchor, kept, QPoint(horizontal->value(), vertical->value()), image_->Picture().cacheKey()};
    // The probe follows the pointer onto the pixel now under it.
    if (image_->underMouse() && !image_->ProbeShown())
        image_->SetProbe(image_->PixelAt(QPointF(image_->mapFromGlobal(QCursor::pos()))), false);
    return true;
}

// The smallest level (fitting the picture) may lie between the powers.
bool ZoomSteps::ZoomIn(QPoint anchor)
{
    const double step = std::floor(2 * std::log2(image_->Zoom()) + 1e-6) + 1;
    return ZoomTo(std::min(kLargestZoom, std::pow(2.0, step / 2)), anchor);
}

bool ZoomSteps::ZoomOut(QPoint anchor)
{
    const double step = std::ceil(2 * std::log2(image_->Zoom()) - 1e-6) - 1;
    return ZoomTo(std::max(SmallestZoom(), std::pow(2.0, step / 2)), anchor);
}

} // namespace platform
