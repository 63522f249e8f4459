/*
 * Shows a one-time label in an area's top-left corner telling of F1 and ?. The setting is stored
 * before the label appears, so the label is not shown in a later run even if it goes unseen. The
 * label watches its window and its area through event filters and deletes itself at the first key,
 * press or shortcut, or after fifteen seconds.
 */
#include "ui/keys_hint.h"

#include "state/chooser_settings.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int kShownMs = 15000;

// Goes at the first key or press in its window.
class KeysHint : public QLabel {
public:
    KeysHint(QWidget* window, QWidget* area) : QLabel(area)
    {
        setObjectName(QStringLiteral("KeysHint"));
        setText(QStringLiteral("F1 or ? shows this window's keys"));
        setAccessibleName(QStringLiteral("Hint"));
        setAccessibleDescription(text());
        setAutoFillBackground(true);
        setForegroundRole(QPalette::ToolTipText);
        setBackgroundRole(QPalette::ToolTipBase);
        setMargin(6);
        setFrameShape(QFrame::Box);
        adjustSize();
        move(6, 6);
        window->installEventFilter(this);
        area->installEventFilter(this);
        QTimer::singleShot(kShownMs, this, [this] { deleteLater(); });
        show();
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // ShortcutOverride arrives before a shortcut such as F1 acts, so a key taken by a shortcut
        // still dismisses the note.
        if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::ShortcutOverride)
            deleteLater();
        // Events pass on unchanged; the note only watches them.
        return QLabel::eventFilter(watched, event);
    }
};

} // namespace

void ShowKeysHintOnce(QWidget* window, QWidget* area)
{
    if (chooser_settings::KeysHintShown())
        return;
    chooser_settings::SetKeysHintShown();
    new KeysHint(window, area);
}
