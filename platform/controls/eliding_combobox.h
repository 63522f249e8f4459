#pragma once
// A selector whose entries may be longer than the box: the box shows its
// entry shortened (a list in brackets by whole items, "All pictures (*.bmp
// *.png …)"), with the whole entry in its tooltip, and its popup is as wide
// as its longest entry.

#include <QComboBox>

namespace platform {

class ElidingComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit ElidingComboBox(QWidget* parent = nullptr);

    // What the box shows of its current entry, and where.
    QString ShownText() const;
    QRect TextRect() const;

    void showPopup() override;

    // The tooltip shown: the whole entry over the tooltip given, when the
    // box shortens it.
    QString ShownToolTip() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

// `text` shortened to `width` pixels: a bracketed list loses whole items
// from its end, else the end goes.
QString ElidedChoice(const QString& text, const QFontMetrics& metrics, int width);

} // namespace platform
