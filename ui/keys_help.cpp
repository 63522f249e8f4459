/*
 * Gives a window shortcuts on F1, and optionally on ?, that open a modal message box over it
 * listing that window's keys as an HTML table. Each shortcut keeps its own copy of the key list,
 * with an F1 row added last.
 */
#include "ui/keys_help.h"

#include "app/handler_guard.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QMessageBox>
#include <QShortcut>
#include <QWidget>

QString KeysHelpText(const QList<KeyHelp>& keys)
{
    QString rows;
    for (const KeyHelp& key : keys)
        rows += QStringLiteral("<tr><td><b>%1</b>&nbsp;&nbsp;</td><td>%2</td></tr>")
                    .arg(key.keys.toHtmlEscaped(), key.what.toHtmlEscaped());
    return QStringLiteral("<p>The keys of this window:</p><table>%1</table>").arg(rows);
}

namespace {

void showKeys(QWidget* window, const QList<KeyHelp>& keys)
{
    QMessageBox box(QMessageBox::Information, QGuiApplication::applicationName(), KeysHelpText(keys), QMessageBox::Ok,
                    window);
    box.setTextFormat(Qt::RichText);
    box.setAccessibleName(QStringLiteral("Keys of %1").arg(window->windowTitle()));
    box.exec();
}

void addShortcut(QWidget* window, const QKeySequence& sequence, const QList<KeyHelp>& keys)
{
    auto* shortcut = new QShortcut(sequence, window);
    // Fires only while the window's top-level window is active. With auto-repeat off, a held key
    // opens one box, not a stream of them.
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(false);
    QObject::connect(shortcut, &QShortcut::activated, window,
                     [window, keys] { platform::CallHandler([&] { showKeys(window, keys); }); });
}

} // namespace

void AddKeysHelp(QWidget* window, QList<KeyHelp> keys, bool questionMarkToo)
{
    // keys came by value, so this row goes only into the window's copy, as its last row.
    keys << KeyHelp{questionMarkToo ? QStringLiteral("F1 or ?") : QStringLiteral("F1"), QStringLiteral("these keys")};
    addShortcut(window, QKeySequence(Qt::Key_F1), keys);
    if (questionMarkToo)
        addShortcut(window, QKeySequence(Qt::Key_Question), keys);
}
