#pragma once
// The picture control: draws its picture unscaled at its top-left corner,
// leaves the rest to the window background, and reports every mouse press
// (any button, any modifiers, both presses of a double click) in picture
// pixels.

#include <QImage>
#include <QWidget>

#include <functional>

namespace platform {

class TImage : public QWidget {
    Q_OBJECT

public:
    explicit TImage(QWidget* parent = nullptr);

    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }

    // x, y: the picture pixel under the pointer, whatever the display scale.
    std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)> OnMouseDown;

    // The picture pixel at a logical `position` as Qt reports it, in
    // fractions of logical pixels under a fractional display scale. Qt
    // draws screen pixel d with picture pixel floor(d / scale), and reports
    // a press on it at d / scale: the pixel is the floor, never the rounded
    // value that QPointF::toPoint() would give.
    static QPoint PixelAt(const QPointF& position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void reportPress(QMouseEvent* event);
    QPointF exactPosition(const QMouseEvent* event) const;

    QImage picture_;
};

} // namespace platform
