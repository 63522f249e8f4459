// The measurement window through its real controls: computing typed
// points, the error box for bad fields, and closing it.

#include "ui/Unit3.h"
#include "gui_helpers.h"
#include "logic/point_capture.h"
#include "app/tapplication.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

// Each test function gets its own windows object from init, and cleanup destroys it before
// checking that nothing is left open. The tests reach the measurement window through the global
// Form3 and its named controls.
class TestMeasurementWindow : public QObject {
    Q_OBJECT

private slots:
    void init() { windows = std::make_unique<gui_test::ProgramWindows>(sandbox.path()); }
    void cleanup()
    {
        // The windows object is destroyed before the check, so noWindowLeftOpen sees only what
        // outlived that teardown.
        windows.reset();
        QVERIFY(gui_test::noWindowLeftOpen());
    }

    // Geometries are compared as exact rectangles, so any change to the form's layout has to be
    // copied into this table.
    void controlsAreAsDesigned()
    {
        Form3->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form3));
        struct Expected {
            const char* name;
            QRect geometry;
            const char* text;
        };
        const Expected controls[] = {
            {"Edit1", {94, 35, 121, 21}, ""},   {"Edit2", {335, 35, 121, 21}, ""},
            {"Edit3", {72, 192, 121, 21}, ""},  {"Edit4", {216, 192, 121, 21}, ""},
            {"Edit5", {96, 96, 121, 21}, ""},   {"Edit6", {336, 96, 121, 21}, ""},
            {"Button1", {168, 144, 75, 25}, "開始計算"},
        };
        // QVERIFY2 returns from the test when a control is missing, naming it, so the comparisons
        // below never run on a null widget.
        for (const Expected& c : controls) {
            auto* widget = Form3->findChild<QWidget*>(c.name);
            QVERIFY2(widget, c.name);
            QCOMPARE(widget->geometry(), c.geometry);
            QCOMPARE(widget->property("text").toString(), QString::fromUtf8(c.text));
        }
        const std::pair<const char*, const char*> labels[] = {
            {"Label1", "第一點  x"}, {"Label2", "第二點   x"}, {"Label3", "間距"}, {"Label4", "micrometer"},
            {"Label5", "."},        {"Label6", "第一點  y"}, {"Label7", "第二點   y"},
        };
        for (const auto& [name, text] : labels) {
            auto* label = Form3->findChild<QLabel*>(name);
            QVERIFY2(label, name);
            QCOMPARE(label->text(), QString::fromUtf8(text));
            // Every label in the table is expected at 19 pixels and bold.
            QCOMPARE(label->font().pixelSize(), 19);
            QVERIFY(label->font().bold());
        }
        // Each caption is its field's buddy; each stays left of its field.
        const std::pair<QLabel*, QLineEdit*> captions[] = {
            {Form3->Label1, Form3->Edit1}, {Form3->Label2, Form3->Edit2}, {Form3->Label3, Form3->Edit3},
            {Form3->Label6, Form3->Edit5}, {Form3->Label7, Form3->Edit6}};
        // Label4 and Label5 have no field. Only Label4 is checked further below, for fitting
        // inside the window's width.
        for (const auto& [label, field] : captions) {
            QCOMPARE(label->buddy(), field);
            QVERIFY2(label->geometry().right() < field->x(), qPrintable(label->objectName()));
        }
        QVERIFY(Form3->Label4->geometry().right() < Form3->width());
        QCOMPARE(Form3->Button1->font().pixelSize(), 16);
        QVERIFY(Form3->Button1->font().bold());
        QCOMPARE(Form3->Edit1->font().pixelSize(), 11);
    }

    // Tab order is not the order on screen: Button1 comes straight after Edit2. Each press goes
    // from whichever widget has focus at that moment, so one wrong step also fails every later
    // comparison.
    void tabOrderIsAsDesigned()
    {
        Form3->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form3));
        gui_test::waitUntilSeen();
        Form3->Edit1->setFocus();
        const QWidget* expected[] = {Form3->Edit2, Form3->Button1, Form3->Edit3, Form3->Edit4,
                                     Form3->Edit5, Form3->Edit6, Form3->Edit1};
        for (const QWidget* next : expected) {
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        Form3->close();
    }

    // The rows fit a result of 1633.77455 divided by the pixel distance between the points. For
    // example, 1633.77455 / 284 = 5.75273 and 1633.77455 / 5 = 326.75491. The result is split at
    // the point into Edit3 and Edit4, and the fraction keeps five digits with leading zeros, as in
    // 05102.
    void typedPointsAreComputed_data()
    {
        QTest::addColumn<QString>("x1");
        QTest::addColumn<QString>("y1");
        QTest::addColumn<QString>("x2");
        QTest::addColumn<QString>("y2");
        QTest::addColumn<QString>("integerPart");
        QTest::addColumn<QString>("fraction");
        QTest::newRow("284 px along x") << "100" << "50" << "384" << "50" << "5" << "75273";
        QTest::newRow("swapped points") << "384" << "50" << "100" << "50" << "5" << "75273";
        QTest::newRow("270 px") << "0" << "0" << "270" << "0" << "6" << "05102";
        QTest::newRow("3-4-5") << "0" << "0" << "3" << "4" << "326" << "75491";
        // Leading blanks are accepted here, while a trailing blank is rejected in the error rows
        // below.
        QTest::newRow("leading blanks") << "  0" << " 0" << "   1" << "0" << "1633" << "77455";
        // From +10 to -274 is again 284 pixels, so explicit signs parse and only the distance
        // matters.
        QTest::newRow("signs") << "+10" << "-10" << "-274" << "-10" << "5" << "75273";
    }
    void typedPointsAreComputed()
    {
        QFETCH(QString, x1);
        QFETCH(QString, y1);
        QFETCH(QString, x2);
        QFETCH(QString, y2);
        Form3->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form3));
        Form3->Edit1->setText(x1);
        Form3->Edit5->setText(y1);
        Form3->Edit2->setText(x2);
        Form3->Edit6->setText(y2);
        // Edit3 is given text first, so the check shows that the result replaces whatever was in
        // the field.
        Form3->Edit3->setText("typed over");
        QTest::mouseClick(Form3->Button1, Qt::LeftButton);
        QTEST(Form3->Edit3->text(), "integerPart");
        QTEST(Form3->Edit4->text(), "fraction");
        // Pressing again gives the same texts.
        QTest::mouseClick(Form3->Button1, Qt::LeftButton);
        QTEST(Form3->Edit3->text(), "integerPart");
        QTEST(Form3->Edit4->text(), "fraction");
        Form3->close();
    }

    void badInputShowsTheErrorBoxAndChangesNothing_data()
    {
        // The columns are in field order Edit1, Edit5, Edit2, Edit6, matching the setText calls in
        // the test.
        QTest::addColumn<QStringList>("points"); // Edit1, Edit5, Edit2, Edit6
        QTest::addColumn<QString>("message");
        QTest::newRow("empty first x") << QStringList{"", "5", "7", "8"} << "'' is not a valid integer value.";
        QTest::newRow("blank after digits") << QStringList{"1", "5", "7 ", "8"} << "'7 ' is not a valid integer value.";
        // Edit5 holds y? and Edit2 holds x?, yet the message names x?. Edit2 is therefore parsed
        // before Edit5, and only the first bad field is reported.
        QTest::newRow("first failure wins") << QStringList{"1", "y?", "x?", "8"} << "'x?' is not a valid integer value.";
        QTest::newRow("hexadecimal") << QStringList{"1", "2", "3", "0x10"} << "'0x10' is not a valid integer value.";
        // 2147483648 is one more than the largest 32-bit int, so it fails to parse rather than
        // wrapping.
        QTest::newRow("out of range") << QStringList{"2147483648", "2", "3", "4"}
                                      << "'2147483648' is not a valid integer value.";
        // Identical points give a distance of zero, and the division by it becomes this error box
        // instead of a result.
        QTest::newRow("identical points") << QStringList{"12", "34", "12", "34"} << "Floating point division by zero.";
    }
    void badInputShowsTheErrorBoxAndChangesNothing()
    {
        QFETCH(QStringList, points);
        QFETCH(QString, message);
        Form3->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form3));
        Form3->Edit1->setText(points[0]);
        Form3->Edit5->setText(points[1]);
        Form3->Edit2->setText(points[2]);
        Form3->Edit6->setText(points[3]);
        Form3->Edit3->setText("earlier");
        Form3->Edit4->setText("result");

        // The click runs inside captureErrorBox, which returns what the box showed: its text,
        // title, icon, buttons and modality.
        const gui_test::ErrorBox box = gui_test::captureErrorBox([] { QTest::mouseClick(Form3->Button1, Qt::LeftButton); });
        QVERIFY(box.shown);
        QCOMPARE(box.text, message);
        QCOMPARE(box.title, platform::Application()->Title());
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QStringList{"OK"});
        QVERIFY(box.applicationModal);
        // Both the result fields and the typed points must be unchanged after the error.
        QCOMPARE(Form3->Edit3->text(), QString("earlier"));
        QCOMPARE(Form3->Edit4->text(), QString("result"));
        QCOMPARE(QStringList({Form3->Edit1->text(), Form3->Edit5->text(), Form3->Edit2->text(), Form3->Edit6->text()}),
                 points);
        Form3->close();
    }

    void closingEmptiesOnlyTheResultFields_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("close()") << 0;
        QTest::newRow("window system close request") << 1;
        QTest::newRow("close event") << 2;
        QTest::newRow("Esc") << 3;
    }
    void closingEmptiesOnlyTheResultFields()
    {
        QFETCH(int, way);
        Form3->Edit1->setText("1");
        Form3->Edit5->setText("2");
        Form3->Edit2->setText("3");
        Form3->Edit6->setText("4");
        Form3->Edit3->setText("9");
        Form3->Edit4->setText("12345");
        bool leftOpen = false;
        // Each row closes the window a different way. For Esc, leftOpen records whether the key
        // closed it; if not, the window is closed here so that ShowModal returns and the test
        // fails on leftOpen instead of hanging.
        gui_test::whenModal(Form3, [way, &leftOpen](QWidget* window) {
            if (way == 0) {
                window->close();
            } else if (way == 1) {
                window->windowHandle()->close();
            } else if (way == 2) {
                QCloseEvent event;
                QApplication::sendEvent(window, &event);
            } else {
                gui_test::waitUntilSeen();
                QTest::keyClick(Form3->Edit2, Qt::Key_Escape);
                leftOpen = window->isVisible();
                if (leftOpen)
                    window->close();
            }
        });
        // ShowModal returns only after the callback has closed the window. timedOut reports
        // whether whenModal ever ran it.
        Form3->ShowModal();
        QVERIFY(!gui_test::timedOut());
        QVERIFY(!leftOpen);
        QVERIFY(!Form3->isVisible());
        QVERIFY(!Form3->IsShownModally());
        // Closing clears only Edit3 and Edit4; the four point fields keep their text.
        QCOMPARE(Form3->Edit3->text(), QString());
        QCOMPARE(Form3->Edit4->text(), QString());
        QCOMPARE(Form3->Edit1->text(), QString("1"));
        QCOMPARE(Form3->Edit5->text(), QString("2"));
        QCOMPARE(Form3->Edit2->text(), QString("3"));
        QCOMPARE(Form3->Edit6->text(), QString("4"));
        // The window is shown again as it was left.
        gui_test::whenModal(Form3, [](QWidget* window) { window->close(); });
        Form3->ShowModal();
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(Form3->Edit1->text(), QString("1"));
    }

    // Enter (or the keypad's) presses the button from any field or the
    // button itself; the typed-ahead guard still holds the first keys.
    void enterPressesTheButton_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        for (const char* field : {"Edit1", "Edit6", "Button1"}) {
            QTest::addRow("Return in %s", field) << QString(field) << int(Qt::Key_Return);
            QTest::addRow("Enter in %s", field) << QString(field) << int(Qt::Key_Enter);
        }
    }
    void enterPressesTheButton()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        // From (216, 66) to (500, 66) is 284 pixels, the same distance as the first computed row,
        // hence 5.75273 below.
        for (auto [field, value] : {std::pair{Form3->Edit1, "216"}, {Form3->Edit5, "66"}, {Form3->Edit2, "500"}, {Form3->Edit6, "66"}})
            field->setText(value);
        QString result;
        gui_test::whenModal(Form3, [&](QWidget* window) {
            gui_test::waitUntilSeen();
            auto* control = window->findChild<QWidget*>(from);
            control->setFocus();
            QTest::keyClick(control, Qt::Key(key));
            // The result is read inside the callback, while the window is still open, because
            // closing clears these fields.
            result = Form3->Edit3->text() + "." + Form3->Edit4->text();
            window->close();
        });
        Form3->ShowModal();
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(result, QString("5.75273"));
    }

    // While Form3 is modal, presses on the other windows must be blocked. Once it closes, a press
    // on the picture writes that pixel into Form3: x into Edit1 and y into Edit5.
    void otherWindowsTakeNoInputWhileItIsOpen()
    {
        QTemporaryDir pictures;
        gui_test::writeBitmap(pictures.filePath("a.bmp"), 40, 30);
        Form1->DirectoryListBox1->SetDirectory(pictures.path());
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        Form2->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form2));

        bool checked = false;
        gui_test::whenModal(Form3, [&](QWidget* window) {
            // A press on the picture chooser's file list and one on the
            // picture: neither reaches its window.
            gui_test::clickThroughWindow(Form1->FileListBox1->viewport(),
                                         Form1->FileListBox1->visualItemRect(Form1->FileListBox1->item(0)).center());
            gui_test::clickThroughWindow(Form2->Image1, QPoint(5, 5));
            // A title still reading Form2 shows that the blocked press on the file list opened no
            // picture. CapturedPoints at zero shows that the press on the picture was not taken
            // either.
            QCOMPARE(Form2->windowTitle(), QString("Form2"));
            QCOMPARE(logic::CapturedPoints, 0);
            QCOMPARE(Form3->Edit1->text(), QString());
            QCOMPARE(QApplication::activeModalWidget(), window);
            checked = true;
            window->close();
        });
        Form3->ShowModal();
        QVERIFY(!gui_test::timedOut());
        QVERIFY(checked);
        QVERIFY(!QApplication::activeModalWidget());
        // Once it is closed, the same press reaches the picture again.
        gui_test::clickThroughWindow(Form2->Image1, QPoint(5, 6));
        QCOMPARE(Form3->Edit1->text(), QString("5"));
        QCOMPARE(Form3->Edit5->text(), QString("6"));
        Form2->close();
    }

private:
    // The temporary folder lives as long as the test object and is removed with it.
    QTemporaryDir sandbox;
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

GUI_TEST_MAIN(TestMeasurementWindow)
#include "tst_measurement_window.moc"
