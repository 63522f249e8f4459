#pragma once
// Ctrl and a letter opening a window over any of the program's windows
// (Ctrl+L the calibrations, Ctrl+T the results), from whichever of its
// controls has the focus: a shortcut of the window. Plain letters stay
// the lists' type-ahead search and the fields' typing.

#include <Qt>

#include <functional>

class QWidget;

void AddControlKey(QWidget* window, Qt::Key key, std::function<void(QWidget* window)> action);
