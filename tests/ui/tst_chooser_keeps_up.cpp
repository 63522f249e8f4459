// The chooser keeps up with a camera writing into the folder it shows (the
// file list lists it again by itself, keeping its selection and the entry
// at the top of its view), and remembers between runs the picture types it
// shows and, when started from the desktop menu (in the home folder), the
// folder it showed last; a working folder of its own, or a folder named on
// the command line, comes first.

#include "gui_helpers.h"
#include "app/tapplication.h"
#include "ui/unit1.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList listed()
{
    QStringList names;
    for (int row = 0; row < Form1->FileListBox1->count(); ++row)
        names << Form1->FileListBox1->item(row)->text();
    return names;
}

void touch(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

QString photo(int number, const char* suffix = "")
{
    return QStringLiteral("photo %1%2.bmp").arg(number, 3, 10, QLatin1Char('0')).arg(QLatin1String(suffix));
}

} // namespace

class TestChooserKeepsUp : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        windows.reset();
        QVERIFY(gui_test::noWindowLeftOpen());
    }

    void aPhotoWrittenIntoTheFolderIsListedInPlace()
    {
        QTemporaryDir folder;
        for (int i = 0; i < 80; ++i)
            touch(folder.filePath(photo(i)));
        windows = std::make_unique<gui_test::ProgramWindows>(folder.path());
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        platform::TFileListBox* list = Form1->FileListBox1;
        int opened = 0;
        list->OnClick = [&opened] { ++opened; };
        QVERIFY(list->SelectFile(photo(40)));
        list->scrollToItem(list->item(30), QAbstractItemView::PositionAtTop);
        QCOMPARE(list->itemAt(QPoint(0, 0))->text(), photo(30));

        // Above the view, in it, one gone, and a file of another type.
        touch(folder.filePath(photo(1, "a")));
        touch(folder.filePath(photo(35, "a")));
        QVERIFY(QFile::remove(folder.filePath(photo(50))));
        touch(folder.filePath("notes.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(listed().contains(photo(35, "a")) && !listed().contains(photo(50)), 5000);

        QStringList expected;
        for (int i = 0; i < 80; ++i) {
            if (i != 50)
                expected << photo(i);
            if (i == 1 || i == 35)
                expected << photo(i, "a");
        }
        QCOMPARE(listed(), expected);
        QCOMPARE(list->FileName(), QDir(folder.path()).filePath(photo(40)));
        QCOMPARE(list->currentItem()->text(), photo(40));
        QCOMPARE(list->itemAt(QPoint(0, 0))->text(), photo(30));
        QCOMPARE(opened, 0);

        // So is one of a folder entered later, and nothing of the one left.
        QDir(folder.path()).mkdir("later");
        Form1->DirectoryListBox1->SetDirectory(folder.filePath("later"));
        QCOMPARE(listed(), QStringList());
        touch(folder.filePath(photo(99)));
        touch(folder.filePath("later/" + photo(7)));
        QTRY_COMPARE_WITH_TIMEOUT(listed(), QStringList({photo(7)}), 5000);
    }

    void theTypesAndTheLastFolderAreRememberedBetweenRuns()
    {
        QTemporaryDir sandbox;
        const QString home = sandbox.filePath("home"), photos = sandbox.filePath("home/photos"),
                      elsewhere = sandbox.filePath("elsewhere");
        for (const QString& folder : {home, photos, elsewhere})
            QVERIFY(QDir().mkpath(folder));
        touch(photos + "/camera.png");
        touch(photos + "/scan.bmp");
        const QByteArray realHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home));
        const auto shown = [] { return Form1->DirectoryListBox1->Directory(); };

        // A first run from the desktop menu opens in the home folder.
        windows = std::make_unique<gui_test::ProgramWindows>(home);
        QCOMPARE(shown(), home);
        QCOMPARE(Form1->PictureKindBox->currentIndex(), 0);
        Form1->PictureKindBox->setCurrentIndex(1);
        Form1->DirectoryListBox1->SetDirectory(photos);
        windows.reset();

        // The next opens where the first ended, showing every picture.
        windows = std::make_unique<gui_test::ProgramWindows>(home, gui_test::ProgramWindows::Run::Again);
        const QString atDesktopStart = shown();
        const int kind = Form1->PictureKindBox->currentIndex();
        const QStringList files = listed();
        windows.reset();

        // Started in another folder, it opens there, still showing every picture.
        windows = std::make_unique<gui_test::ProgramWindows>(elsewhere, gui_test::ProgramWindows::Run::Again);
        const QString atOtherStart = shown();
        const int kindThere = Form1->PictureKindBox->currentIndex();
        windows.reset();

        // A folder named on the command line comes before the last one.
        windows = std::make_unique<gui_test::ProgramWindows>(home, gui_test::ProgramWindows::Run::Again);
        const QString lastBeforeNamed = shown();
        Form1->OpenNamedPicture(photos);
        const QString named = shown();
        windows.reset();

        // A last folder that is gone leaves the home folder.
        QVERIFY(QDir(photos).removeRecursively());
        windows = std::make_unique<gui_test::ProgramWindows>(home, gui_test::ProgramWindows::Run::Again);
        const QString afterGone = shown();
        qputenv("HOME", realHome);

        QCOMPARE(atDesktopStart, photos);
        QCOMPARE(kind, 1);
        QCOMPARE(files, QStringList({"camera.png", "scan.bmp"}));
        QCOMPARE(atOtherStart, elsewhere);
        QCOMPARE(kindThere, 1);
        QCOMPARE(lastBeforeNamed, elsewhere);
        QCOMPARE(named, photos);
        QCOMPARE(afterGone, home);
    }

private:
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

GUI_TEST_MAIN(TestChooserKeepsUp)
#include "tst_chooser_keeps_up.moc"
