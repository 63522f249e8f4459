#include "controls/tfile_listbox.h"

#include "files/folder_listing.h"
#include "app/handler_guard.h"
#include "files/native_path.h"

#include <QFile>
#include <QKeyEvent>

#include <algorithm>
#include <fnmatch.h>

namespace platform {

TFileListBox::TFileListBox(QWidget* parent) : ItemListBox(parent)
{
}

void TFileListBox::SetMask(const QString& mask)
{
    mask_ = mask;
    Update();
}

void TFileListBox::SetDirectory(const QString& directory)
{
    SetNativeDirectory(QFile::encodeName(directory));
}

void TFileListBox::SetNativeDirectory(const QByteArray& directory)
{
    directory_ = directory;
    Update();
}

QString TFileListBox::Directory() const
{
    return ShownName(directory_);
}

void TFileListBox::Update()
{
    clear();
    names_.clear();
    pressed_ = false;
    if (directory_.isEmpty())
        return;
    std::vector<FolderEntry> entries;
    try {
        entries = ListFolder(directory_, FolderEntryKind::File);
    } catch (const FolderError&) {
        return; // the directory list says so
    }
    // Several patterns may be given, separated by ';'.
    std::vector<QByteArray> patterns;
    for (const QString& pattern : mask_.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        patterns.push_back(pattern.toUtf8());
    const auto matches = [&](const QByteArray& name) {
        return std::any_of(patterns.begin(), patterns.end(), [&](const QByteArray& pattern) {
            return ::fnmatch(pattern.constData(), name.constData(), FNM_CASEFOLD) == 0;
        });
    };
    QStringList shown;
    for (FolderEntry& entry : entries) {
        if (!entry.file || !matches(entry.name))
            continue;
        shown << entry.shown;
        names_.push_back(std::move(entry.name));
    }
    // All entries at once: one insertion for the view to lay out, not one
    // for each of a large folder's files.
    addItems(shown);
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

bool TFileListBox::SelectNativeFile(const QByteArray& nativeName)
{
    for (int row = 0; row < count(); ++row)
        if (names_[std::size_t(row)] == nativeName) {
            setCurrentItem(item(row));
            item(row)->setSelected(true);
            return true;
        }
    clearSelection();
    return false;
}

QListWidgetItem* TFileListBox::selectedEntry() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

QByteArray TFileListBox::NativeFileName() const
{
    const QListWidgetItem* item = selectedEntry();
    return item == nullptr ? QByteArray() : JoinPath(directory_, names_[std::size_t(row(item))]);
}

QString TFileListBox::FileName() const
{
    const QByteArray native = NativeFileName();
    return native.isEmpty() ? QString() : ShownName(native);
}

void TFileListBox::ActivateEntry(int row)
{
    if (item(row) == nullptr)
        return;
    ItemListBox::ActivateEntry(row);
    open(std::nullopt);
}

void TFileListBox::open(std::optional<PressRecord> press)
{
    openingPress_ = press;
    CallHandler(OnClick);
    openingPress_.reset();
}

void TFileListBox::notePress(QMouseEvent* event)
{
    pressed_ = true;
    selectedAtPress_ = selectedEntry();
    pressedEntry_ = itemAt(event->position().toPoint());
    press_ = PressRecord::Of(event);
}

void TFileListBox::mousePressEvent(QMouseEvent* event)
{
    notePress(event);
    ItemListBox::mousePressEvent(event);
}

void TFileListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    notePress(event);
    ItemListBox::mouseDoubleClickEvent(event);
}

// A click of any button on an entry, or a press dragged onto another one,
// opens the selected entry; so does a click on the entry already selected.
void TFileListBox::mouseReleaseEvent(QMouseEvent* event)
{
    ItemListBox::mouseReleaseEvent(event);
    if (!pressed_)
        return;
    pressed_ = false;
    QListWidgetItem* selected = selectedEntry();
    if (selected == nullptr)
        return;
    const bool changed = selected != selectedAtPress_;
    const bool clickedOnIt = pressedEntry_ == selected && itemAt(event->position().toPoint()) == selected;
    if (changed || clickedOnIt)
        open(press_);
}

// Arrow keys, Home, End, page keys and typing a name move the selection;
// Space and Enter open the current entry, selected or not.
void TFileListBox::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        if (QListWidgetItem* current = currentItem()) {
            current->setSelected(true);
            open(std::nullopt);
        }
        return;
    }
    const QListWidgetItem* before = selectedEntry();
    ItemListBox::keyPressEvent(event);
    // A move that stays on the one current entry selects it.
    const bool navigation = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End ||
                            key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    if (navigation && selectedEntry() == nullptr && currentItem() != nullptr)
        currentItem()->setSelected(true);
    if (selectedEntry() != nullptr && selectedEntry() != before)
        open(std::nullopt);
}

} // namespace platform
