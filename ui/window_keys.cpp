#include "ui/window_keys.h"

#include "app/handler_guard.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

// A window-wide shortcut: it fires whichever child has the focus (an
// event filter on the window would see only the keys its focused list or
// field left unused), and only while its window is the active one.
void AddControlKey(QWidget* window, Qt::Key key, std::function<void(QWidget* window)> action)
{
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), window);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(false);
    QObject::connect(shortcut, &QShortcut::activated, window,
                     [window, action = std::move(action)] { platform::CallHandler([&] { action(window); }); });
}
