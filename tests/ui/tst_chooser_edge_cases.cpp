// The picture chooser under input that real users and real folders give:
// the rest of the click that opened a picture landing on it, selections by
// right-click, drag and keyboard, unreadable folders, names that are not
// UTF-8, links, and odd start folders.

#include "ui/Unit3.h"
#include "gui_helpers.h"
#include "logic/point_capture.h"
#include "app/tapplication.h"
#include "controls/tdirectory_listbox.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records the mouse presses a widget receives.
struct PressSpy : QObject {
    // Installs itself as an event filter on the given widget, so it counts only while it lives;
    // the spy in the test is a local of the modal callback, so it stops counting once that
    // callback returns.
    explicit PressSpy(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A press that follows another within the double-click interval reaches the widget as
        // MouseButtonDblClick, so both types are counted as presses.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            ++presses;
        // Returning false passes the event on, so the spy only observes and the picture still
        // handles every press as it would without it.
        return false;
    }
    int presses = 0;
};

// Gives the path as raw file-name bytes, for the POSIX calls below and for comparisons with the
// lists' NativeDirectory byte arrays.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

// Each test starts from the same folder: three 60 x 40 bitmaps a.bmp, b.bmp, c.bmp and a subfolder
// "single" holding only.bmp, with fresh program windows opened on it.
class TestChooserEdgeCases : public QObject {
    Q_OBJECT

private slots:
    // The temporary folder is shared by all tests, and tests add names, links and folders to it,
    // so it is emptied and refilled before each one.
    void init()
    {
        QVERIFY(folder.isValid());
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
            gui_test::writeBitmap(folder.filePath(name), 60, 40);
        QDir().mkpath(folder.filePath("single"));
        gui_test::writeBitmap(folder.filePath("single/only.bmp"), 30, 20);
        windows = std::make_unique<gui_test::ProgramWindows>(folder.path());
        // Mouse events below are sent through Form1's window handle at mapped points, so the
        // window must be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }
    void cleanup()
    {
        // The windows are released before the check, since noWindowLeftOpen would otherwise find
        // them.
        windows.reset();
        QVERIFY(gui_test::noWindowLeftOpen());
    }

    // The picture window opens over the file list: the rest of a double or
    // triple click on a name lands on the picture, and is no point; the
    // next deliberate press is the first point.
    void theClicksThatOpenAPictureAreNoPoints_data()
    {
        // How many presses follow the opening click at the same screen point: one more makes a
        // double click, two a triple click.
        QTest::addColumn<int>("morePresses");
        QTest::newRow("double click") << 1;
        QTest::newRow("triple click") << 2;
    }
    void theClicksThatOpenAPictureAreNoPoints()
    {
        QFETCH(int, morePresses);
        QListWidget* files = Form1->FileListBox1;
        // Centre of row 1 (b.bmp) in Form1 coordinates; its global form lets the picture window
        // find the same screen point once it covers the list.
        const QPoint onName = files->viewport()->mapTo(Form1, files->visualItemRect(files->item(1)).center());
        const QPoint global = Form1->mapToGlobal(onName);
        QString firstX, firstY;
        int captured = -1, pressesSeen = 0;
        // The callback is registered before the click because it has to run inside the modal
        // picture window that the click at the end of this test opens.
        gui_test::whenModal(Form2, [&](QWidget* window) {
            PressSpy spy(Form2->Image1);
            const QPoint there = Form2->mapFromGlobal(global);
            // If the picture window did not cover the name, the extra presses would miss it and
            // the test would prove nothing.
            QVERIFY(Form2->rect().contains(there));
            for (int i = 0; i < morePresses; ++i) {
                QTest::mousePress(Form2->windowHandle(), Qt::LeftButton, {}, there, 60);
                QTest::mouseRelease(Form2->windowHandle(), Qt::LeftButton, {}, there, 30);
                QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval; // still the same click
            }
            // Read while the spy still exists, before the deliberate click.
            pressesSeen = spy.presses;
            // A deliberate press elsewhere, at once: the first point.
            QTest::mouseClick(Form2->windowHandle(), Qt::LeftButton, {}, QPoint(20, 25), 30);
            firstX = Form3->Edit1->text();
            firstY = Form3->Edit5->text();
            // Read inside the modal callback, before closing the window can change the captured
            // state.
            captured = logic::CapturedPoints;
            window->close();
        });
        QTest::mousePress(Form1->windowHandle(), Qt::LeftButton, {}, onName);
        QTest::mouseRelease(Form1->windowHandle(), Qt::LeftButton, {}, onName);
        QVERIFY(!gui_test::timedOut());
        // With 1 or 2 extra presses the spy must have seen exactly 1 or 2, and still only the
        // later deliberate click counts as a point.
        QCOMPARE(pressesSeen, morePresses); // they did reach the picture
        QCOMPARE(captured, 1);
        // The expected point is the click position minus the viewport's offset in Form2; for an
        // offset of (4, 10) the click at (20, 25) gives "16" and "15".
        QCOMPARE(firstX, QString::number(20 - Form2->ScrollBox->viewport()->mapTo(Form2, QPoint()).x()));
        QCOMPARE(firstY, QString::number(25 - Form2->ScrollBox->viewport()->mapTo(Form2, QPoint()).y()));
        QVERIFY(!Form3->isVisible());
    }

    // A right click on row 2 opens c.bmp, and a press on row 0 dragged to row 1 opens b.bmp, the
    // row under the release, which also becomes the current item.
    void aRightClickAndADragOpenTheSelectedFile()
    {
        QListWidget* files = Form1->FileListBox1;
        const auto at = [&](int row) { return files->viewport()->mapTo(Form1, files->visualItemRect(files->item(row)).center()); };
        QStringList captions;
        // Each call arms one modal capture, so it is called before every gesture that should open
        // a picture.
        const auto recordCaption = [&] {
            gui_test::whenModal(Form2, [&](QWidget* window) {
                captions << Form2->windowTitle();
                window->close();
            });
        };
        recordCaption();
        QTest::mouseClick(Form1->windowHandle(), Qt::RightButton, {}, at(2));
        recordCaption();
        QTest::mousePress(Form1->windowHandle(), Qt::LeftButton, {}, at(0));
        QTest::mouseMove(Form1->windowHandle(), at(1));
        QTest::mouseRelease(Form1->windowHandle(), Qt::LeftButton, {}, at(1));
        QCOMPARE(captions, QStringList({"c.bmp", "b.bmp"}));
        QCOMPARE(Form1->FileListBox1->currentItem()->text(), QString("b.bmp"));
    }

    // In a folder of one file the current entry is that file, so Space and Return open it; the
    // third Space shows that a key opens it again after the window was closed.
    void spaceAndEnterOpenTheOnlyFileOfAFolder()
    {
        Form1->DirectoryListBox1->SetDirectory(folder.filePath("single"));
        Form1->activateWindow();
        Form1->DirectoryListBox1->setFocus();
        QTest::keyClick(Form1->DirectoryListBox1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Form1->FileListBox1);
        int opened = 0;
        const auto expectOpening = [&] {
            gui_test::whenModal(Form2, [&](QWidget* window) {
                QCOMPARE(Form2->windowTitle(), QString("only.bmp"));
                ++opened;
                window->close();
            });
        };
        expectOpening();
        QTest::keyClick(Form1->FileListBox1, Qt::Key_Space);
        QCOMPARE(opened, 1);
        expectOpening();
        QTest::keyClick(Form1->FileListBox1, Qt::Key_Return);
        QCOMPARE(opened, 2);
        expectOpening();
        QTest::keyClick(Form1->FileListBox1, Qt::Key_Space);
        QCOMPARE(opened, 3);

        // An arrow key on a current entry that is not selected selects and opens it.
        Form1->FileListBox1->clearSelection();
        expectOpening();
        QTest::keyClick(Form1->FileListBox1, Qt::Key_Down);
        QCOMPARE(opened, 4);
    }

    void aFolderThatCannotBeReadIsSaidSo()
    {
        const QString locked = folder.filePath("locked");
        QVERIFY(QDir().mkdir(locked));
        gui_test::writeBitmap(locked + "/hidden.bmp", 10, 10);
        // QTemporaryDir creates its folder readable only by its owner; 0755 lets the unprivileged
        // user below enter it.
        QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0700) == 0);
        // As root, permission bits do not stop reading, so the effective user becomes 65534, for
        // whom the root-owned 0700 folder is unreadable; other users remove every right with chmod
        // 0.
        const bool root = ::geteuid() == 0;
        if (root && ::seteuid(65534) != 0)
            QSKIP("running as root and cannot act as an unprivileged user (seteuid to nobody failed)");
        if (!root && ::chmod(QFile::encodeName(locked).constData(), 0) != 0)
            QSKIP("cannot take the read right away from the test folder");
        Form1->DirectoryListBox1->SetDirectory(folder.path());
        QListWidget* dirs = Form1->DirectoryListBox1;
        // Entries carry indentation before the name, so they are found by their ending.
        QListWidgetItem* entry = dirs->findItems("locked", Qt::MatchEndsWith).value(0);
        const gui_test::ErrorBox box = gui_test::captureErrorBox(
            [&] { gui_test::doubleClickThroughWindow(dirs->viewport(), dirs->visualItemRect(entry).center()); });
        // Results are saved and checked only after the rights are restored, since a failed check
        // would return early and leave the folder unreadable or the process as the other user.
        const QStringList afterwards = {Form1->DirectoryListBox1->Directory(), QString::number(Form1->FileListBox1->count())};
        // The lists stay usable: back up to the parent.
        QListWidgetItem* parent = dirs->findItems(QDir(folder.path()).dirName(), Qt::MatchEndsWith).value(0);
        dirs->setCurrentItem(parent);
        QTest::keyClick(dirs, Qt::Key_Return);
        const int filesInParent = Form1->FileListBox1->count();
        if (root)
            QVERIFY(::seteuid(0) == 0);
        else
            ::chmod(QFile::encodeName(locked).constData(), 0700);
        QVERIFY(box.shown);
        QCOMPARE(box.text, "Cannot read folder " + locked + ": Permission denied.");
        // The list moves into the locked folder and shows it with no files.
        QCOMPARE(afterwards, QStringList({locked, "0"}));
        QCOMPARE(filesInParent, 3);
    }

    void namesThatAreNotUtf8AreListedAndOpened()
    {
        // "圖片" in Big5, as files copied from an older system carry it.
        const QByteArray big5 = "\xB9\xCF\xA4\xF9";
        const QByteArray here = native(folder.path());
        // The new name is not valid UTF-8, so it is built from bytes and renamed with the POSIX
        // call rather than through QString.
        QVERIFY(::rename(native(folder.filePath("a.bmp")).constData(), (here + "/" + big5 + ".bmp").constData()) == 0);
        QVERIFY(::mkdir((here + "/" + big5 + "-folder").constData(), 0755) == 0);
        gui_test::writeBitmap(folder.filePath("inside.bmp"), 12, 8);
        // The bitmap is written under a plain name and then moved into the folder by its raw byte
        // path.
        QVERIFY(::rename(native(folder.filePath("inside.bmp")).constData(),
                         (here + "/" + big5 + "-folder/inside.bmp").constData()) == 0);
        Form1->DirectoryListBox1->SetDirectory(folder.path());

        // B9 and F9 are no UTF-8; CF A4 happens to be (U+03E4).
        const QString shown = "\\xB9" + QString::fromUtf8("\xCF\xA4") + "\\xF9.bmp";
        QListWidget* files = Form1->FileListBox1;
        QListWidgetItem* item = files->findItems(shown, Qt::MatchExactly).value(0);
        // On failure the message shows how the first two entries were actually listed.
        QVERIFY2(item, qPrintable(QStringList({files->item(0)->text(), files->item(1)->text()}).join(", ")));
        QString caption;
        QSize size;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            caption = Form2->windowTitle();
            size = Form2->Image1->Picture().size();
            window->close();
        });
        gui_test::clickThroughWindow(files->viewport(), files->visualItemRect(item).center());
        QCOMPARE(caption, shown);
        // The 60 x 40 size shows that the renamed a.bmp was opened.
        QCOMPARE(size, QSize(60, 40));

        // The folder is listed and can be entered.
        QListWidget* dirs = Form1->DirectoryListBox1;
        // The folder's listed name is the escaped file name with "-folder" in place of ".bmp".
        QListWidgetItem* sub = dirs->findItems(QString(shown).replace(".bmp", "-folder"), Qt::MatchEndsWith).value(0);
        QVERIFY(sub);
        gui_test::doubleClickThroughWindow(dirs->viewport(), dirs->visualItemRect(sub).center());
        // Compared as bytes: the raw name survives from the list entry to the directory that is
        // opened.
        QCOMPARE(Form1->FileListBox1->NativeDirectory(), here + "/" + big5 + "-folder");
        QCOMPARE(Form1->FileListBox1->count(), 1);
    }

    void aLinkedFolderKeepsThePathWalkedAndOnlyFoldersAreListed()
    {
        const QByteArray here = native(folder.path());
        QVERIFY(QDir().mkpath(folder.filePath("deep/target")));
        gui_test::writeBitmap(folder.filePath("deep/target/t.bmp"), 5, 5);
        // Relative link inside the folder; pipe-link, device-link and broken-link below point to a
        // pipe, a device and nothing, and none of them may be listed as folders.
        QVERIFY(::symlink("deep/target", (here + "/shortcut").constData()) == 0);
        QVERIFY(::mkfifo((here + "/pipe").constData(), 0644) == 0);
        QVERIFY(::symlink("pipe", (here + "/pipe-link").constData()) == 0);
        QVERIFY(::symlink("/dev/null", (here + "/device-link").constData()) == 0);
        QVERIFY(::symlink("nowhere", (here + "/broken-link").constData()) == 0);
        Form1->DirectoryListBox1->SetDirectory(folder.path());

        QStringList listed;
        QListWidget* dirs = Form1->DirectoryListBox1;
        for (int i = 0; i < dirs->count(); ++i)
            listed << dirs->item(i)->text().trimmed();
        QVERIFY(listed.contains("shortcut"));
        QVERIFY(listed.contains("deep"));
        for (const char* notAFolder : {"pipe", "pipe-link", "device-link", "broken-link"})
            QVERIFY2(!listed.contains(notAFolder), notAFolder);

        QListWidgetItem* link = dirs->findItems("shortcut", Qt::MatchEndsWith).value(0);
        gui_test::doubleClickThroughWindow(dirs->viewport(), dirs->visualItemRect(link).center());
        // The path walked keeps "shortcut" rather than the link's target deep/target.
        QCOMPARE(Form1->DirectoryListBox1->NativeDirectory(), here + "/shortcut");
        QCOMPARE(Form1->FileListBox1->count(), 1);
        // Up leads back where the user came from, not to the target's parent.
        QListWidgetItem* up = dirs->item(dirs->currentRow() - 1);
        // The entry above the current one holds its path as bytes under kPathRole, and it must be
        // the folder itself.
        QCOMPARE(up->data(platform::TDirectoryListBox::kPathRole).toByteArray(), here);
    }

    // The windows are released first because a TForm1 is built by hand here, with the process's
    // current folder and PWD naming a deleted folder, as a shell would after the folder was
    // removed under it.
    void aDeletedStartFolderShowsTheNearestOneAbove()
    {
        windows.reset();
        const QString gone = folder.filePath("gone/deeper");
        QVERIFY(QDir().mkpath(gone));
        QVERIFY(QDir::setCurrent(gone));
        QVERIFY(QDir(folder.filePath("gone")).removeRecursively());
        const QByteArray shellFolder = qgetenv("PWD");
        qputenv("PWD", native(gone));
        Form1 = new TForm1;
        const QString directory = Form1->DirectoryListBox1->Directory();
        const QString drive = Form1->DriveComboBox1->currentText();
        delete Form1;
        Form1 = nullptr;
        // PWD and the windows are restored before the checks so a failure leaves later tests their
        // usual start.
        qputenv("PWD", shellFolder);
        windows = std::make_unique<gui_test::ProgramWindows>(folder.path());
        // Both gone/deeper and gone were deleted, so the nearest existing folder is the sandbox
        // itself.
        QCOMPARE(directory, folder.path());
        QCOMPARE(drive, QStorageInfo(folder.path()).rootPath());
    }

    void oddStartFoldersShowTheirFileSystem_data()
    {
        QTest::addColumn<QString>("start");
        QTest::newRow("/proc") << "/proc";
        QTest::newRow("/dev") << "/dev";
        QTest::newRow("/sys/kernel") << "/sys/kernel";
    }
    void oddStartFoldersShowTheirFileSystem()
    {
        QFETCH(QString, start);
        // These folders exist only on some systems, so a missing one skips its row.
        if (!QFileInfo(start).isDir())
            QSKIP("this machine has no such folder");
        windows.reset();
        windows = std::make_unique<gui_test::ProgramWindows>(start);
        QVERIFY(!Form1->DriveComboBox1->currentText().isEmpty());
        // The drive box names the mount root that QStorageInfo reports for the start folder.
        QCOMPARE(Form1->DriveComboBox1->currentText(), QStorageInfo(start).rootPath());
        QCOMPARE(Form1->DirectoryListBox1->Directory(), start);
    }

    void aDeepFolderKeepsItsNameReadable()
    {
        QString deep = folder.path();
        // Sixty levels named level01 to level60, the number padded to two digits.
        for (int level = 1; level <= 60; ++level)
            deep += QString("/level%1").arg(level, 2, 10, QLatin1Char('0'));
        QVERIFY(QDir().mkpath(deep));
        Form1->DirectoryListBox1->SetDirectory(deep);
        QListWidget* dirs = Form1->DirectoryListBox1;
        QCOMPARE(dirs->textElideMode(), Qt::ElideNone);
        const QString current = dirs->currentItem()->text();
        QCOMPARE(current.trimmed(), QString("level60"));
        // Indented no deeper than a few levels: the name starts in view.
        QVERIFY(current.indexOf("level60") <= 2 * platform::TDirectoryListBox::kMaxIndentedDepth);
        QVERIFY(dirs->viewport()->rect().intersects(dirs->visualItemRect(dirs->currentItem())));
    }

private:
    // Shared by all tests; init empties and refills it each time.
    QTemporaryDir folder;
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

GUI_TEST_MAIN(TestChooserEdgeCases)
#include "tst_chooser_edge_cases.moc"
