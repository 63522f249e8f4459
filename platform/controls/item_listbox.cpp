#include "controls/item_listbox.h"

namespace platform {

ItemListBox::ItemListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void ItemListBox::setItemHeight(int height)
{
    itemHeight_ = height;
    setUniformItemSizes(height > 0);
    applyItemHeight();
}

void ItemListBox::ActivateEntry(int row)
{
    if (QListWidgetItem* entry = item(row)) {
        setCurrentItem(entry);
        entry->setSelected(true);
    }
}

void ItemListBox::applyItemHeight()
{
    if (itemHeight_ <= 0)
        return;
    for (int i = 0; i < count(); ++i)
        item(i)->setSizeHint(QSize(0, itemHeight_));
}

} // namespace platform
