/*
 * Shortens a combo box's entry to fit its box when painting, shows the whole entry in the tooltip
 * when it is shortened, and widens the popup to its widest entry. Painting, ShownText and
 * ShownToolTip all go through ElidedChoice with TextRect's width, so what is painted and what the
 * tooltip adds agree.
 */
#include "controls/eliding_combobox.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QScreen>
#include <QToolTip>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace platform {

QString ElidedChoice(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString ellipsis = QStringLiteral("\u2026");
    // open > 0 requires a name before the bracket, and the text must also end in ')'.
    const qsizetype open = text.indexOf(QLatin1String(" ("));
    if (open > 0 && text.endsWith(QLatin1Char(')'))) {
        const QString name = text.left(open);
        // For example, "All pictures (*.bmp *.png *.tif)" gives the items *.bmp, *.png and *.tif.
        QStringList items = text.mid(open + 2, text.size() - open - 3).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Each pass drops one more item and tries an ellipsis in its place: "(*.bmp *.png …)",
        // then "(*.bmp …)", then "(…)"; the ellipsis is removed before the next pass.
        while (!items.isEmpty()) {
            items.removeLast();
            items << ellipsis;
            const QString shorter = name + QStringLiteral(" (") + items.join(QLatin1Char(' ')) + QLatin1Char(')');
            if (metrics.horizontalAdvance(shorter) <= width)
                return shorter;
            items.removeLast();
        }
        // When no shortened list fits, the name alone is tried, and failing that, plain right
        // elision.
        if (metrics.horizontalAdvance(name) <= width)
            return name;
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

ElidingComboBox::ElidingComboBox(QWidget* parent) : QComboBox(parent)
{
}

QRect ElidingComboBox::TextRect() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
}

QString ElidingComboBox::ShownText() const
{
    return ElidedChoice(currentText(), fontMetrics(), TextRect().width());
}

QString ElidingComboBox::ShownToolTip() const
{
    // When nothing is shortened, the given tooltip stands as it is.
    if (ShownText() == currentText())
        return toolTip();
    return toolTip().isEmpty() ? currentText() : currentText() + QLatin1Char('\n') + toolTip();
}

bool ElidingComboBox::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QComboBox::event(event);
    const QString tip = ShownToolTip();
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
    // The tooltip event is consumed; an empty tip hides any tooltip shown.
    return true;
}

// The combo box sizes its popup by its own text, narrower than the
// popup's entries need (they keep room for a check mark): widened to its
// widest entry with the margins an entry's size hint adds to its text,
// kept on the screen.
void ElidingComboBox::showPopup()
{
    QComboBox::showPopup();
    QAbstractItemView* list = view();
    int widestText = 0, margins = 0;
    for (int row = 0; row < count(); ++row) {
        const int text = list->fontMetrics().horizontalAdvance(itemText(row));
        const int hint = list->sizeHintForIndex(model()->index(row, modelColumn(), rootModelIndex())).width();
        widestText = std::max(widestText, text);
        margins = std::max(margins, hint - text);
    }
    QWidget* popup = list->window();
    // Adds the popup's width beyond its viewport, e.g. texts 200 + margins 30 + frame 20 = 250.
    const int needed = widestText + margins + popup->width() - list->viewport()->width();
    if (popup->width() >= needed)
        return;
    QRect place = popup->geometry();
    place.setWidth(needed);
    const QRect room = screen()->availableGeometry();
    // Moved left to fit the right edge, then right to fit the left edge, so a popup wider than the
    // screen keeps its left edge visible.
    if (place.right() > room.right())
        place.moveRight(room.right());
    if (place.left() < room.left())
        place.moveLeft(room.left());
    popup->setGeometry(place);
}

void ElidingComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The frame and arrow are drawn from the full option; only the label gets the shortened text.
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = ShownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace platform
