#pragma once
// What accessibility clients (screen readers) are told beyond Qt's own
// interfaces: of a window, that the main window is a frame, the others are
// dialogs, and that a window shown modally is modal (plain widgets would
// all report a generic client area); of a combo box with an accessible
// name (the drive box, the picture-type selector), that name (Qt's combo
// box reports only its current value as its name); of the lists,
// what controls/list_accessible.h says.

class QAccessibleInterface;
class QObject;
class QString;

namespace platform {

// An accessibility factory (QAccessible::installFactory) for our forms, the
// named combo boxes and the lists.
QAccessibleInterface* AccessibilityFactory(const QString& className, QObject* object);

} // namespace platform
