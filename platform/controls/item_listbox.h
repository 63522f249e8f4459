#pragma once
// A single-selection list whose entries all have one designed height, the
// base of the directory and file lists.

#include <QListWidget>

namespace platform {

class ItemListBox : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(int itemHeight READ ItemHeight WRITE setItemHeight)

public:
    explicit ItemListBox(QWidget* parent = nullptr);

    // The height of every entry in pixels (0: as the font needs).
    int ItemHeight() const { return itemHeight_; }
    void setItemHeight(int height);

    // What an entry's default action does (an accessibility client's
    // "press"): makes it current and selected; the lists open it as Enter
    // would.
    virtual void ActivateEntry(int row);

private:
    int itemHeight_ = 0;
};

} // namespace platform
