#pragma once
// The directory and file lists as accessibility clients see them: a list
// named by its accessible name and labelled by the label whose buddy it is
// (Qt's own interface for item views reports no relations), whose entries
// are list items with their text, selection and focus, and a "press" that
// does what Enter does.

class QAccessibleInterface;

namespace platform {

class ItemListBox;

QAccessibleInterface* CreateListAccessible(ItemListBox* list);

} // namespace platform
