/*
 * Builds what accessibility clients see of an ItemListBox: ListAccessible stands for the list, and
 * for each row it hands out a ListItemAccessible that ListItems makes on first request, registers
 * with Qt and remembers by row. ListItems is a child of the list found again by its object name,
 * so every ListAccessible made for one list shares one table. A reset, layout change, insertion or
 * removal in the list's model unregisters all item interfaces, and the next child() request makes
 * new ones for the current rows. An item's press is queued to ItemListBox::ActivateEntry.
 */
#include "controls/list_accessible.h"

#include "controls/item_listbox.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace platform {

namespace {

// An entry known only by its list and row; it has no QObject of its own and is valid only while
// the list lives and still has that row.
class ListItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ListItemAccessible(ItemListBox* list, int row) : list_(list), row_(row) {}

    bool isValid() const override { return list_ && row_ < list_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid() || kind != QAccessible::Name)
            return QString();
        // The entry's text without leading or trailing white space; other text kinds are empty.
        return list_->item(row_)->text().trimmed();
    }

    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        // visualItemRect is in viewport coordinates, so its corner is mapped to the screen, where
        // clients expect the rectangle.
        const QRect area = list_->visualItemRect(list_->item(row_));
        return QRect(list_->viewport()->mapToGlobal(area.topLeft()), area.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QListWidgetItem* entry = list_->item(row_);
        state.selectable = true;
        state.focusable = true;
        state.selected = entry->isSelected();
        // Focused only while the list itself has keyboard focus and this entry is its current one.
        state.focused = list_->hasFocus() && list_->currentItem() == entry;
        // Offscreen when the entry is scrolled out of the viewport's area.
        state.offscreen = !list_->viewport()->rect().intersects(list_->visualItemRect(entry));
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The action interface is the only extra one; any other type asked for gets null.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    // The lambda holds its own copy of the list pointer, so a list destroyed before the event loop
    // runs it is simply skipped.
    void doAction(const QString& action) override
    {
        // Later, from the event loop: opening an entry may show a modal
        // window, and the client's call must be answered first.
        if (action == pressAction() && isValid())
            QMetaObject::invokeMethod(
                list_.data(), [list = list_, row = row_] { if (list) list->ActivateEntry(row); }, Qt::QueuedConnection);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // A guarded pointer, so a deleted list makes the item report invalid instead of dangling.
    QPointer<ItemListBox> list_;
    // Fixed at creation: when rows move, ListItems deletes the interface rather than updating
    // this.
    int row_;
};

// The item interfaces of one list, by row. Lives with the list (as its
// child) rather than with the list's interface, so that a list being torn
// down never reaches an interface Qt has already deleted.
class ListItems : public QObject {
public:
    // Parented to the list, so it is destroyed with it.
    explicit ListItems(ItemListBox* list) : QObject(list), list_(list)
    {
        // The name that of() searches for; it must stay the same in both places.
        setObjectName(QStringLiteral("ListAccessibleItems"));
        // Entries are made anew whenever the list is filled again.
        QAbstractItemModel* model = list->model();
        connect(model, &QAbstractItemModel::modelReset, this, &ListItems::forget);
        connect(model, &QAbstractItemModel::layoutChanged, this, &ListItems::forget);
        // Insertions and removals shift rows, so interfaces kept by row would name the wrong
        // entries.
        connect(model, &QAbstractItemModel::rowsInserted, this, &ListItems::forget);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &ListItems::forget);
    }
    // Unregisters every item interface it made when the list takes it down.
    ~ListItems() override { forget(); }

    static ListItems* of(ItemListBox* list)
    {
        // Only a direct child with this name is taken, and it is assumed to be a ListItems.
        if (auto* known = list->findChild<QObject*>(QStringLiteral("ListAccessibleItems"), Qt::FindDirectChildrenOnly))
            return static_cast<ListItems*>(known);
        return new ListItems(list);
    }

    QAccessibleInterface* at(int row)
    {
        // A row asked for again gets the interface already registered for it.
        if (const auto known = ids_.constFind(row); known != ids_.constEnd())
            return QAccessible::accessibleInterface(known.value());
        auto* item = new ListItemAccessible(list_, row);
        // Registered so Qt can hand the interface out by id; forget() deletes it through that id.
        ids_.insert(row, QAccessible::registerAccessibleInterface(item));
        return item;
    }

    int rowOf(const QAccessibleInterface* item) const
    {
        // A linear search over the rows made so far; an interface not made here gives -1.
        for (auto it = ids_.constBegin(); it != ids_.constEnd(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == item)
                return it.key();
        return -1;
    }

private:
    void forget()
    {
        for (const QAccessible::Id id : std::as_const(ids_))
            QAccessible::deleteAccessibleInterface(id);
        ids_.clear();
    }

    ItemListBox* list_;
    QHash<int, QAccessible::Id> ids_;
};

// The list's own interface, with role List and one child per row.
class ListAccessible : public QAccessibleWidget {
public:
    // Takes the list's shared item table, making it if this is the first interface for the list.
    explicit ListAccessible(ItemListBox* list) : QAccessibleWidget(list, QAccessible::List), items_(ListItems::of(list)) {}

    ItemListBox* list() const { return static_cast<ItemListBox*>(widget()); }

    // Counts every row of the list, whether or not its interface has been made yet.
    int childCount() const override { return list()->count(); }

    QAccessibleInterface* child(int index) const override
    {
        // items_ is null once the list has destroyed its table.
        if (index < 0 || index >= childCount() || !items_)
            return nullptr;
        return items_->at(index);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return items_ ? items_->rowOf(child) : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Clients ask with screen coordinates; itemAt needs viewport ones.
        const QPoint inView = list()->viewport()->mapFromGlobal(QPoint(x, y));
        const QListWidgetItem* entry = list()->itemAt(inView);
        return entry != nullptr ? child(list()->row(entry)) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        // With no current row, currentRow() is -1 and child() returns null.
        return list()->hasFocus() ? child(list()->currentRow()) : nullptr;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.focusable = true;
        return state;
    }

private:
    // Guarded, since the table belongs to the list and may be deleted before this interface.
    QPointer<ListItems> items_;
};

} // namespace

QAccessibleInterface* CreateListAccessible(ItemListBox* list)
{
    return new ListAccessible(list);
}

} // namespace platform
