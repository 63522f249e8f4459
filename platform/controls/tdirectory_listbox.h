#pragma once
// The directory list: the path from the root down to the current directory,
// then its subdirectories, indented by depth. A double click or Enter on an
// entry moves there; a linked file list follows.

#include <QListWidget>

namespace platform {

class TFileListBox;

class TDirectoryListBox : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(int itemHeight READ ItemHeight WRITE setItemHeight)

public:
    explicit TDirectoryListBox(QWidget* parent = nullptr);

    void SetFileList(TFileListBox* fileList);
    void SetDirectory(const QString& directory);
    QString Directory() const { return directory_; }

    // The path stored with each entry.
    static constexpr int kPathRole = Qt::UserRole;

    // The height of every entry in pixels (0: as the font needs).
    int ItemHeight() const { return itemHeight_; }
    void setItemHeight(int height);

signals:
    void directoryChanged(const QString& directory);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyItemHeight();

    void openEntry(const QListWidgetItem* item);

    int itemHeight_ = 0;
    QString directory_;
    TFileListBox* fileList_ = nullptr;
};

} // namespace platform
