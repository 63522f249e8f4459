#include "tfile_listbox.h"

#include "handler_guard.h"

#include <QDir>
#include <QKeyEvent>

namespace platform {

TFileListBox::TFileListBox(QWidget* parent) : ItemListBox(parent)
{
    // A click, on a new entry or the selected one, is one selection.
    connect(this, &QListWidget::itemClicked, this, [this] { CallHandler(OnClick); });
}

void TFileListBox::SetMask(const QString& mask)
{
    mask_ = mask;
    Update();
}

void TFileListBox::SetDirectory(const QString& directory)
{
    directory_ = directory;
    Update();
}

void TFileListBox::Update()
{
    clear();
    if (directory_.isEmpty())
        return;
    // No QDir::CaseSensitive: the mask matches in any letter case.
    const QDir dir(directory_, mask_, QDir::Name | QDir::IgnoreCase, QDir::Files);
    addItems(dir.entryList());
    applyItemHeight();
}

bool TFileListBox::SelectFile(const QString& name)
{
    const QList<QListWidgetItem*> found = findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found.isEmpty()) {
        clearSelection();
        return false;
    }
    setCurrentItem(found.first());
    found.first()->setSelected(true);
    return true;
}

QString TFileListBox::FileName() const
{
    const QListWidgetItem* item = currentItem();
    if (item == nullptr || !item->isSelected())
        return QString();
    return QDir(directory_).filePath(item->text());
}

// Arrow keys, Home, End, page keys and typing a name move the selection.
void TFileListBox::keyPressEvent(QKeyEvent* event)
{
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before && currentRow() >= 0)
        CallHandler(OnClick);
}

} // namespace platform
