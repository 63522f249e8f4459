#include "app/accessibility.h"

#include "app/tapplication.h"
#include "controls/item_listbox.h"
#include "controls/list_accessible.h"
#include "controls/tdrive_combobox.h"
#include "app/tform.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>

namespace platform {

namespace {

class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(TForm* form) : QAccessibleWidget(form) {}

    QAccessible::Role role() const override
    {
        const TApplication* app = Application();
        return app != nullptr && app->MainForm() == widget() ? QAccessible::Window : QAccessible::Dialog;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.modal = static_cast<const TForm*>(widget())->IsShownModally();
        return state;
    }
};

// Named by its accessible name; its value is the chosen file system, its
// one action opens the list, and its child is that list of file systems
// (the popup's view, whose entries the toolkit exposes), as the toolkit's
// own combo box has it.
class DriveBoxAccessible : public QAccessibleWidget {
public:
    explicit DriveBoxAccessible(TDriveComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override
    {
        const auto* box = static_cast<const TDriveComboBox*>(widget());
        if (kind == QAccessible::Value)
            return box->currentText();
        if (kind == QAccessible::Name && !box->accessibleName().isEmpty())
            return box->accessibleName();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override { return {showMenuAction()}; }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction())
            static_cast<TDriveComboBox*>(widget())->showPopup();
    }

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(static_cast<TDriveComboBox*>(widget())->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child != nullptr && child->object() == static_cast<TDriveComboBox*>(widget())->view() ? 0 : -1;
    }
};

} // namespace

QAccessibleInterface* AccessibilityFactory(const QString&, QObject* object)
{
    if (auto* form = qobject_cast<TForm*>(object))
        return new FormAccessible(form);
    if (auto* box = qobject_cast<TDriveComboBox*>(object))
        return new DriveBoxAccessible(box);
    if (auto* list = qobject_cast<ItemListBox*>(object))
        return CreateListAccessible(list);
    return nullptr;
}

} // namespace platform
