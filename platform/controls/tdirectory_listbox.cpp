#include "tdirectory_listbox.h"

#include "tfile_listbox.h"

#include <QDir>
#include <QKeyEvent>

namespace platform {

namespace {

QListWidgetItem* entry(const QString& name, const QString& path, int depth)
{
    auto* item = new QListWidgetItem(QString(depth * 2, QLatin1Char(' ')) + name);
    item->setData(TDirectoryListBox::kPathRole, path);
    return item;
}

} // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : ItemListBox(parent)
{
    connect(this, &QListWidget::itemDoubleClicked, this, &TDirectoryListBox::openEntry);
}

void TDirectoryListBox::SetFileList(TFileListBox* fileList)
{
    fileList_ = fileList;
    if (fileList_ != nullptr)
        fileList_->SetDirectory(directory_);
}

void TDirectoryListBox::SetDirectory(const QString& directory)
{
    const QDir dir(directory);
    if (!dir.exists())
        return;
    directory_ = dir.canonicalPath();

    clear();
    // The chain of ancestors, root first.
    QStringList parts = directory_.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    addItem(entry(QStringLiteral("/"), QStringLiteral("/"), 0));
    QString path;
    for (int i = 0; i < parts.size(); ++i) {
        path += QLatin1Char('/') + parts[i];
        addItem(entry(parts[i], path, i + 1));
    }
    setCurrentRow(count() - 1);
    const int depth = static_cast<int>(parts.size()) + 1;
    const QStringList children = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& child : children)
        addItem(entry(child, dir.filePath(child), depth));
    applyItemHeight();

    if (fileList_ != nullptr)
        fileList_->SetDirectory(directory_);
    emit directoryChanged(directory_);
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
    if (item != nullptr)
        SetDirectory(item->data(kPathRole).toString());
}

} // namespace platform
