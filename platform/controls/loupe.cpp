/*
 * Shows a square of a picture's pixels around one centre pixel, each kZoom screen pixels wide,
 * with the centre outlined, and below it text lines wrapped to the room given. SetView and
 * SetLines store their input and do nothing when it has not changed; SetLines also wraps the lines
 * and resizes the panel to fit them, and paintEvent draws only from the stored state.
 */
#include "controls/loupe.h"

#include "controls/overlay_painting.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace platform {

namespace {

constexpr int kMargin = 4;
// (2 × 7 + 1) × 10 = 150 pixels on each side.
constexpr int kSide = (2 * Loupe::kReach + 1) * Loupe::kZoom;

} // namespace

Loupe::Loupe(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // paintEvent fills the whole panel, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const int lineHeight = fontMetrics().height();
    // A margin round the square and between it and the text: 150 + 8 wide, and 150 + 12 plus four
    // lines tall.
    resize(kSide + 2 * kMargin, kSide + 3 * kMargin + kLines * lineHeight);
}

QRect Loupe::CellRect(QPoint offset)
{
    // Offset (0, 0) gives a 10 × 10 cell at (74, 74); offset (−7, −7) gives the one at (4, 4).
    return QRect(kMargin + (offset.x() + kReach) * kZoom, kMargin + (offset.y() + kReach) * kZoom, kZoom, kZoom);
}

void Loupe::SetView(const QImage& picture, QPoint centre)
{
    // The same centre and an image with the same cache key would paint the same pixels.
    if (centre == centre_ && picture.cacheKey() == picture_.cacheKey())
        return;
    picture_ = picture;
    centre_ = centre;
    // Only the magnified square is repainted; the text has not changed.
    update(QRect(kMargin, kMargin, kSide, kSide));
}

namespace {

// `line` broken between words into lines no wider than `widest` (a word
// wider than that alone, broken between letters).
QStringList wrapped(const QString& line, int widest, const QFontMetrics& metrics)
{
    QStringList out;
    QString current;
    // Splitting on single spaces, so runs of spaces give empty words.
    for (const QString& word : line.split(QLatin1Char(' '))) {
        const QString tried = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
        if (metrics.horizontalAdvance(tried) <= widest || (current.isEmpty() && word.isEmpty())) {
            current = tried;
            continue;
        }
        if (!current.isEmpty())
            out << current;
        current = word;
        // A word too wide on its own is cut into pieces; fits starts at 1 so each piece takes at
        // least one letter, even a letter wider than widest.
        while (current.size() > 1 && metrics.horizontalAdvance(current) > widest) {
            int fits = 1;
            while (fits < current.size() && metrics.horizontalAdvance(current.left(fits + 1)) <= widest)
                ++fits;
            out << current.left(fits);
            current = current.mid(fits);
        }
    }
    // The last line is always added, so an empty input line still gives one shown line.
    out << current;
    return out;
}

} // namespace

int Loupe::TextWidth() const
{
    return width() - 2 * kMargin;
}

void Loupe::SetLines(const QStringList& lines, int widest)
{
    if (lines == lines_ && widest == widest_)
        return;
    lines_ = lines;
    widest_ = widest;
    // Wide and tall enough for every line, whole; no wider than the room.
    const int room = std::max(kSide, widest - 2 * kMargin);
    shown_.clear();
    int textWidth = 0;
    for (const QString& line : lines_)
        for (const QString& part : wrapped(line, room, fontMetrics())) {
            shown_ << part;
            textWidth = std::max(textWidth, fontMetrics().horizontalAdvance(part));
        }
    const QSize wanted(std::max(kSide, textWidth) + 2 * kMargin,
                       kSide + 3 * kMargin + std::max(kLines, int(shown_.size())) * fontMetrics().height());
    if (wanted != size())
        resize(wanted);
    update();
}

void Loupe::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().windowText().color());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // Pixels outside the picture show as the window's background.
    for (int dy = -kReach; dy <= kReach; ++dy)
        for (int dx = -kReach; dx <= kReach; ++dx) {
            const QPoint pixel = centre_ + QPoint(dx, dy);
            // Cells for pixels outside the picture keep the window fill.
            if (picture_.valid(pixel))
                painter.fillRect(CellRect({dx, dy}), QColor::fromRgb(picture_.pixel(pixel)));
        }
    // The centre pixel outlined, light inside black.
    const QRect centre = CellRect({0, 0});
    painter.setPen(overlay::kDark);
    // drawRect with a one-pixel pen reaches one pixel past the right and bottom, so the light
    // outline hugs the cell and the black one lies just outside it.
    painter.drawRect(centre.adjusted(-2, -2, 1, 1));
    painter.setPen(overlay::kProbeLight);
    painter.drawRect(centre.adjusted(-1, -1, 0, 0));

    painter.setPen(palette().windowText().color());
    const int lineHeight = fontMetrics().height();
    // The first text line starts one margin below the square.
    QRect line(kMargin, kSide + 2 * kMargin, width() - 2 * kMargin, lineHeight);
    for (const QString& text : shown_) {
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, text);
        line.translate(0, lineHeight);
    }
}

} // namespace platform
