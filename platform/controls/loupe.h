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
    // The lines, each shown whole: one wider than `widest` pixels (the room
    // the window leaves) is wrapped between words onto the next lines.
    void SetLines(const QStringList& lines, int widest = QWIDGETSIZE_MAX);
    QPoint Centre() const { return centre_; }
    const QStringList& Lines() const { return lines_; }
    // The lines as drawn, wrapped.
    const QStringList& ShownLines() const { return shown_; }
    // The width text may take inside the panel.
    int TextWidth() const;

    // Where the magnified pixel `offset` (from the centre) is drawn.
    static QRect CellRect(QPoint offset);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    QPoint centre_;
    QStringList lines_;
    QStringList shown_;
    int widest_ = QWIDGETSIZE_MAX;
};

} // namespace platform
