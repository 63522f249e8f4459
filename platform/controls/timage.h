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

    // x, y: the picture pixel under the pointer (the floor of Qt's
    // fractional logical position, so that a fractional display scale
    // never rounds into the neighbouring pixel).
    std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)> OnMouseDown;

    static QPoint PixelAt(const QPointF& position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void reportPress(QMouseEvent* event);

    QImage picture_;
};

} // namespace platform
