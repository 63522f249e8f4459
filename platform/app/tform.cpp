#include "tform.h"

#include "handler_guard.h"
#include "tapplication.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QHideEvent>
#include <QWindow>
#include <QEventLoop>
#include <QPointer>

namespace platform {

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setFont(DesignFont(11));
    if (TApplication* app = Application())
        app->RegisterForm(this);
}

QFont TForm::DesignFont(int pixelHeight, bool bold)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

void TForm::SetDesignedFrame(const QRect& outer)
{
    move(outer.topLeft());
    resize(outer.width() - 2 * kBorder, outer.height() - 2 * kBorder - kCaption);
}

void TForm::SetColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
    setAutoFillBackground(true);
}

void TForm::ShowModal()
{
    if (modalLoop_ != nullptr)
        return;
    // A press that opened this window must not keep its mouse grab.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    QPointer<QWidget> previouslyActive = QApplication::activeWindow();

    // The window manager keeps a modal window above the window it blocks,
    // and minimises and restores the two together: without this link it
    // could minimise the owner away and leave only a blocked window.
    QPointer<QWidget> owner = blockedWindow();
    create();
    if (owner && owner->windowHandle() != nullptr)
        windowHandle()->setTransientParent(owner->windowHandle());

    // Application modality blocks input to every other window.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();

    QEventLoop loop;
    modalLoop_ = &loop;
    notifyModalStateChanged();
    loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
    notifyModalStateChanged();

    hide();
    setWindowModality(Qt::NonModal);
    if (windowHandle() != nullptr)
        windowHandle()->setTransientParent(nullptr);
    if (previouslyActive) {
        previouslyActive->raise();
        previouslyActive->activateWindow();
    }
}

// The window this one blocks when shown modally: the modal window on top,
// or else the main form.
QWidget* TForm::blockedWindow() const
{
    QWidget* owner = QApplication::activeModalWidget();
    if (owner == nullptr)
        if (TApplication* app = Application())
            owner = app->MainForm();
    return owner != this && owner != nullptr && owner->isVisible() ? owner : nullptr;
}

// Hidden by code rather than closed, a modal display ends too; a hide that
// the window system reports (minimising) does not end it.
void TForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (modalLoop_ != nullptr && !event->spontaneous())
        modalLoop_->exit();
}

void TForm::notifyModalStateChanged()
{
    QAccessible::State changed;
    changed.modal = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void TForm::closeEvent(QCloseEvent* event)
{
    CallHandler(OnClose);
    event->accept();
    if (modalLoop_ != nullptr)
        modalLoop_->exit();
    if (TApplication* app = Application(); app && app->MainForm() == this)
        QCoreApplication::quit();
}

} // namespace platform
