#pragma once
// A magnifier panel: the pixels around one pixel of a picture, enlarged,
// with that pixel outlined, and a few lines of text below. It floats over
// the picture but lets every mouse event through to what lies beneath.

#include <QImage>
#include <QStringList>
#include <QWidget>

namespace platform {

class Loupe : public QWidget {
    Q_OBJECT

public:
    // Pixels shown on each side of the centre one, and how many screen
    // pixels each picture pixel takes.
    static constexpr int kReach = 7;
    static constexpr int kZoom = 10;
    static constexpr int kLines = 4;

    explicit Loupe(QWidget* parent = nullptr);

    void SetView(const QImage& picture, QPoint centre);
    void SetLines(const QStringList& lines);
    QPoint Centre() const { return centre_; }
    const QStringList& Lines() const { return lines_; }

    // Where the magnified pixel `offset` (from the centre) is drawn.
    static QRect CellRect(QPoint offset);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    QPoint centre_;
    QStringList lines_;
};

} // namespace platform
