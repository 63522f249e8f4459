#include "app/accessibility.h"

#include "app/tapplication.h"
#include "controls/item_listbox.h"
#include "controls/list_accessible.h"
#include "app/tform.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>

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

// A combo box (the drive box, the picture-type selector) named by its
// accessible name (our combo boxes are not editable); its value is the chosen entry, its one action opens the
// list, and its child is that list (the popup's view, whose entries the
// toolkit exposes), as the toolkit's own combo box has it.
class NamedComboBoxAccessible : public QAccessibleWidget {
public:
    explicit NamedComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override
    {
        const auto* box = static_cast<const QComboBox*>(widget());
        if (kind == QAccessible::Value)
            return box->currentText();
        // Unnamed, it is named by its entry, as the toolkit has it.
        if (kind == QAccessible::Name)
            return box->accessibleName().isEmpty() ? box->currentText() : box->accessibleName();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override { return {showMenuAction()}; }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction())
            static_cast<QComboBox*>(widget())->showPopup();
    }

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(static_cast<QComboBox*>(widget())->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child != nullptr && child->object() == static_cast<QComboBox*>(widget())->view() ? 0 : -1;
    }
};

} // namespace

QAccessibleInterface* AccessibilityFactory(const QString&, QObject* object)
{
    if (auto* form = qobject_cast<TForm*>(object))
        return new FormAccessible(form);
    // The interface is made as the box is built, before it has its name:
    // the name is looked up when asked.
    if (auto* box = qobject_cast<QComboBox*>(object))
        return new NamedComboBoxAccessible(box);
    if (auto* list = qobject_cast<ItemListBox*>(object))
        return CreateListAccessible(list);
    return nullptr;
}

} // namespace platform
