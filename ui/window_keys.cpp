#include "window_keys.h"

#include "app/handler_guard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace {

class ControlKey final : public QObject {
public:
    ControlKey(QWidget* window, Qt::Key key, std::function<void(QWidget*)> action)
        : QObject(window), window_(window), key_(key), action_(std::move(action))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window_ || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != key_ || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
            return false;
        platform::CallHandler([this] { action_(window_); });
        return true;
    }

private:
    QWidget* window_;
    Qt::Key key_;
    std::function<void(QWidget*)> action_;
};

} // namespace

void AddControlKey(QWidget* window, Qt::Key key, std::function<void(QWidget* window)> action)
{
    new ControlKey(window, key, std::move(action));
}
