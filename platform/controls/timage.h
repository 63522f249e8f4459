#pragma once
// The picture control: draws its picture at its top-left corner, at
// natural size or zoomed, leaves the rest to the window background, and
// reports every mouse press (any button, any modifiers, both presses of a
// double click) in picture pixels.
//
// For picking points it can also (SetPointPicking) show a crosshair
// pointer, draw marks over the picture (never into its pixels), and keep
// a probe: the pixel under the pointer, which the arrow keys move by one
// pixel (Shift: ten) and Space or Enter presses, through the same handler
// as a mouse press. The control does not know what the marks mean.

#include "controls/press_record.h"

#include <QImage>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

namespace platform {

class ZoomedView;

class TImage : public QWidget {
    Q_OBJECT

public:
    enum class MarkStyle { First, Second };
    struct Mark {
        QPoint pixel;
        MarkStyle style;
        // Not empty: the point was marked on another picture, named so
        // beside its hollow mark.
        QString elsewhere{};
        bool operator==(const Mark&) const = default;
    };

    explicit TImage(QWidget* parent = nullptr);
    ~TImage() override;

    // A new picture is shown at natural size.
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }
    // The picture as painted: Picture() itself, or for a 16-bit picture its
    // 8-bit copy stretched over its range (see stored_levels.h).
    const QImage& ShownPicture() const { return shown_; }

    // Control pixels per picture pixel: 1 at natural size. The control
    // does not resize itself; its owner lays it out (ZoomedSize).
    void SetZoom(double zoom);
    double Zoom() const { return zoom_; }
    QSize ZoomedSize() const;
    // The reduced copies for zooming out are built (tests, benchmarks).
    void WaitForZoomCopies();
    qsizetype ZoomCopiesBytes() const;

    // x, y: the picture pixel under the pointer, whatever the display scale.
    // A key press at the probe reports Qt::NoButton.
    std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)> OnMouseDown;

    // The picture pixel at a logical `position` as Qt reports it, in
    // fractions of logical pixels under a fractional display scale: the
    // one mapping from the control to the picture, at every zoom. Qt
    // reports a press on screen pixel d at d / scale; at natural size it
    // draws that screen pixel with picture pixel floor(d / scale), zoomed
    // with floor(d / scale / zoom) (see ZoomedView), and that is the pixel:
    // the floor, never the rounded value that QPointF::toPoint() would give.
    QPoint PixelAt(const QPointF& position) const;
    // Where picture pixel `pixel` lies on the control: one logical pixel at
    // natural size, and at least one at any zoom.
    QRect PixelBox(QPoint pixel) const;
    // A point of the picture (pixel (i, j) centred on (i, j)) on the control.
    QPointF ControlPoint(QPointF picturePoint) const;

    // Presses that continue the click `opening` (the rest of a double or
    // triple click that opened this control's window) are not reported.
    void IgnoreClicksContinuing(std::optional<PressRecord> opening) { openingClick_ = opening; }

    // Crosshair pointer, pointer tracking, keyboard focus and the probe keys.
    void SetPointPicking(bool on);

    // The marks to draw; with `joined`, a line joins the first two. Marks
    // beyond any picture's reach (a typed 2147483647) are left out.
    // Repaints only what changed.
    void SetMarks(const QList<Mark>& marks, bool joined);
    const QList<Mark>& Marks() const { return marks_; }
    bool MarksJoined() const { return joined_; }

    // A measured pattern over the picture: its spots (sub-pixel centres in
    // picture coordinates), used or left out, and its lattice vectors from
    // the zero order. An empty one draws nothing.
    struct PatternSpot {
        QPointF centre;
        bool used = true;
        bool operator==(const PatternSpot&) const = default;
    };
    struct PatternOverlay {
        QList<PatternSpot> spots;
        QPointF origin;
        QList<QPointF> vectors; // each from the origin, picture pixels
        bool operator==(const PatternOverlay&) const = default;
    };
    void SetPattern(const PatternOverlay& pattern);
    const PatternOverlay& Pattern() const { return pattern_; }

    // The band of a profile over the picture: its line between two
    // positions in picture coordinates (pixel centres are whole numbers)
    // and its width across, picture pixels. None draws nothing.
    struct ProfileBand {
        QPointF from, to;
        double width = 1;
        bool operator==(const ProfileBand&) const = default;
    };
    void SetProfileBand(const std::optional<ProfileBand>& band);
    const std::optional<ProfileBand>& Band() const { return band_; }

    // The probe: the pixel under the pointer, or where the keys moved it.
    // `shown` draws it (as a small box), for a probe the mouse is not on.
    std::optional<QPoint> Probe() const { return probe_; }
    bool ProbeShown() const { return probeShown_; }
    void SetProbe(std::optional<QPoint> pixel, bool shown);
    // Runs whenever the probe moves or goes (the pointer left), and once a
    // key moved it, so that the window can keep it in view.
    std::function<void()> OnProbeChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void reportPress(QMouseEvent* event);
    void pressAt(QPoint pixel, Qt::MouseButton button, Qt::KeyboardModifiers shift);
    QPointF exactPosition(const QMouseEvent* event) const;
    QRect overlayArea() const;
    QRect patternArea() const;
    QRect bandArea() const;
    void paintOverlay(class QPainter& painter) const;

    QImage picture_;
    QImage shown_;
    double zoom_ = 1;
    ZoomedView* zoomed_ = nullptr;
    bool pointPicking_ = false;
    QList<Mark> marks_;
    PatternOverlay pattern_;
    std::optional<ProfileBand> band_;
    bool joined_ = false;
    std::optional<QPoint> probe_;
    bool probeShown_ = false;
    std::optional<PressRecord> openingClick_;
};

} // namespace platform
