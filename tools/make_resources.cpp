// Draws the program's built-in pictures: the title banner (a 640 x 480,
// 24-bit Windows bitmap) and the 32 x 32, 16-colour application icon.
// Usage: make_resources OUTPUT_DIRECTORY

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// "Veltrascope" in large, shaded, three-dimensional letters: an extruded
// dark body stepped down and to the right, under a graded face.
QImage banner()
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(80);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -2);
    QPainterPath title;
    title.addText(0, 0, font, QStringLiteral("Veltrascope"));
    // Fit the lettering into x 0 to about 400 and y 3 to about 95, leaving
    // room for the extrusion.
    const QRectF bounds = title.boundingRect();
    const qreal scale = 392.0 / bounds.width();
    QTransform fit;
    fit.translate(2, 3);
    fit.scale(scale, 88.0 / bounds.height());
    fit.translate(-bounds.left(), -bounds.top());
    title = fit.map(title);

    constexpr int depth = 8;
    for (int step = depth; step > 0; --step) {
        const int shade = 40 + 10 * step;
        painter.fillPath(title.translated(step, step), QColor(shade / 2, shade / 2, shade));
    }
    QLinearGradient face(0, 3, 0, 95);
    face.setColorAt(0, QColor(120, 200, 255));
    face.setColorAt(0.5, QColor(30, 110, 220));
    face.setColorAt(1, QColor(10, 40, 120));
    painter.fillPath(title, face);
    painter.setPen(QPen(QColor(0, 20, 60), 1.2));
    painter.drawPath(title);
    return image;
}

// A measuring caliper over a blue disc, in the 16 standard colours.
QImage icon()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setBrush(QColor(0, 0, 128));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(1, 1, 30, 30);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(7, 16, 25, 16);
    painter.drawLine(7, 10, 7, 22);
    painter.drawLine(25, 10, 25, 22);
    painter.setPen(QPen(QColor(255, 255, 0), 1));
    painter.drawPoint(7, 16);
    painter.drawPoint(25, 16);
    painter.end();

    QList<QRgb> colours;
    for (const QColor& c : {QColor(0, 0, 0), QColor(128, 0, 0), QColor(0, 128, 0), QColor(128, 128, 0),
                            QColor(0, 0, 128), QColor(128, 0, 128), QColor(0, 128, 128), QColor(192, 192, 192),
                            QColor(128, 128, 128), QColor(255, 0, 0), QColor(0, 255, 0), QColor(255, 255, 0),
                            QColor(0, 0, 255), QColor(255, 0, 255), QColor(0, 255, 255), QColor(255, 255, 255)})
        colours << c.rgb();
    colours[0] = qRgba(0, 0, 0, 0); // transparent outside the disc
    return image.convertToFormat(QImage::Format_Indexed8, colours, Qt::ThresholdDither | Qt::AvoidDither);
}

} // namespace

int main(int argc, char** argv)
{
    // Drawing needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_resources OUTPUT_DIRECTORY\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const bool ok = banner().convertToFormat(QImage::Format_RGB888).save(out.filePath("banner.bmp"), "BMP")
                 && icon().save(out.filePath("MAINICON.png"), "PNG");
    if (!ok)
        std::fprintf(stderr, "make_resources: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
