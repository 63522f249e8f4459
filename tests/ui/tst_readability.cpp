// Every text of the three windows stays readable under a dark desktop
// palette (a contrast of at least 4.5:1 against its background, read from a
// grab of the real window), and the captions stay black under the default
// light palette, as designed.

#include "ui/Unit3.h"
#include "gui_helpers.h"
#include "app/tapplication.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <QComboBox>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

double luminance(const QColor& colour)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct TextColours {
    QColor background; // the commonest colour of a ring 2 px inside the edge
                       // (of a label: the window's corner)
    QColor text;       // the colour that stands out most from it
};

TextColours readColours(QWidget* widget)
{
    // From the window, so that what shows through the widget is in it too.
    QWidget* window = widget->window();
    const QImage grab = window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage();
    const QRect ring = grab.rect().adjusted(2, 2, -3, -3);
    QMap<QRgb, int> edge;
    for (int x = ring.left(); x <= ring.right(); ++x) {
        ++edge[grab.pixel(x, ring.top())];
        ++edge[grab.pixel(x, ring.bottom())];
    }
    for (int y = ring.top(); y <= ring.bottom(); ++y) {
        ++edge[grab.pixel(ring.left(), y)];
        ++edge[grab.pixel(ring.right(), y)];
    }
    QRgb commonest = edge.firstKey();
    for (auto it = edge.begin(); it != edge.end(); ++it)
        if (it.value() > edge[commonest])
            commonest = it.key();
    // A label has no background of its own: the window's shows through.
    if (qobject_cast<QLabel*>(widget) != nullptr)
        commonest = window->grab(QRect(0, 0, 1, 1)).toImage().pixel(0, 0);
    TextColours colours{QColor(commonest), QColor(commonest)};
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x)
            if (const QColor c(grab.pixel(x, y)); contrast(c, colours.background) > contrast(colours.text, colours.background))
                colours.text = c;
    return colours;
}

QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x33));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x62, 0xb0));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    return dark;
}

} // namespace

class TestReadability : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        gui_test::writeBitmap(sandbox.filePath("picture.bmp"), 20, 20);
        QDir(sandbox.path()).mkpath("folder");
    }
    void cleanup()
    {
        windows.reset();
        QApplication::setPalette(lightPalette);
        QVERIFY(gui_test::noWindowLeftOpen());
    }

    void everyTextReadsOnADarkPalette()
    {
        QApplication::setPalette(darkPalette());
        showAll();
        for (QWidget* widget : textWidgets()) {
            const TextColours colours = readColours(widget);
            const double ratio = contrast(colours.text, colours.background);
            QVERIFY2(ratio >= 4.5, qPrintable(QString("%1: %2 on %3 is %4:1")
                                                  .arg(widget->objectName(), colours.text.name(),
                                                       colours.background.name())
                                                  .arg(ratio, 0, 'f', 2)));
        }
    }

    void captionsAreBlackOnTheDefaultPalette()
    {
        showAll();
        for (QLabel* label : Form3->findChildren<QLabel*>())
            QCOMPARE(readColours(label).text, QColor(Qt::black));
        QCOMPARE(readColours(Form1->Label1).text, QColor(Qt::black));
        QCOMPARE(readColours(Form3->Button1).text, QColor(Qt::black));
    }

private:
    void showAll()
    {
        windows = std::make_unique<gui_test::ProgramWindows>(sandbox.path());
        Form3->Edit1->setText("216");
        Form3->Edit3->setText("5");
        // The line a calibration other than the default adds, as it reads.
        Form3->CalibratedLabel->setText("4.83714 \u00b1 0.0017 micrometer (lab 2)");
        Form3->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form3));
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

    static QList<QWidget*> textWidgets()
    {
        QList<QWidget*> widgets;
        for (QLabel* label : Form3->findChildren<QLabel*>())
            widgets << label;
        widgets << Form3->Button1 << Form3->Edit1 << Form3->Edit3 << Form1->Label1 << Form1->DriveComboBox1
                << Form1->DirectoryListBox1->viewport() << Form1->FileListBox1->viewport();
        return widgets;
    }

    QTemporaryDir sandbox;
    std::unique_ptr<gui_test::ProgramWindows> windows;
    const QPalette lightPalette = QApplication::palette();
};

GUI_TEST_MAIN(TestReadability)
#include "tst_readability.moc"
