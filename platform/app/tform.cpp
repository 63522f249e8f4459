#include "tform.h"

#include "handler_guard.h"
#include "tapplication.h"

#include <QCloseEvent>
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

    // Application modality blocks input to every other window.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();

    QEventLoop loop;
    modalLoop_ = &loop;
    loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;

    hide();
    setWindowModality(Qt::NonModal);
    if (previouslyActive) {
        previouslyActive->raise();
        previouslyActive->activateWindow();
    }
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
