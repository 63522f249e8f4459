/*
 * Shows the chain of folders from "/" down to the current directory, then that directory's
 * subfolders, each item carrying its native path under kPathRole. SetNativeDirectory checks the
 * path, rebuilds every row, hands the directory to the linked file list and then emits
 * directoryChanged. A double click, Enter or ActivateEntry reads the stored path back from the
 * item and calls SetNativeDirectory with it.
 */
#include "controls/tdirectory_listbox.h"

#include "files/folder_listing.h"
#include "app/handler_guard.h"
#include "files/native_path.h"
#include "controls/tfile_listbox.h"

#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace platform {

namespace {

QListWidgetItem* entry(const QString& name, const QByteArray& path, int depth)
{
    // Indentation stops at kMaxIndentedDepth: a folder at depth 9 gets 6 levels, 12 spaces, the
    // same as one at depth 6.
    const int indent = std::min(depth, TDirectoryListBox::kMaxIndentedDepth);
    auto* item = new QListWidgetItem(QString(indent * 2, QLatin1Char(' ')) + name);
    item->setData(TDirectoryListBox::kPathRole, path);
    item->setToolTip(ShownName(path));
    return item;
}

} // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : ItemListBox(parent)
{
    // Long or deep names scroll sideways instead of turning into "...".
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(this, &QListWidget::itemDoubleClicked, this, &TDirectoryListBox::openEntry);
}

void TDirectoryListBox::SetFileList(TFileListBox* fileList)
{
    fileList_ = fileList;
    if (fileList_ != nullptr)
        fileList_->SetNativeDirectory(directory_);
}

QString TDirectoryListBox::Directory() const
{
    return ShownName(directory_);
}

void TDirectoryListBox::SetDirectory(const QString& directory)
{
    SetNativeDirectory(QFile::encodeName(directory));
}

void TDirectoryListBox::SetNativeDirectory(const QByteArray& directory)
{
    const QByteArray path = CleanPath(directory);
    struct stat info {};
    const bool found = ::stat(path.constData(), &info) == 0;
    if (!found || !S_ISDIR(info.st_mode)) {
        // When stat succeeded the path is not a directory, so errno holds nothing useful and the
        // ENOTDIR text is used instead.
        const std::string reason = found ? std::strerror(ENOTDIR) : std::strerror(errno);
        throw FolderError("Cannot read folder " + ShownName(path).toStdString() + ": " + reason);
    }
    // Nothing is changed until the check passes, so a missing folder leaves the list and
    // directory_ as they were.
    directory_ = path;

    clear();
    // The chain of ancestors, root first.
    addItem(entry(QStringLiteral("/"), "/", 0));
    QByteArray walked;
    int depth = 0;
    // For "/usr/lib" this adds "/usr" at depth 1 and "/usr/lib" at depth 2; empty parts from
    // leading or doubled slashes are skipped.
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty())
            continue;
        walked += '/' + part;
        addItem(entry(ShownName(part), walked, ++depth));
    }
    // The current row is set before the subfolders are added, so it marks the directory itself,
    // the last ancestor.
    setCurrentRow(count() - 1);
    std::string unreadable;
    try {
        for (const FolderEntry& child : ListFolder(path, FolderEntryKind::Folder))
            if (child.folder)
                addItem(entry(child.shown, JoinPath(path, child.name), depth + 1));
    } catch (const FolderError& error) {
        // A folder that cannot be read still becomes current, with only its ancestors shown; the
        // error is rethrown only after the file list and listeners have been told.
        unreadable = error.what();
    }
    scrollToItem(currentItem());
    // Deep names are indented, so the view is scrolled back to its left edge.
    horizontalScrollBar()->setValue(0);

    if (fileList_ != nullptr)
        fileList_->SetNativeDirectory(directory_);
    emit directoryChanged(Directory());
    if (!unreadable.empty())
        throw FolderError(unreadable);
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        openEntry(currentItem());
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TDirectoryListBox::openEntry(const QListWidgetItem* item)
{
    // With no current row, Enter passes a null item, which does nothing.
    if (item != nullptr)
        CallHandler([&] { SetNativeDirectory(item->data(kPathRole).toByteArray()); });
}

} // namespace platform
