// The application frame: start-up state of the three windows, their frames,
// the title rule, the error box and the handler guard, and what ends the
// program.

#include "ui/Unit3.h"
#include "gui_helpers.h"
#include "app/handler_guard.h"
#include "app/tapplication.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <QAccessible>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>
#include <QTemporaryDir>
#include <QtTest>


// Before each test slot QtTest calls init, which creates fresh program windows in the sandbox
// folder; after each slot cleanup destroys them and requires that no window is left open. The
// sandbox folder is created once with the test object and shared by every slot.
class TestApplication : public QObject {
    Q_OBJECT

private slots:
    void init() { windows = std::make_unique<gui_test::ProgramWindows>(sandbox.path()); }
    void cleanup()
    {
        windows.reset();
        // Checked after the windows are destroyed, so a modal window or stray top-level window
        // left by a test fails that test.
        QVERIFY(gui_test::noWindowLeftOpen());
    }

    void onlyTheMainWindowIsShownAtStartUp()
    {
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QVERIFY(Form1->isVisible());
        QVERIFY(!Form2->isVisible());
        QVERIFY(!Form3->isVisible());
        QCOMPARE(platform::Application()->MainForm(), Form1);
        QCOMPARE(Form1->windowTitle(), QString("Veltrascope"));
        QCOMPARE(Form2->windowTitle(), QString("Form2"));
        QCOMPARE(Form3->windowTitle(), QString("Form3"));
        QCOMPARE(Form1->palette().color(QPalette::Window), QColor(Qt::white));
    }

    void windowsHaveTheirDesignedFrames()
    {
        // Outer sizes 435 x 378, 556 x 404 and 481 x 300 less a 4-pixel
        // border and a 19-pixel caption.
        QCOMPARE(Form1->pos(), QPoint(181, 98));
        // The outer sizes are reduced by the frame, for example 435 - 2 x 4 = 427 wide and 378 - 2
        // x 4 - 19 = 351 high.
        QCOMPARE(Form1->size(), QSize(427, 351));
        QCOMPARE(Form2->pos(), QPoint(43, 28));
        QCOMPARE(Form2->size(), QSize(548, 377));
        QCOMPARE(Form3->pos(), QPoint(186, 199));
        QCOMPARE(Form3->size(), QSize(473, 273));
        for (platform::TForm* form : {static_cast<platform::TForm*>(Form1), static_cast<platform::TForm*>(Form2),
                                      static_cast<platform::TForm*>(Form3)}) {
            QCOMPARE(form->font().pixelSize(), 11);
            QCOMPARE(form->font().family(), QString("MS Sans Serif"));
        }
    }

    void titleComesFromTheProgramFileName_data()
    {
        // The title is the file name after the last slash, cut at its first dot, with its first
        // character kept as it is and the rest lower-cased. A backslash is an ordinary character
        // of the name.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("installed") << "/usr/bin/veltrascope" << "veltrascope";
        QTest::newRow("cut at the first dot") << "/opt/tools/MyTool.v2.bin" << "Mytool";
        QTest::newRow("capitals after the first") << "VELTRASCOPE" << "Veltrascope";
        QTest::newRow("dot in a folder") << "/home/a.b/veltrascope" << "veltrascope";
        QTest::newRow("backslash is part of the name") << "/x/dir\\Prog.exe" << "dir\\prog";
    }
    void titleComesFromTheProgramFileName()
    {
        QFETCH(QString, path);
        QTEST(platform::TApplication::TitleFromProgramPath(path), "title");
    }

    void errorBoxAlwaysAddsAPeriod_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        // The period is appended unconditionally, even after one that is already there, and an
        // empty message becomes ".".
        QTest::newRow("plain") << "Bitmap image is not valid" << "Bitmap image is not valid.";
        QTest::newRow("ends with a period") << "Already done." << "Already done..";
        QTest::newRow("empty") << "" << ".";
    }
    void errorBoxAlwaysAddsAPeriod()
    {
        QFETCH(QString, message);
        // The box's modal loop runs inside ShowErrorBox until the helper's timer clicks OK.
        const gui_test::ErrorBox box = gui_test::captureErrorBox([&] { platform::ShowErrorBox(message); });
        QVERIFY(box.shown);
        QTEST(box.text, "text");
        QCOMPARE(box.title, platform::Application()->Title());
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QStringList{"OK"});
    }

    // A handler that fails part-way shows the error and writes nothing
    // more; the event loop goes on, and the next click runs it anew.
    void anErrorInAHandlerIsShownAndSkipsTheRest()
    {
        Form3->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form3));
        // Edit6 holds "y?", which is not an integer. The failure has to come before Edit3 and
        // Edit4 are written, so their placeholder texts must survive.
        Form3->Edit1->setText("100");
        Form3->Edit2->setText("384");
        Form3->Edit5->setText("50");
        Form3->Edit6->setText("y?");
        Form3->Edit3->setText("kept");
        Form3->Edit4->setText("too");
        const QPoint button = Form3->Button1->rect().center();
        const gui_test::ErrorBox box =
            gui_test::captureErrorBox([&] { gui_test::clickThroughWindow(Form3->Button1, button); });
        QVERIFY(box.shown);
        QCOMPARE(box.text, QString("'y?' is not a valid integer value."));
        QCOMPARE(Form3->Edit3->text(), QString("kept"));
        QCOMPARE(Form3->Edit4->text(), QString("too"));

        // With Edit6 valid and the other fields unchanged, the same button now runs to the end and
        // writes both results.
        Form3->Edit6->setText("50");
        gui_test::clickThroughWindow(Form3->Button1, button);
        QCOMPARE(Form3->Edit3->text(), QString("5"));
        QCOMPARE(Form3->Edit4->text(), QString("75273"));
        Form3->close();
    }

    void modalDisplaysNest()
    {
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QStringList order;
        // The inner whenModal is set up inside the outer action, so its timer fires inside Form3's
        // nested modal loop, which runs within Form2's.
        gui_test::whenModal(Form2, [&](QWidget*) {
            order << "Form2 open";
            gui_test::whenModal(Form3, [&](QWidget*) {
                order << "Form3 open";
                QVERIFY(Form2->isVisible());
                QCOMPARE(QApplication::activeModalWidget(), Form3);
                Form3->close();
            });
            // ShowModal returns only when Form3 closes, so the order of the recorded steps shows
            // the nesting.
            Form3->ShowModal();
            order << "Form3 closed";
            QCOMPARE(QApplication::activeModalWidget(), Form2);
            Form2->close();
        });
        Form2->ShowModal();
        order << "Form2 closed";
        // False shows that both windows were closed by the actions and not by the 30-second
        // give-up.
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(order, QStringList({"Form2 open", "Form3 open", "Form3 closed", "Form2 closed"}));
        QVERIFY(!Form2->isVisible());
        QVERIFY(!Form3->isVisible());
        QVERIFY(Form1->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void onlyClosingTheMainWindowEndsTheProgram()
    {
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QStringList steps;
        QObject context;
        // The whole sequence is queued to run inside QCoreApplication::exec below. `context` owns
        // the timers, so any still pending are dropped when the test returns.
        QTimer::singleShot(0, &context, [&] {
            gui_test::whenModal(Form3, [](QWidget* window) { window->close(); });
            Form3->ShowModal();
            steps << "Form3 closed";
            gui_test::whenModal(Form2, [](QWidget* window) { window->close(); });
            Form2->ShowModal();
            steps << "Form2 closed";
            // Queued only after both modal windows have closed, so "still running" shows that
            // closing them did not end the event loop.
            QTimer::singleShot(0, &context, [&] {
                steps << "still running";
                Form1->close();
            });
        });
        // Ends the loop should closing the main window fail to.
        QTimer::singleShot(10000, &context, [] { QCoreApplication::exit(3); });
        const int exitCode = QCoreApplication::exec();
        // 0 rather than 3 means that closing Form1 ended the loop before the fallback fired.
        QCOMPARE(exitCode, 0);
        QCOMPARE(steps, QStringList({"Form3 closed", "Form2 closed", "still running"}));
        QVERIFY(!Form1->isVisible());
    }

    void withoutADisplayTheProgramSaysSoAndFails()
    {
        // Runs the built program as a separate process with both display variables removed and the
        // xcb platform forced, so the windows cannot open.
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VELTRASCOPE_PROGRAM), {});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // Exit code 2 is the program's failure to open its windows, distinct from a crash, which
        // the NormalExit check above rules out.
        QCOMPARE(program.exitCode(), 2);
        const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(errors.startsWith("veltrascope: cannot open its windows: no display could be reached"),
                 qPrintable(errors));
        // One line, with the platform's own reason in it.
        QVERIFY2(errors.count('\n') == 1 && errors.endsWith('\n'), qPrintable(errors));
        QVERIFY2(errors.contains("the platform said: ") && errors.contains("display", Qt::CaseInsensitive), qPrintable(errors));
    }

    // A modal window is transient for the window it blocks, so that the
    // window manager cannot minimise one away from the other.
    void modalWindowsAreTransientForTheWindowTheyBlock()
    {
        // Read while the windows are shown modally and checked afterwards; the checks after
        // closing show that the transient parents are cleared again.
        QWindow *pictureOwner = nullptr, *measurementOwner = nullptr;
        gui_test::whenModal(Form2, [&](QWidget*) {
            pictureOwner = Form2->windowHandle()->transientParent();
            gui_test::whenModal(Form3, [&](QWidget* window) {
                measurementOwner = Form3->windowHandle()->transientParent();
                window->close();
            });
            Form3->ShowModal();
            Form2->close();
        });
        Form2->ShowModal();
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(pictureOwner, Form1->windowHandle());
        QCOMPARE(measurementOwner, Form2->windowHandle());
        QCOMPARE(Form2->windowHandle()->transientParent(), nullptr);
        QCOMPARE(Form3->windowHandle()->transientParent(), nullptr);
    }

    void aModalDisplayEndsWhenTheWindowIsHiddenByCode()
    {
        bool closingHandlerRan = false;
        // Records whether the close handler ran, to tell hiding apart from closing.
        Form3->OnClose = [&] { closingHandlerRan = true; };
        // Hidden rather than closed, so ShowModal must also end when the window is only hidden.
        gui_test::whenModal(Form3, [](QWidget* window) { window->hide(); });
        Form3->ShowModal();
        QVERIFY(!gui_test::timedOut());
        QVERIFY(!Form3->isVisible());
        QVERIFY(!Form3->IsShownModally());
        QVERIFY(!closingHandlerRan); // hidden, not closed
    }

    void windowsTellAccessibilityClientsTheirRoleAndModalState()
    {
        QAccessibleInterface* main = QAccessible::queryAccessibleInterface(Form1);
        QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(Form2);
        QAccessibleInterface* measurement = QAccessible::queryAccessibleInterface(Form3);
        QCOMPARE(main->role(), QAccessible::Window);
        QCOMPARE(picture->role(), QAccessible::Dialog);
        QCOMPARE(measurement->role(), QAccessible::Dialog);
        QVERIFY(!picture->state().modal);
        // mainModal starts true, so the check after the wait proves it was actually read as false.
        bool modalWhileShown = false, mainModal = true;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            modalWhileShown = picture->state().modal;
            mainModal = main->state().modal;
            window->close();
        });
        Form2->ShowModal();
        QVERIFY(modalWhileShown);
        QVERIFY(!mainModal);
        QVERIFY(!picture->state().modal);
    }

    void everyControlHasANameInTheWindowsLanguage()
    {
        // Reads the accessible Name that assistive tools are given for a widget.
        const auto name = [](QWidget* widget) { return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name); };
        QCOMPARE(name(Form1->FileListBox1), QString::fromUtf8("請輸入所欲分析之圖檔"));
        QCOMPARE(name(Form1->DirectoryListBox1), QString::fromUtf8("資料夾"));
        QCOMPARE(name(Form1->DriveComboBox1), QString::fromUtf8("磁碟機"));
        QCOMPARE(name(Form3->Edit1), QString::fromUtf8("第一點  x"));
        QCOMPARE(name(Form3->Edit3), QString::fromUtf8("間距"));
        QCOMPARE(name(Form3->Edit4), QString::fromUtf8("間距 小數"));
        QCOMPARE(name(Form2->Image1), QString::fromUtf8("圖片"));
        for (QLineEdit* result : {Form3->Edit3, Form3->Edit4})
            QCOMPARE(QAccessible::queryAccessibleInterface(result)->text(QAccessible::Description), QString("micrometer"));
        // The prompt labels the file list.
        const auto labelled = QAccessible::queryAccessibleInterface(Form1->Label1)->relations(QAccessible::Labelled);
        QVERIFY(!labelled.isEmpty());
        // The relation's first entry must be the file list itself.
        QCOMPARE(labelled.first().first->object(), Form1->FileListBox1);
    }

    // A long message is shown whole: wrapped, scrolling, inside the screen.
    void aLongMessageCanBeReadToItsEnd_data()
    {
        QTest::addColumn<QString>("message");
        // 246 letters plus ".bmp" make a 250-character file name.
        const QString name = QString(246, QLatin1Char('n')) + ".bmp";
        QTest::newRow("250-byte file name") << "Cannot open file /home/lab/" + name;
        QTest::newRow("pasted 10,000 characters") << "'" + QString(10000, QLatin1Char('7')) + "end' is not a valid integer value";
    }
    void aLongMessageCanBeReadToItsEnd()
    {
        QFETCH(QString, message);
        QString shown, label;
        bool wraps = false, fits = false;
        gui_test::whenModal(nullptr, [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            label = box->text();
            // The long text must be in a visible plain-text view named "ErrorText"; without it
            // `shown` stays empty and the comparison below fails.
            if (auto* view = box->findChild<QPlainTextEdit*>("ErrorText"); view && view->isVisible()) {
                shown = view->toPlainText();
                // A horizontal scroll bar whose maximum is 0 means the lines wrap instead of
                // scrolling sideways.
                wraps = view->horizontalScrollBar()->maximum() == 0;
            }
            // The box's whole frame, caption included, must lie within the available area of its
            // screen.
            fits = box->screen()->availableGeometry().contains(box->frameGeometry());
            box->button(QMessageBox::Ok)->click();
        });
        platform::ShowErrorBox(message);
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(label, message + ".");
        QCOMPARE(shown, message + ".");
        QVERIFY(wraps);
        QVERIFY(fits);
    }

    // With a display there but the platform plugin missing, the line gives
    // the platform's own reason, not a missing display.
    void aMissingPlatformPluginIsSaidAsSuch()
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A display is named but the platform plugin "nonexistent" cannot be found, so start-up
        // fails on the plugin and not on the display.
        environment.insert("DISPLAY", ":0");
        environment.insert("QT_QPA_PLATFORM", "nonexistent");
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VELTRASCOPE_PROGRAM), {});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 2);
        const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(errors.startsWith("veltrascope: cannot open its windows: Could not find the Qt platform plugin \"nonexistent\""),
                 qPrintable(errors));
        QVERIFY2(errors.count('\n') == 1, qPrintable(errors));
        QVERIFY2(!errors.contains("no display"), qPrintable(errors));
    }

private:
    // Created once with the test object and used as the start directory of every test's windows.
    QTemporaryDir sandbox;
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

// Expands to a main that sets 96 dpi metrics, creates the program's application object and runs
// every slot of TestApplication.
GUI_TEST_MAIN(TestApplication)
#include "tst_application.moc"
