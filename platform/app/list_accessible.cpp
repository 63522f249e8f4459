/*
 * Gives an ItemListBox an accessibility tree with one ListItemAccessible child per row.
 * ListAccessible makes a row's interface only when a client first asks for it in child(),
 * registers it with QAccessible and keeps its id in items_ by row. When the model is reset,
 * reordered or gains or loses rows, every cached interface is deleted, since a row number may then
 * name another entry. Each row interface reads its text, place and state from the list when asked.
 */
#include "list_accessible.h"

#include "item_listbox.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace platform {

namespace {

// Holds only the list and a row number, not the entry, so each answer reflects the list at the
// moment it is asked.
class ListItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ListItemAccessible(ItemListBox* list, int row) : list_(list), row_(row) {}

    // False once the list is destroyed or the row lies past its end; text, rect, state and
    // doAction check it before touching an entry.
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
        return list_->item(row_)->text().trimmed();
    }

    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const QRect area = list_->visualItemRect(list_->item(row_));
        // visualItemRect is in viewport coordinates, so its top-left corner is mapped to the
        // screen and its size kept.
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
        state.focused = list_->hasFocus() && list_->currentItem() == entry;
        // Offscreen when the row lies wholly outside the visible viewport, for example when it is
        // scrolled past.
        state.offscreen = !list_->viewport()->rect().intersects(list_->visualItemRect(entry));
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    // The queued lambda copies the QPointer and the row, so it does nothing if the list is gone by
    // the time it runs.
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
    QPointer<ItemListBox> list_;
    int row_;
};

class ListAccessible : public QAccessibleWidget {
public:
    explicit ListAccessible(ItemListBox* list) : QAccessibleWidget(list, QAccessible::List)
    {
        // Entries are made anew whenever the list is filled again.
        QAbstractItemModel* model = list->model();
        // The list is the connections' context, so they are dropped when the list is destroyed.
        QObject::connect(model, &QAbstractItemModel::modelReset, list, [this] { forgetItems(); });
        QObject::connect(model, &QAbstractItemModel::layoutChanged, list, [this] { forgetItems(); });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, list, [this] { forgetItems(); });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, list, [this] { forgetItems(); });
    }
    ~ListAccessible() override { forgetItems(); }

    ItemListBox* list() const { return static_cast<ItemListBox*>(widget()); }

    int childCount() const override { return list()->count(); }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // A cached id gives back the interface made earlier, so a client sees the same object for
        // a row until the cache is cleared.
        if (const auto known = items_.constFind(index); known != items_.constEnd())
            return QAccessible::accessibleInterface(known.value());
        auto* item = new ListItemAccessible(list(), index);
        // QAccessible owns the registered interface until forgetItems deletes it by id.
        items_.insert(index, QAccessible::registerAccessibleInterface(item));
        return item;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Only rows already handed out are in items_, so any other interface gives -1.
        for (auto it = items_.constBegin(); it != items_.constEnd(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The client's point is global and is mapped into the viewport before itemAt; a point over
        // no entry gives nullptr.
        const QPoint inView = list()->viewport()->mapFromGlobal(QPoint(x, y));
        const QListWidgetItem* entry = list()->itemAt(inView);
        return entry != nullptr ? child(list()->row(entry)) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        // With no current row, currentRow is -1, and child's range check turns that into nullptr.
        return list()->hasFocus() ? child(list()->currentRow()) : nullptr;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.focusable = true;
        return state;
    }

private:
    void forgetItems()
    {
        // Clearing the map after deleting keeps child from handing out a deleted id.
        for (const QAccessible::Id id : std::as_const(items_))
            QAccessible::deleteAccessibleInterface(id);
        items_.clear();
    }

    // Mutable because child, a const method, fills it.
    mutable QHash<int, QAccessible::Id> items_;
};

} // namespace

QAccessibleInterface* CreateListAccessible(ItemListBox* list)
{
    return new ListAccessible(list);
}

} // namespace platform
