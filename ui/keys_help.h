#pragma once
// F1 in a window (and `?` where the window asks for it) shows that window's
// keys over it: what a person can find without the manual. The manual page
// and the README stay the reference.

#include <QList>
#include <QString>

class QWidget;

struct KeyHelp {
    QString keys;
    QString what;
};

// The box's text of `keys`, as shown: a table of keys and what each does.
QString KeysHelpText(const QList<KeyHelp>& keys);

void AddKeysHelp(QWidget* window, QList<KeyHelp> keys, bool questionMarkToo = false);
