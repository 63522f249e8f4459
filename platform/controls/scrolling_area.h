#pragma once
// A scrolling client area with explicit ranges. Its content widget is laid
// out as: left = -horizontal position, top = -vertical position,
// width = max(horizontal range, client width),
// height = max(client height, vertical range),
// so a position inside the content is a position in the picture whatever
// the scroll position. Both ranges are 0 until they are set, so the
// content first fills the client area.

#include <QScrollArea>

namespace platform {

class ScrollingArea : public QScrollArea {
    Q_OBJECT

public:
    explicit ScrollingArea(QWidget* parent = nullptr);

    void SetHorzRange(int range);
    void SetVertRange(int range);
    int HorzRange() const { return horzRange_; }
    int VertRange() const { return vertRange_; }

    // Re-applies the layout rule; the content widget is set with
    // setWidget() (or in the form description).
    void LayOutContent();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int horzRange_ = 0;
    int vertRange_ = 0;
};

} // namespace platform
