#include "tapplication.h"

#include "accessibility.h"
#include "tform.h"

#include <QAccessible>
#include <QIcon>
#include <QMessageBox>

#include <exception>

namespace platform {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    title_ = TitleFromProgramPath(applicationFilePath().isEmpty() ? QString::fromLocal8Bit(argv[0])
                                                                   : applicationFilePath());
    setApplicationName(title_);
    setApplicationDisplayName(QString());
    setWindowIcon(QIcon(QStringLiteral(":/MAINICON.png")));
    // Only the main form's closing ends the program.
    setQuitOnLastWindowClosed(false);
    QAccessible::installFactory(AccessibilityFactory);
}

QString TApplication::TitleFromProgramPath(const QString& path)
{
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name.left(1) + name.mid(1).toLower();
}

void TApplication::RegisterForm(TForm* form)
{
    if (mainForm_.isNull())
        mainForm_ = form;
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowErrorBox(QString::fromStdString(error.what()));
    } catch (...) {
        ShowErrorBox(QStringLiteral("Unexpected error"));
    }
    return false;
}

TApplication* Application()
{
    return dynamic_cast<TApplication*>(QCoreApplication::instance());
}

void ShowErrorBox(const QString& message)
{
    const TApplication* app = Application();
    QMessageBox box(QMessageBox::Critical, app ? app->Title() : QString(), message + QLatin1Char('.'),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace platform
