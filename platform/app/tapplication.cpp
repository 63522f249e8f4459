#include "app/tapplication.h"

#include "app/accessibility.h"
#include "app/tform.h"

#include <QAccessible>
#include <QIcon>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>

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

namespace {

// A text the message box's label would cut: long, or with a run of
// characters it cannot break (a long path, a pasted field).
bool needsScrolling(const QString& text)
{
    constexpr int kLongText = 400;
    constexpr int kLongRun = 60;
    if (text.size() > kLongText)
        return true;
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > kLongRun)
            return true;
    }
    return false;
}

// Shows the box's text in a read-only field that wraps anywhere and
// scrolls, in the label's place, so that all of it can be read.
void showScrollingText(QMessageBox& box, const QString& text)
{
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (label == nullptr || grid == nullptr)
        return;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
    auto* view = new QPlainTextEdit(text, &box);
    view->setObjectName(QStringLiteral("ErrorText"));
    view->setReadOnly(true);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view->setFrameShape(QFrame::NoFrame);
    view->viewport()->setAutoFillBackground(false);
    view->setAccessibleName(text.left(200));
    const QFontMetrics metrics(view->font());
    view->setMinimumSize(metrics.averageCharWidth() * 60, metrics.lineSpacing() * 4);
    view->setMaximumHeight(metrics.lineSpacing() * 16);
    label->hide();
    grid->addWidget(view, row, column, rows, columns);
}

} // namespace

void ShowErrorBox(const QString& message)
{
    const TApplication* app = Application();
    // A message that asks (a hint: "did you mean ...?") ends as it is.
    const QString text = message.endsWith(QLatin1Char('?')) ? message : message + QLatin1Char('.');
    QMessageBox box(QMessageBox::Critical, app ? app->Title() : QString(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    if (needsScrolling(text))
        showScrollingText(box, text);
    box.exec();
}

} // namespace platform
