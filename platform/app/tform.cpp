#include "app/tform.h"

#include "app/handler_guard.h"
#include "app/tapplication.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QCloseEvent>
#include <QHideEvent>
#include <QWindow>
#include <QEventLoop>
#include <QPointer>

#include <algorithm>
#include <cmath>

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
    // On X11 a window's transient parent reaches the window manager
    // (WM_TRANSIENT_FOR) only for dialog windows. A window shown modally is
    // one, keeping its minimise and maximise buttons.
    if (windowType() != Qt::Dialog) {
        const QRect frame = geometry();
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                       Qt::WindowCloseButtonHint);
        setGeometry(frame);
    }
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

namespace {

// Relative luminance and contrast ratio as the web content guidelines define them.
double luminance(const QColor& colour)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr double kReadableContrast = 4.5;

// Black where it reads on `background`; else the palette's own text colour.
void designBlack(QWidget* widget, QPalette::ColorRole text, QPalette::ColorRole background, const QPalette& palette)
{
    const QColor wanted = contrast(Qt::black, palette.color(background)) >= kReadableContrast
                              ? QColor(Qt::black)
                              : QApplication::palette(widget).color(text);
    // A style sheet (the designed fonts come in one) paints with its own
    // colour, not the palette's.
    if (!widget->styleSheet().isEmpty()) {
        static const QRegularExpression colourRule(QStringLiteral(R"((^|;)\s*color\s*:[^;]*;?)"));
        QString sheet = widget->styleSheet();
        sheet.replace(colourRule, QStringLiteral("\\1"));
        sheet = sheet.trimmed() + QStringLiteral(" color: %1;").arg(wanted.name());
        if (sheet != widget->styleSheet())
            widget->setStyleSheet(sheet);
        return;
    }
    QPalette own = widget->palette();
    if (own.color(text) == wanted)
        return;
    own.setColor(text, wanted);
    widget->setPalette(own);
}

} // namespace

void TForm::applyDesignedTextColours()
{
    const QPalette palette = this->palette();
    for (QLabel* label : findChildren<QLabel*>())
        designBlack(label, QPalette::WindowText, QPalette::Window, palette);
    for (QPushButton* button : findChildren<QPushButton*>())
        designBlack(button, QPalette::ButtonText, QPalette::Button, palette);
}

void TForm::showEvent(QShowEvent* event)
{
    applyDesignedTextColours();
    QWidget::showEvent(event);
}

void TForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applyDesignedTextColours();
    QWidget::changeEvent(event);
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
