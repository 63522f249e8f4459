// A point knows the picture it was pressed on: a pair begun on one picture
// and completed on the next (as the presses allow) is kept under both, the
// measurement window says so, and a point of another picture is drawn
// hollow with its picture's name and is not this picture's in Ctrl+S's
// caption. Through the chooser, as a user opens the pictures.

#include "ui/Unit3.h"
#include "gui_helpers.h"
#include "logic/point_capture.h"
#include "logic/result_row.h"
#include "state/results_store.h"
#include "app/tapplication.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

class TestPointOrigins : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QFile::remove(Results().Path());
        Results().Load();
        windows = std::make_unique<gui_test::ProgramWindows>(sandbox.path());
        gui_test::writeBitmap(pictures.filePath("diffraction.bmp"), 80, 60);
        gui_test::writeBitmap(pictures.filePath("grating.bmp"), 90, 70);
        Form1->DirectoryListBox1->SetDirectory(pictures.path());
    }
    void cleanup()
    {
        if (Form2->isVisible())
            Form2->close();
        windows.reset();
        QVERIFY(gui_test::noWindowLeftOpen());
    }

    void aPairAcrossTwoPicturesNamesBoth()
    {
        // One press on the first picture, closed; one on the next.
        inPicture("diffraction.bmp", [] { Form2->Image1MouseDown(Qt::LeftButton, {}, 20, 30); });
        QList<platform::TImage::Mark> marks;
        QString line;
        inPicture("grating.bmp", [&] {
            marks = Form2->Image1->Marks();
            gui_test::whenModal(Form3, [&](QWidget* window) {
                Form3->Button1->click();
                line = Form3->CalibratedLabel->text();
                window->close();
            });
            Form2->Image1MouseDown(Qt::LeftButton, {}, 50, 30);
        });
        QVERIFY(!gui_test::timedOut());
        // Before the second press: the first point hollow, named.
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks[0].elsewhere, QString("diffraction.bmp"));
        QVERIFY2(line.contains("first point on diffraction.bmp"), qPrintable(line));
        const logic::ResultRows rows = Results().Rows();
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].file, std::string("grating.bmp"));
        QCOMPARE(rows[0].firstFile, std::string("diffraction.bmp"));
        QCOMPARE(QString::fromStdString(rows[0].firstFolder), QDir(pictures.path()).absolutePath());
        // It reads back from the journal so.
        Results().Load();
        QCOMPARE(Results().Rows().at(0).firstFile, std::string("diffraction.bmp"));
    }

    void theLastPairIsNotTheNextPicturesOwn()
    {
        // A whole pair on the first picture.
        inPicture("diffraction.bmp", [] {
            gui_test::whenModal(Form3, [](QWidget* window) {
                Form3->Button1->click();
                window->close();
            });
            Form2->Image1MouseDown(Qt::LeftButton, {}, 20, 30);
            Form2->Image1MouseDown(Qt::LeftButton, {}, 60, 30);
        });
        QList<platform::TImage::Mark> marks, marksBack;
        QStringList caption;
        inPicture("grating.bmp", [&] {
            marks = Form2->Image1->Marks();
            caption = Form2->AnnotationCaption();
        });
        inPicture("diffraction.bmp", [&] { marksBack = Form2->Image1->Marks(); });
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(marks.size(), 2);
        for (const platform::TImage::Mark& mark : marks)
            QCOMPARE(mark.elsewhere, QString("diffraction.bmp"));
        QVERIFY2(caption.value(1) == "First point on diffraction.bmp; second point on diffraction.bmp",
                 qPrintable(caption.join(" | ")));
        QVERIFY2(caption.value(2) == "No result kept for this picture", qPrintable(caption.join(" | ")));
        // Back on their own picture they are its marks again.
        QCOMPARE(marksBack.size(), 2);
        for (const platform::TImage::Mark& mark : marksBack)
            QVERIFY(mark.elsewhere.isEmpty());
    }

private:
    // Opens `name` through the chooser's file list, runs `inside` in the
    // picture window, and closes it.
    void inPicture(const QString& name, const std::function<void()>& inside)
    {
        QListWidget* files = Form1->FileListBox1;
        QListWidgetItem* item = files->findItems(name, Qt::MatchExactly).value(0);
        QVERIFY(item != nullptr);
        gui_test::whenModal(Form2, [&](QWidget* window) {
            inside();
            window->close();
        });
        gui_test::clickThroughWindow(files->viewport(), files->visualItemRect(item).center());
    }

    QTemporaryDir sandbox;
    QTemporaryDir pictures;
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

GUI_TEST_MAIN(TestPointOrigins)
#include "tst_point_origins.moc"
