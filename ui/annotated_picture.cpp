/*
 * Builds the report image in one pass, on a white RGB32 canvas sized up front from the system
 * font's metrics so that neither the picture nor the caption is clipped. The picture is painted
 * first. The shared overlay painters then draw the band, the join and the marks over it, and the
 * caption lines are drawn last into the strip below.
 */
#include "ui/annotated_picture.h"

#include "controls/overlay_painting.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

QImage AnnotatedPicture(const QImage& picture, const std::optional<QPoint>& first, const std::optional<QPoint>& second,
                        const QStringList& caption, const std::optional<platform::TImage::ProfileBand>& band)
{
    const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QFontMetrics metrics(font);
    constexpr int kMargin = 8;
    int captionWidth = 0;
    for (const QString& line : caption)
        captionWidth = std::max(captionWidth, metrics.horizontalAdvance(line));
    // Each line takes one line spacing, plus a margin above and below. For example, two lines at a
    // spacing of 17 px give 2 × 17 + 16 = 50 px, and an empty caption adds no height.
    const int stripHeight = caption.isEmpty() ? 0 : int(caption.size()) * metrics.lineSpacing() + 2 * kMargin;
    QImage annotated(std::max(picture.width(), captionWidth + 2 * kMargin), picture.height() + stripHeight,
                     QImage::Format_RGB32);
    annotated.fill(Qt::white);
    QPainter painter(&annotated);
    painter.drawImage(0, 0, picture);
    // Each point becomes a one-pixel rectangle at its pixel, which is the form the overlay
    // painters take.
    auto box = [](QPoint p) { return QRect(p, QSize(1, 1)); };
    // The band's ends move half a pixel to the pixel centres, and its width is halved before it is
    // passed on.
    if (band)
        platform::overlay::PaintBand(painter, band->from + QPointF(0.5, 0.5), band->to + QPointF(0.5, 0.5),
                                     0.5 * band->width);
    // The same point given twice gets its marks but no join.
    if (first && second && *first != *second)
        platform::overlay::PaintJoin(painter, box(*first), box(*second));
    // The marks come after the band and the join so they lie on top, and the second mark is drawn
    // over the first.
    if (first)
        platform::overlay::PaintMark(painter, box(*first), platform::overlay::kFirstLight);
    if (second)
        platform::overlay::PaintMark(painter, box(*second), platform::overlay::kSecondLight);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // drawText takes the baseline, so the first line sits one ascent below the strip's top margin.
    int y = picture.height() + kMargin + metrics.ascent();
    for (const QString& line : caption) {
        painter.drawText(kMargin, y, line);
        y += metrics.lineSpacing();
    }
    return annotated;
}
