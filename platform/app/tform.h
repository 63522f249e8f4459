#pragma once
// The base of every window: caption, colour, the window font, its designed
// frame, a closing handler, and modal display with a nested event loop.

#include <QWidget>

#include <functional>

class QEventLoop;

namespace platform {

class TForm : public QWidget {
    Q_OBJECT

public:
    // The window frame around the client area: a 4-pixel border on each
    // side and a 19-pixel caption.
    static constexpr int kBorder = 4;
    static constexpr int kCaption = 19;

    explicit TForm(QWidget* parent = nullptr);

    // Places the window by its designed outer rectangle (frame included).
    void SetDesignedFrame(const QRect& outer);
    void SetColor(const QColor& color);

    // Shows the window modally and returns once it has been closed (or the
    // application ends). Displays nest.
    void ShowModal();
    bool IsShownModally() const { return modalLoop_ != nullptr; }

    // Runs on every way of closing the window, before it is hidden.
    std::function<void()> OnClose;

    // "MS Sans Serif" at the given pixel height; the system's sans font
    // stands in where that family is missing.
    static QFont DesignFont(int pixelHeight, bool bold = false);

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Captions and button texts are designed black; on a dark background
    // (a dark desktop palette) they take the palette's own text colour.
    void applyDesignedTextColours();
    QWidget* blockedWindow() const;
    // Tells accessibility clients that the modal state changed.
    void notifyModalStateChanged();

    QEventLoop* modalLoop_ = nullptr;
};

} // namespace platform
