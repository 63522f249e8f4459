#pragma once
// The application object: title, icon, the error box, and the main form
// whose closing ends the program.

#include "app/tform.h"

#include <QApplication>
#include <QPointer>
#include <QString>

namespace platform {

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);

    // The program file's name after the last "/", cut at its first ".",
    // every letter after the first in lower case.
    static QString TitleFromProgramPath(const QString& path);
    QString Title() const { return title_; }

    // The first form registered becomes the main form (the next one does
    // once that has been destroyed).
    void RegisterForm(TForm* form);
    TForm* MainForm() const { return mainForm_; }

    // A last safety net: an exception that escaped a handler anyway is
    // shown instead of ending the program.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    QString title_;
    QPointer<TForm> mainForm_;
};

// The one application object, once created.
TApplication* Application();

// The error box: text = message + "." (a message ending in "?" as it is),
// caption = the application title, stop icon, one OK button; modal;
// returns when dismissed.
void ShowErrorBox(const QString& message);

} // namespace platform
