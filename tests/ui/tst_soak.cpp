// A long random session through the real windows, seeded and replayable:
// presses of random buttons on and beside the picture, typing into random
// fields, the compute button, closing windows by every route, loads of
// sound, damaged, vanished and swapped files, arrow keys and Space in the
// lists. Before every step it checks what must always hold against a model
// of what the steps did.
//
// Runs for forty seconds (VELTRASCOPE_SOAK_SECONDS), or for a number of
// steps when VELTRASCOPE_SOAK_STEPS is set; VELTRASCOPE_SOAK_SEED replays a
// session.

#include "ui/Unit3.h"
#include "gui_helpers.h"
#include "logic/integer_text.h"
#include "app/progress_window_load.h"
#include "logic/point_capture.h"
#include "logic/spacing.h"
#include "app/tapplication.h"
#include "controls/tfile_listbox.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QStyleHints>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <utility>

namespace {

enum class Top { Chooser, Picture, Measurement, ErrorBox };

struct Model {
    QList<Top> stack{Top::Chooser};
    int captured = 0;
    QString fields[4];   // Edit1, Edit5, Edit2, Edit6
    QString results[2];  // Edit3, Edit4
    QString caption = QStringLiteral("Form2");
    QSize pictureSize{0, 0}; // no picture yet
};

const QStringList kTexts = {"0", "17", "-3", "  42", "+8", "2147483647", "-2147483648", "99999999999", "abc",
                            "", " ", "1 2", "-", "12x", "007"};

class Soak : public QObject {
public:
    Soak(const QString& folder, unsigned seed, int maxSteps, qint64 budgetMs)
        : folder_(folder), random_(seed), seed_(seed), maxSteps_(maxSteps), budgetMs_(budgetMs)
    {
    }

    // Runs the session from the event loop; returns once every window it
    // opened is closed again.
    void Run()
    {
        clock_.start();
        QTimer::singleShot(0, this, [this] { step(); });
        QTRY_VERIFY_WITH_TIMEOUT(finished_ && model_.stack.size() == 1 && !Form2->isVisible(), budgetMs_ + 60000);
    }

    QString failure;
    int steps = 0;

private:
    void step()
    {
        if (finished_)
            return;
        // A load takes no input until it ends: the session waits for it.
        if (platform::PictureLoadRunning()) {
            QTimer::singleShot(5, this, [this] { step(); });
            return;
        }
        if (!failure.isEmpty() || steps >= maxSteps_ || clock_.elapsed() > budgetMs_) {
            unwind();
            return;
        }
        ++steps;
        verify();
        if (!failure.isEmpty()) {
            unwind();
            return;
        }
        // The next step runs from whatever event loop is running then, also
        // the nested loop of a window this step opens.
        QTimer::singleShot(0, this, [this] { step(); });
        act();
    }

    void fail(const QString& what)
    {
        if (failure.isEmpty())
            failure = QStringLiteral("seed %1, step %2: %3; the last steps: %4 (replay: VELTRASCOPE_SOAK_SEED=%1 "
                                     "VELTRASCOPE_SOAK_STEPS=%2)")
                          .arg(seed_)
                          .arg(steps)
                          .arg(what, trace_.join(QLatin1String(", ")));
    }

    void note(const QString& action)
    {
        trace_ << action;
        if (trace_.size() > 6)
            trace_.removeFirst();
    }

    void expect(bool condition, const QString& what)
    {
        if (!condition)
            fail(what);
    }

    void verify()
    {
        const Top top = model_.stack.last();
        QWidget* modal = QApplication::activeModalWidget();
        switch (top) {
        case Top::Chooser: expect(modal == nullptr, "the chooser should take input"); break;
        case Top::Picture: expect(modal == Form2, "the picture window should take input"); break;
        case Top::Measurement:
            expect(modal == Form3, "the measurement window should take input, not " +
                                       (modal != nullptr ? QString(modal->metaObject()->className()) : QString("the chooser")));
            break;
        case Top::ErrorBox: expect(qobject_cast<QMessageBox*>(modal) != nullptr, "an error box should take input"); break;
        }
        expect(Form1->isVisible(), "the chooser is visible");
        expect(Form2->isVisible() == model_.stack.contains(Top::Picture), "the picture window's visibility");
        expect(Form3->isVisible() == model_.stack.contains(Top::Measurement), "the measurement window's visibility");
        expect(logic::CapturedPoints == 0 || logic::CapturedPoints == 1, "the capture state is 0 or 1");
        expect(logic::CapturedPoints == model_.captured, QStringLiteral("the capture state is %1").arg(model_.captured));
        const QLineEdit* points[] = {Form3->Edit1, Form3->Edit5, Form3->Edit2, Form3->Edit6};
        for (int i = 0; i < 4; ++i)
            expect(points[i]->text() == model_.fields[i],
                   QStringLiteral("point field %1 holds '%2', not '%3'").arg(i).arg(points[i]->text(), model_.fields[i]));
        expect(Form3->Edit3->text() == model_.results[0] && Form3->Edit4->text() == model_.results[1],
               QStringLiteral("the result fields hold '%1.%2', not '%3.%4'")
                   .arg(Form3->Edit3->text(), Form3->Edit4->text(), model_.results[0], model_.results[1]));
        expect(Form2->windowTitle() == model_.caption, "the picture window's caption is " + model_.caption);
        // A closed picture window gives its picture back.
        expect(model_.stack.contains(Top::Picture) ? Form2->Image1->Picture().size() == model_.pictureSize
                                                   : Form2->Image1->Picture().isNull(),
               "the picture window shows the last picture loaded, and nothing once closed");
    }

    int pick(int n) { return n <= 1 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(random_); }

    void act()
    {
        if (pendingRelease_) {
            std::exchange(pendingRelease_, nullptr)();
            return;
        }
        // Each step is a deliberate act: never the later press of a double
        // click (a press right after the click that opened a picture, on the
        // same spot, would be one, and rightly be no point).
        QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
        switch (model_.stack.last()) {
        case Top::Chooser: return actOnChooser();
        case Top::Picture: return pick(5) == 0 ? closeWindow(Form2, Top::Picture) : pressOnPicture();
        case Top::Measurement: return actOnMeasurement();
        case Top::ErrorBox: return dismissErrorBox();
        }
    }

    void dismissErrorBox()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        model_.stack.removeLast();
        note("dismiss the error box");
        box->button(QMessageBox::Ok)->click();
    }

    // Opens the entry `row` of the file list as the model expects it to.
    void expectOpening(int row)
    {
        const QString name = Form1->FileListBox1->item(row)->text();
        note("open " + name);
        const QString path = folder_ + "/" + name;
        const QImage picture(path);
        if (!QFile::exists(path) || picture.isNull()) {
            model_.stack << Top::ErrorBox;
            return;
        }
        model_.stack << Top::Picture;
        model_.caption = name;
        model_.pictureSize = picture.size();
    }

    void actOnChooser()
    {
        platform::TFileListBox* files = Form1->FileListBox1;
        restock();
        files->Update();
        const int row = pick(files->count());
        switch (pick(5)) {
        case 0: // a file vanishes after it was listed
            QFile::remove(folder_ + "/" + files->item(row)->text());
            break;
        case 1: { // another picture takes a file's place
            const QString name = files->item(row)->text();
            QFile::remove(folder_ + "/" + name);
            gui_test::writeBitmap(folder_ + "/" + name, 10 + pick(300), 10 + pick(200));
            break;
        }
        case 2: // the keyboard: an arrow key, or Space on the current entry
            if (pick(2) == 0) {
                files->setCurrentRow(row);
                expectOpening(row);
                QTest::keyClick(files, Qt::Key_Space);
            } else {
                QTest::keyClick(Form1->DirectoryListBox1, pick(2) == 0 ? Qt::Key_Down : Qt::Key_Up);
                Form1->DirectoryListBox1->setCurrentRow(Form1->DirectoryListBox1->count() - 1);
            }
            restock();
            return;
        default:
            break;
        }
        expectOpening(row);
        files->scrollToItem(files->item(row));
        gui_test::clickThroughWindow(files->viewport(), files->visualItemRect(files->item(row)).center());
        restock();
    }

    // Keeps the folder stocked: sound and damaged files come back.
    void restock()
    {
        for (int i = 0; i < 4; ++i) {
            const QString path = folder_ + QStringLiteral("/sound%1.bmp").arg(i);
            if (!QFile::exists(path))
                gui_test::writeBitmap(path, 40 + 60 * i, 30 + 40 * i);
        }
        QFile damaged(folder_ + "/damaged.bmp");
        if (!damaged.exists() && damaged.open(QIODevice::WriteOnly))
            damaged.write("BM not a bitmap");
    }

    void pressOnPicture()
    {
        static const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
        QWidget* viewport = Form2->ScrollBox->viewport();
        const QPoint at(pick(viewport->width()), pick(viewport->height()));
        const int slot = model_.captured == 0 ? 0 : 2;
        model_.fields[slot] = QString::number(at.x());
        model_.fields[slot + 1] = QString::number(at.y());
        const Qt::MouseButton button = buttons[pick(3)];
        note(QStringLiteral("press at %1, %2").arg(at.x()).arg(at.y()));
        if (model_.captured == 0) {
            model_.captured = 1;
            gui_test::clickThroughWindow(viewport, at, button);
            return;
        }
        // The second press opens the measurement window while the button is
        // down; it comes up in the next step, as a user's hand would.
        model_.stack << Top::Measurement;
        measurementShown_.start();
        const QPoint inWindow = viewport->mapTo(Form2, at);
        pendingRelease_ = [inWindow, button] { QTest::mouseRelease(Form2->windowHandle(), button, {}, inWindow); };
        QTest::mousePress(Form2->windowHandle(), button, {}, inWindow);
    }

    void actOnMeasurement()
    {
        // A person acts on the window once it can be seen (keys before
        // that are not taken): until then this step does nothing.
        if (measurementShown_.elapsed() <= QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50)
            return;
        switch (pick(4)) {
        case 0: return closeWindow(Form3, Top::Measurement);
        case 1: return compute();
        default: return type();
        }
    }

    void type()
    {
        QLineEdit* all[] = {Form3->Edit1, Form3->Edit5, Form3->Edit2, Form3->Edit6, Form3->Edit3, Form3->Edit4};
        const int field = pick(6);
        const QString text = kTexts[pick(int(kTexts.size()))];
        (field < 4 ? model_.fields[field] : model_.results[field - 4]) = text;
        note(QStringLiteral("type '%1' into %2").arg(text, all[field]->objectName()));
        all[field]->selectAll();
        QTest::keyClick(all[field], Qt::Key_Delete);
        QTest::keyClicks(all[field], text);
    }

    void compute()
    {
        try {
            const auto value = [](const QString& text) { return logic::ParseInteger(text.toStdString()); };
            const std::int32_t x1 = value(model_.fields[0]), x2 = value(model_.fields[2]);
            const std::int32_t y1 = value(model_.fields[1]), y2 = value(model_.fields[3]);
            const logic::SpacingResult result = logic::FormatSpacing(logic::ComputeSpacing(x1, x2, y1, y2));
            model_.results[0] = QString::fromStdString(result.integerPart);
            model_.results[1] = QString::fromStdString(result.fraction);
        } catch (const std::exception&) {
            model_.stack << Top::ErrorBox;
        }
        note("compute");
        gui_test::clickThroughWindow(Form3->Button1, Form3->Button1->rect().center());
    }

    // Closes by one of the routes a user or the program has: the window's
    // close, a close request from the window system, or a hide by code.
    void closeWindow(platform::TForm* window, Top which)
    {
        model_.stack.removeLast();
        const int route = pick(3);
        if (which == Top::Measurement) {
            model_.captured = 0;
            if (route != 2) {
                model_.results[0].clear();
                model_.results[1].clear();
            }
        }
        note(QStringLiteral("close %1 by route %2").arg(window->objectName()).arg(route));
        if (route == 0)
            window->close();
        else if (route == 1)
            window->windowHandle()->close();
        else
            window->hide();
    }

    // Ends the session: closes what is open, top first.
    void unwind()
    {
        finished_ = true;
        if (model_.stack.size() == 1)
            return;
        switch (model_.stack.last()) {
        case Top::ErrorBox: dismissErrorBox(); break;
        case Top::Measurement: closeWindow(Form3, Top::Measurement); break;
        case Top::Picture: closeWindow(Form2, Top::Picture); break;
        case Top::Chooser: break;
        }
        QTimer::singleShot(0, this, [this] { unwind(); });
    }

    QString folder_;
    std::mt19937 random_;
    unsigned seed_;
    int maxSteps_;
    qint64 budgetMs_;
    QElapsedTimer clock_;
    Model model_;
    QStringList trace_;
    std::function<void()> pendingRelease_;
    QElapsedTimer measurementShown_;
    bool finished_ = false;
};

} // namespace

class TestSoak : public QObject {
    Q_OBJECT

private slots:
    void aLongRandomSessionKeepsEveryRule()
    {
        const unsigned seed = qEnvironmentVariableIsSet("VELTRASCOPE_SOAK_SEED")
                                  ? qEnvironmentVariable("VELTRASCOPE_SOAK_SEED").toUInt()
                                  : 20261216u;
        const int maxSteps = qEnvironmentVariableIntValue("VELTRASCOPE_SOAK_STEPS");
        const int seconds = qEnvironmentVariableIsSet("VELTRASCOPE_SOAK_SECONDS")
                                ? qEnvironmentVariableIntValue("VELTRASCOPE_SOAK_SECONDS")
                                : 40;
        QTemporaryDir folder;
        for (int i = 0; i < 4; ++i)
            gui_test::writeBitmap(folder.filePath(QStringLiteral("sound%1.bmp").arg(i)), 40 + 60 * i, 30 + 40 * i);
        QFile damaged(folder.filePath("damaged.bmp"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("BM not a bitmap");
        damaged.close();
        {
            gui_test::ProgramWindows windows(folder.path());
            QVERIFY(QTest::qWaitForWindowExposed(Form1));
            Soak soak(folder.path(), seed, maxSteps > 0 ? maxSteps : std::numeric_limits<int>::max(),
                      qint64(seconds) * 1000);
            QElapsedTimer ran;
            ran.start();
            soak.Run();
            std::printf("soak: %d steps in %.1f s with seed %u\n", soak.steps, double(ran.elapsed()) / 1000, seed);
            QVERIFY2(soak.failure.isEmpty(), qPrintable(soak.failure));
            QVERIFY(soak.steps > 0);
            // Without a step count the session lasts the time it says.
            QVERIFY2(maxSteps > 0 || ran.elapsed() >= qint64(seconds) * 1000,
                     qPrintable(QStringLiteral("stopped after %1 ms of %2 s").arg(ran.elapsed()).arg(seconds)));
        }
        QVERIFY(gui_test::noWindowLeftOpen());
    }
};

GUI_TEST_MAIN(TestSoak)
#include "tst_soak.moc"
