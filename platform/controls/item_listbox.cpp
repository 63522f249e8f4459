#include "controls/item_listbox.h"

#include <QStyledItemDelegate>

namespace platform {

namespace {

// Every entry at the list's designed height, asked of the list itself: no
// size kept with each entry, so a list of many entries fills at once.
class DesignedHeightDelegate : public QStyledItemDelegate {
public:
    explicit DesignedHeightDelegate(ItemListBox* list) : QStyledItemDelegate(list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (list_->ItemHeight() > 0)
            size.setHeight(list_->ItemHeight());
        return size;
    }

private:
    ItemListBox* list_;
};

} // namespace

ItemListBox::ItemListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new DesignedHeightDelegate(this));
}

void ItemListBox::setItemHeight(int height)
{
    itemHeight_ = height;
    setUniformItemSizes(height > 0);
    scheduleDelayedItemsLayout();
}

void ItemListBox::ActivateEntry(int row)
{
    if (QListWidgetItem* entry = item(row)) {
        setCurrentItem(entry);
        entry->setSelected(true);
    }
}

} // namespace platform
