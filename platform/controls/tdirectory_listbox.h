#pragma once
// The directory list: the path from the root down to the current directory,
// then its subdirectories, indented by depth. A double click or Enter on an
// entry moves there; a linked file list follows.

#include "item_listbox.h"

namespace platform {

class TFileListBox;

class TDirectoryListBox : public ItemListBox {
    Q_OBJECT

public:
    explicit TDirectoryListBox(QWidget* parent = nullptr);

    void SetFileList(TFileListBox* fileList);
    void SetDirectory(const QString& directory);
    QString Directory() const { return directory_; }

    // The path stored with each entry.
    static constexpr int kPathRole = Qt::UserRole;

signals:
    void directoryChanged(const QString& directory);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openEntry(const QListWidgetItem* item);

    QString directory_;
    TFileListBox* fileList_ = nullptr;
};

} // namespace platform
