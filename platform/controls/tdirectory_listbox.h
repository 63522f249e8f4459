#pragma once
// The directory list: the path from the root down to the current directory,
// then its subdirectories, indented by depth. A double click or Enter on an
// entry moves there; a linked file list follows. Folders are kept by their
// native names and by the path the user walked: a folder entered through a
// link stays under the folder that holds the link.

#include "controls/item_listbox.h"

#include <QByteArray>

namespace platform {

class TFileListBox;

class TDirectoryListBox : public ItemListBox {
    Q_OBJECT

public:
    explicit TDirectoryListBox(QWidget* parent = nullptr);

    void SetFileList(TFileListBox* fileList);
    // Moves to `directory` (made absolute, "." and ".." taken away). A folder
    // that does not exist changes nothing; one that cannot be read is shown,
    // empty, so that the user can go on from it; both throw FolderError.
    void SetDirectory(const QString& directory);
    void SetNativeDirectory(const QByteArray& directory);
    QString Directory() const;
    QByteArray NativeDirectory() const { return directory_; }

    // The native path stored with each entry.
    static constexpr int kPathRole = Qt::UserRole;
    // Deeper folders are indented no further, so that their names stay in view.
    static constexpr int kMaxIndentedDepth = 6;

    void ActivateEntry(int row) override { openEntry(item(row)); }

signals:
    void directoryChanged(const QString& directory);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openEntry(const QListWidgetItem* item);

    QByteArray directory_;
    TFileListBox* fileList_ = nullptr;
};

} // namespace platform
