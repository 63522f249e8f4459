/*
 * Fills a combo box with the root paths of the mounted, ready volumes, plus "/" and the root that
 * holds a given directory. Each root appears once, the roots are sorted, and the holder is
 * selected. Choosing an entry moves the linked directory list, going to the process's current
 * directory when that lies on the chosen root.
 */
#include "controls/tdrive_combobox.h"

#include "app/handler_guard.h"
#include "controls/tdirectory_listbox.h"

#include <QDir>
#include <QStorageInfo>

#include <algorithm>

namespace platform {

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::activated, this, &TDriveComboBox::driveChosen);
}

void TDriveComboBox::SetDirList(TDirectoryListBox* dirList)
{
    dirList_ = dirList;
}

void TDriveComboBox::Refresh(const QString& directory)
{
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        // Several mounts can report the same root path; each is listed once.
        if (volume.isValid() && volume.isReady() && !roots.contains(volume.rootPath()))
            roots << volume.rootPath();
    }
    // The file system that holds the directory is listed even where the
    // list of mounted ones leaves it out (/proc, /dev, and the like).
    const QString holder = QStorageInfo(directory).rootPath();
    for (const QString& root : {QStringLiteral("/"), holder})
        if (!root.isEmpty() && !roots.contains(root))
            roots << root;
    // Every root begins with '/', so "/" sorts first.
    std::sort(roots.begin(), roots.end());

    clear();
    for (const QString& root : roots)
        addItem(root, root);
    // An empty holder selects "/".
    setCurrentIndex(findData(holder.isEmpty() ? QStringLiteral("/") : holder));
}

void TDriveComboBox::driveChosen(int index)
{
    if (dirList_ == nullptr || index < 0)
        return;
    const QString root = itemData(index).toString();
    const QString current = QDir::currentPath();
    // If the current directory is /mnt/data/work and /mnt/data is chosen, the list goes to
    // /mnt/data/work; choosing "/" goes to "/".
    const bool currentIsOnIt = QStorageInfo(current).rootPath() == root;
    CallHandler([&] { dirList_->SetDirectory(currentIsOnIt ? current : root); });
}

} // namespace platform
