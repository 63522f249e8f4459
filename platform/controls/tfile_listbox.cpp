#include "controls/tfile_listbox.h"

#include "files/folder_listing.h"
#include "app/handler_guard.h"
#include "files/native_path.h"

#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSet>

#include <algorithm>
#include <fnmatch.h>

namespace platform {

namespace {

// Past this many entries come or gone, filling the list anew is quicker
// than inserting each (every insertion moves the rows after it).
constexpr std::size_t kMostSingleChanges = 2000;

} // namespace

TFileListBox::TFileListBox(QWidget* parent) : ItemListBox(parent)
{
    relistTimer_.setSingleShot(true);
    connect(&relistTimer_, &QTimer::timeout, this, &TFileListBox::Relist);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { folderChanged(); });
}

TFileListBox::~TFileListBox()
{
    // Its result is posted to this list: the worker ends first.
    if (lister_.joinable())
        lister_.join();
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
    ++generation_;
    watch();
    fill(directory_.isEmpty() ? Listing{} : listingOf(directory_, mask_));
}

// Runs on the worker thread too: touches no widget.
TFileListBox::Listing TFileListBox::listingOf(const QByteArray& directory, const QString& mask)
{
    std::vector<FolderEntry> entries;
    try {
        entries = ListFolder(directory, FolderEntryKind::File);
    } catch (const FolderError&) {
        return {}; // the directory list says so
    }
    // Several patterns may be given, separated by ';'.
    std::vector<QByteArray> patterns;
    for (const QString& pattern : mask.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        patterns.push_back(pattern.toUtf8());
    const auto matches = [&](const QByteArray& name) {
        return std::any_of(patterns.begin(), patterns.end(), [&](const QByteArray& pattern) {
            return ::fnmatch(pattern.constData(), name.constData(), FNM_CASEFOLD) == 0;
        });
    };
    Listing listing;
    for (FolderEntry& entry : entries) {
        if (!entry.file || !matches(entry.name))
            continue;
        listing.shown << entry.shown;
        listing.names.push_back(std::move(entry.name));
    }
    return listing;
}

void TFileListBox::fill(Listing listing)
{
    clear();
    pressed_ = false;
    names_ = std::move(listing.names);
    // All entries at once: one insertion for the view to lay out, not one
    // for each of a large folder's files.
    addItems(listing.shown);
}

void TFileListBox::watch()
{
    const QString wanted = QFile::decodeName(directory_);
    const QStringList watched = watcher_.directories();
    if (watched == QStringList{wanted})
        return;
    if (!watched.isEmpty())
        watcher_.removePaths(watched);
    relistTimer_.stop();
    // A folder that cannot be watched (gone, or a name the watcher cannot
    // spell) is listed when entered, as before.
    if (!directory_.isEmpty())
        watcher_.addPath(wanted);
}

// A change after a quiet spell is listed at once; a burst of them (a
// camera writing a photo) once, kRelistIntervalMs after the last listing began.
void TFileListBox::folderChanged()
{
    if (listing_) {
        changedWhileListing_ = true;
        return;
    }
    if (relistTimer_.isActive())
        return;
    const qint64 since = sinceRelist_.isValid() ? sinceRelist_.elapsed() : kRelistIntervalMs;
    relistTimer_.start(int(std::max<qint64>(0, kRelistIntervalMs - since)));
}

void TFileListBox::Relist()
{
    if (listing_) {
        changedWhileListing_ = true;
        return;
    }
    if (directory_.isEmpty())
        return;
    listing_ = true;
    changedWhileListing_ = false;
    sinceRelist_.start();
    if (lister_.joinable())
        lister_.join();
    lister_ = std::thread([this, directory = directory_, mask = mask_, before = names_, generation = generation_] {
        Relisting relisting = relistingOf(before, listingOf(directory, mask));
        relisting.generation = generation;
        {
            const std::lock_guard lock(listedMutex_);
            listed_ = std::move(relisting);
        }
        QMetaObject::invokeMethod(this, [this] { takeRelisting(); }, Qt::QueuedConnection);
    });
}

TFileListBox::Relisting TFileListBox::relistingOf(const std::vector<QByteArray>& before, Listing listing)
{
    Relisting relisting;
    const QSet<QByteArray> now(listing.names.begin(), listing.names.end());
    const QSet<QByteArray> had(before.begin(), before.end());
    for (std::size_t row = 0; row < before.size(); ++row)
        if (!now.contains(before[row]))
            relisting.gone.push_back(int(row));
    // Both lists are in one order: what stays keeps its order, and each
    // new entry's row in the new list is where it goes.
    for (std::size_t index = 0; index < listing.names.size(); ++index)
        if (!had.contains(listing.names[index]))
            relisting.came.push_back(index);
    relisting.whole = relisting.gone.size() + relisting.came.size() > kMostSingleChanges;
    relisting.listing = std::move(listing);
    return relisting;
}

void TFileListBox::takeRelisting()
{
    if (lister_.joinable())
        lister_.join();
    listing_ = false;
    std::optional<Relisting> relisting;
    {
        const std::lock_guard lock(listedMutex_);
        relisting.swap(listed_);
    }
    // A list filled again meanwhile (another folder, another mask) is
    // newer than this.
    if (relisting && relisting->generation == generation_)
        apply(std::move(*relisting));
    if (changedWhileListing_) {
        changedWhileListing_ = false;
        folderChanged();
    }
    emit relisted();
}

void TFileListBox::apply(Relisting relisting)
{
    if (relisting.gone.empty() && relisting.came.empty())
        return;
    const auto nameAt = [this](const QListWidgetItem* entry) {
        return entry == nullptr ? std::optional<QByteArray>() : std::optional(names_[std::size_t(row(entry))]);
    };
    const std::optional<QByteArray> selected = nameAt(selectedEntry()), current = nameAt(currentItem()),
                                    top = nameAt(itemAt(QPoint(0, 0)));
    const int sideways = horizontalScrollBar()->value();
    Listing& listing = relisting.listing;
    if (relisting.whole) {
        fill(std::move(listing));
        const auto rowOf = [this](const std::optional<QByteArray>& name) {
            const auto found = name ? std::find(names_.begin(), names_.end(), *name) : names_.end();
            return found == names_.end() ? nullptr : item(int(found - names_.begin()));
        };
        if (QListWidgetItem* entry = rowOf(current))
            setCurrentItem(entry, QItemSelectionModel::NoUpdate);
        if (QListWidgetItem* entry = rowOf(selected))
            entry->setSelected(true);
    } else {
        // What stays is never taken out: its selection stays with it.
        for (auto gone = relisting.gone.rbegin(); gone != relisting.gone.rend(); ++gone) {
            delete takeItem(*gone);
            names_.erase(names_.begin() + *gone);
        }
        for (const std::size_t row : relisting.came) {
            insertItem(int(row), listing.shown[qsizetype(row)]);
            names_.insert(names_.begin() + std::ptrdiff_t(row), std::move(listing.names[row]));
        }
    }
    // The entry that was at the top of the view stays there.
    if (top) {
        const auto found = std::find(names_.begin(), names_.end(), *top);
        if (found != names_.end())
            scrollToItem(item(int(found - names_.begin())), QAbstractItemView::PositionAtTop);
    }
    horizontalScrollBar()->setValue(sideways);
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
