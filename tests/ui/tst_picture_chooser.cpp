// The picture chooser end to end, on bitmaps made in a temporary folder:
// browsing, selecting by mouse and keyboard, the picture window it opens,
// a damaged file, and whole measurements.

#include "ui/Unit3.h"
#include "gui_helpers.h"
#include "files/native_path.h"
#include "app/handler_guard.h"
#include "logic/point_capture.h"
#include "app/tapplication.h"
#include "ui/unit1.h"
#include "ui/unit2.h"

#include <QFile>
#include <QAbstractItemView>
#include <QScrollBar>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QPointer>
#include <cstdio>
#include <QAccessible>
#include <QToolTip>
#include <QtTest>

// init rebuilds the same files in a temporary folder before each test, and cleanup destroys the
// windows and checks that none is left open.
class TestPictureChooser : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(folder.isValid());
        // The whole folder is removed and remade, so each test gets the same files even after an
        // earlier test deleted or renamed some.
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        // The sizes are checked later: 900 by 120 as the opened picture and its scroll ranges, and
        // 1600 rows as the tall picture's range.
        gui_test::writeBitmap(folder.filePath("wide.bmp"), 900, 120);
        gui_test::writeBitmap(folder.filePath("Small.BMP"), 60, 40);
        gui_test::writeBitmap(folder.filePath("tall.bmp"), 200, 1600);
        // The file begins with the bitmap signature followed by text, which makes the loader
        // reject its header with the message tested below.
        QFile damaged(folder.filePath("damaged.bmp"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("BM this is not a bitmap at all");
        damaged.close();
        // Words, not a picture: refused by its name.
        QFile notes(folder.filePath("notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("Run 3: the laser drifted.\n") > 0);
        notes.close();
        QDir(folder.path()).mkdir("sub");
        // A folder with a bitmap's name must not appear in the file list, which shows only regular
        // files.
        QDir(folder.path()).mkdir("folder.bmp");
        gui_test::writeBitmap(folder.filePath("sub/inner.bmp"), 30, 30);
        // The empty folder later shows an empty file list.
        QDir(folder.path()).mkdir("empty");

        windows = std::make_unique<gui_test::ProgramWindows>(folder.path());
        // Geometry and focus checks need Form1 to be actually shown.
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }
    void cleanup()
    {
        windows.reset();
        QVERIFY(gui_test::noWindowLeftOpen());
    }

    void controlsAreAsDesigned()
    {
        // The image area is 427 by 480 while its picture is 640 by 480.
        QCOMPARE(Form1->Image1->geometry(), QRect(0, 0, 427, 480));
        QCOMPARE(Form1->Image1->Picture().size(), QSize(640, 480));
        QCOMPARE(Form1->Label1->pos(), QPoint(72, 128));
        QCOMPARE(Form1->Label1->text(), QString::fromUtf8("請輸入所欲分析之圖檔"));
        QCOMPARE(Form1->DriveComboBox1->geometry(), QRect(16, 200, 169, 19));
        QCOMPARE(Form1->DirectoryListBox1->geometry(), QRect(16, 240, 169, 97));
        QCOMPARE(Form1->FileListBox1->geometry(), QRect(232, 200, 177, 137));
        // Row heights are 13 px for files and 16 px for folders.
        QCOMPARE(Form1->FileListBox1->visualItemRect(Form1->FileListBox1->item(0)).height(), 13);
        QCOMPARE(Form1->DirectoryListBox1->visualItemRect(Form1->DirectoryListBox1->item(0)).height(), 16);
        // Tab moves the focus from the drive box to the directory list and then to the file list.
        Form1->DriveComboBox1->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Form1->DirectoryListBox1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Form1->FileListBox1);
    }

    // The added selector keeps its place over the file list; the box shows
    // its entry shortened by whole patterns, where it does not fit, with
    // the whole entry in its tooltip, and its popup shows every entry whole.
    void thePictureTypesReadWhole()
    {
        auto* box = Form1->PictureKindBox;
        QCOMPARE(box->geometry(), QRect(136, 168, 176, 21));
        const QFontMetrics metrics = box->fontMetrics();
        QCOMPARE(box->ShownText(), QString("Bitmaps (*.bmp)"));
        QCOMPARE(box->ShownToolTip(), QString("Which pictures the file list shows"));
        // Entry 1 is the "All pictures" entry, which is too wide for the box.
        box->setCurrentIndex(1);
        const QString whole = box->currentText();
        QVERIFY(metrics.horizontalAdvance(whole) > box->TextRect().width()); // the case at hand
        const QString shown = box->ShownText();
        // The shortened text keeps the first pattern and ends with " …)".
        QVERIFY2(shown.startsWith("All pictures (*.bmp") && shown.endsWith(QString::fromUtf8(" \u2026)")), qPrintable(shown));
        QVERIFY(metrics.horizontalAdvance(shown) <= box->TextRect().width());
        QCOMPARE(box->ShownToolTip(), whole + "\nWhich pictures the file list shows");
        // A tooltip event at the box's centre stands in for hovering, and QTRY waits until the
        // tooltip shows.
        QHelpEvent hover(QEvent::ToolTip, box->rect().center(), box->mapToGlobal(box->rect().center()));
        QApplication::sendEvent(box, &hover);
        QTRY_COMPARE(QToolTip::text(), whole + "\nWhich pictures the file list shows");
        // Hiding the tooltip keeps it from showing over later checks.
        QToolTip::hideText();

        box->showPopup();
        QAbstractItemView* popup = box->view();
        QTRY_VERIFY(popup->isVisible());
        // An entry's margins: what its size hint adds to its text.
        const QFontMetrics listMetrics = popup->fontMetrics();
        // The margins are measured on entry 0 and taken to be the same for every entry.
        const int margins = popup->sizeHintForIndex(popup->model()->index(0, 0)).width() - listMetrics.horizontalAdvance(box->itemText(0));
        for (int row = 0; row < box->count(); ++row)
            QVERIFY2(popup->viewport()->width() >= listMetrics.horizontalAdvance(box->itemText(row)) + margins,
                     qPrintable(QString("%1: %2 px").arg(box->itemText(row)).arg(popup->viewport()->width())));
        // The widened popup must not run past the right edge of the screen.
        QVERIFY(popup->window()->geometry().right() <= box->screen()->availableGeometry().right());
        box->hidePopup();
    }

    void listsStartInTheCurrentDirectory()
    {
        // The lists report the resolved path, so the expectation uses the canonical form of the
        // temporary folder.
        const QString here = QDir(folder.path()).canonicalPath();
        QCOMPARE(Form1->DirectoryListBox1->Directory(), here);
        QCOMPARE(Form1->FileListBox1->Directory(), here);
        QVERIFY(!Form1->DriveComboBox1->currentText().isEmpty());
        // Bitmaps in any letter case, regular files only, sorted.
        QCOMPARE(fileNames(), QStringList({"damaged.bmp", "Small.BMP", "tall.bmp", "wide.bmp"}));
        // The directory list: the path from the root, then the subfolders.
        QStringList paths;
        for (int i = 0; i < Form1->DirectoryListBox1->count(); ++i)
            paths << Form1->DirectoryListBox1->item(i)->data(platform::TDirectoryListBox::kPathRole).toString();
        // The first entry is the root "/", followed by the path down to the current folder and
        // then its subfolders.
        QCOMPARE(paths.first(), QString("/"));
        QVERIFY(paths.contains(here));
        QVERIFY(paths.contains(here + "/sub"));
        QVERIFY(paths.contains(here + "/folder.bmp"));
    }

    void aDirectoryIsOpenedByDoubleClickOrEnter()
    {
        QListWidget* dirs = Form1->DirectoryListBox1;
        const QString here = QDir(folder.path()).canonicalPath();
        // Entries end with the folder's name, so "sub" finds the subfolder's entry.
        QListWidgetItem* sub = dirs->findItems("sub", Qt::MatchEndsWith).value(0);
        QVERIFY(sub);
        gui_test::doubleClickThroughWindow(dirs->viewport(), dirs->visualItemRect(sub).center());
        QCOMPARE(Form1->FileListBox1->Directory(), here + "/sub");
        QCOMPARE(fileNames(), QStringList({"inner.bmp"}));

        // Back up by the parent's entry, with the keyboard.
        QListWidgetItem* parent = dirs->findItems(QDir(here).dirName(), Qt::MatchEndsWith).value(0);
        QVERIFY(parent);
        dirs->setCurrentItem(parent);
        QTest::keyClick(dirs, Qt::Key_Return);
        QCOMPARE(Form1->DirectoryListBox1->Directory(), here);
        QCOMPARE(fileNames().size(), 4);

        // A folder without bitmaps gives an empty list.
        Form1->DirectoryListBox1->SetDirectory(here + "/empty");
        QCOMPARE(fileNames(), QStringList());
    }

    // Each drive chosen with the keys in the drive box moves the lists to
    // the current folder if it lies on that drive, else to the drive's root.
    void choosingADriveMovesTheDirectoryList()
    {
        QComboBox* drives = Form1->DriveComboBox1;
        QVERIFY(drives->count() >= 1);
        const QString here = QDir(folder.path()).canonicalPath();
        for (int index = 0; index < drives->count(); ++index) {
            // Moving to sub first makes each drive choice a visible change.
            Form1->DirectoryListBox1->SetDirectory(here + "/sub"); // somewhere else first
            // Chosen in the box's open list with the keys, as a user would.
            drives->showPopup();
            QAbstractItemView* list = drives->view();
            list->setCurrentIndex(list->model()->index(index, 0));
            QTest::keyClick(list, Qt::Key_Return);
            QCOMPARE(drives->currentIndex(), index);
            const QString root = drives->itemData(index).toString();
            // If the test folder lies on the chosen drive's file system, the lists return to it;
            // otherwise they go to that drive's root.
            const QString expected = QStorageInfo(here).rootPath() == root ? here : QDir(root).absolutePath();
            QCOMPARE(Form1->DirectoryListBox1->Directory(), expected);
            QCOMPARE(Form1->FileListBox1->Directory(), expected);
        }
    }

    void selectingAFileOpensItInThePictureWindow()
    {
        Picture seen;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            // The chooser takes no input meanwhile: another file's click
            // does not reach it.
            clickFile("tall.bmp");
            seen = currentPicture();
            window->close();
        });
        clickFile("wide.bmp");
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(seen.caption, QString("wide.bmp"));
        QCOMPARE(seen.size, QSize(900, 120));
        // The scroll ranges equal the picture's size, 900 by 120.
        QCOMPARE(seen.horzRange, 900);
        QCOMPARE(seen.vertRange, 120);
        QVERIFY(seen.horizontalScrollBar);
        QVERIFY(!Form2->isVisible());

        // Clicking the entry that is already selected opens it again.
        bool again = false;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            again = true;
            window->close();
        });
        // The second click lands on the entry that is already selected.
        clickFile("wide.bmp");
        QVERIFY(again);
    }

    void anArrowKeyOpensTheNextFile()
    {
        Form1->FileListBox1->setFocus();
        // Row 1 is Small.BMP in the sorted list, so Down moves to tall.bmp and opens it.
        Form1->FileListBox1->setCurrentRow(1); // Small.BMP, without a click
        QString caption;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            caption = Form2->windowTitle();
            window->close();
        });
        QTest::keyClick(Form1->FileListBox1, Qt::Key_Down);
        QCOMPARE(caption, QString("tall.bmp"));
    }

    void aTallPictureScrollsToItsLastRow()
    {
        // The starting value of -1 fails the check if the callback never ran.
        int lastRow = -1;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            QCOMPARE(Form2->ScrollBox->VertRange(), 1600);
            QScrollBar* vertical = Form2->ScrollBox->verticalScrollBar();
            vertical->setValue(vertical->maximum());
            // The click is on the last visible row of the viewport after scrolling fully down;
            // rows count from 0, so the 1600-row picture ends at 1599.
            const int bottom = Form2->ScrollBox->viewport()->height() - 1;
            gui_test::clickThroughWindow(Form2->ScrollBox->viewport(), QPoint(5, bottom));
            lastRow = Form3->Edit5->text().toInt();
            window->close();
        });
        clickFile("tall.bmp");
        QCOMPARE(lastRow, 1599);
    }

    void aDamagedFileLeavesThePictureWindowAsItWas()
    {
        gui_test::whenModal(Form2, [](QWidget* window) {
            // This first point of a pair is what sets the captured-point count to 1 below.
            gui_test::clickThroughWindow(Form2->ScrollBox->viewport(), QPoint(3, 4)); // a first point
            window->close();
        });
        clickFile("Small.BMP");
        const Picture before = currentPicture();
        QCOMPARE(logic::CapturedPoints, 1);

        const gui_test::ErrorBox box = gui_test::captureErrorBox([this] { clickFile("damaged.bmp"); });
        QVERIFY(box.shown);
        // The message carries the file's path and the loader's reason.
        QCOMPARE(box.text, QString("Bitmap image is not valid: %1: its info header has an unknown size (1646289184 bytes).")
                               .arg(folder.filePath("damaged.bmp")));
        QCOMPARE(box.title, platform::Application()->Title());
        QVERIFY(!Form2->isVisible());
        const Picture after = currentPicture();
        QCOMPARE(after.caption, before.caption);
        QCOMPARE(after.size, before.size);
        QCOMPARE(after.horzRange, before.horzRange);
        QCOMPARE(after.vertRange, before.vertRange);
        // The failed load keeps the pending first point, so the count is still 1.
        QCOMPARE(logic::CapturedPoints, 1);
    }

    // A screen reader finds the drive box's file systems as its entries.
    void theDriveBoxOffersItsFileSystemsToScreenReaders()
    {
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(Form1->DriveComboBox1);
        QVERIFY(box != nullptr);
        QCOMPARE(box->role(), QAccessible::ComboBox);
        // The combo box's only child is its list, whose children are the drives.
        QCOMPARE(box->childCount(), 1);
        QAccessibleInterface* list = box->child(0);
        QVERIFY(list != nullptr);
        QCOMPARE(box->indexOfChild(list), 0);
        QStringList entries, drives;
        for (int i = 0; i < list->childCount(); ++i)
            entries << list->child(i)->text(QAccessible::Name);
        for (int i = 0; i < Form1->DriveComboBox1->count(); ++i)
            drives << Form1->DriveComboBox1->itemText(i);
        QVERIFY(!drives.isEmpty());
        QCOMPARE(entries, drives);
    }

    void aFileThatVanishedCannotBeOpened()
    {
        // wide.bmp is deleted after init filled the list, so its entry is still there to click.
        QVERIFY(QFile::remove(folder.filePath("wide.bmp")));
        const gui_test::ErrorBox box = gui_test::captureErrorBox([this] { clickFile("wide.bmp"); });
        QCOMPARE(box.text, "Cannot open file " + QDir(folder.path()).canonicalPath() + "/wide.bmp: No such file or directory.");
    }

    void aWholeMeasurement()
    {
        QString integerPart;
        QString fraction;
        gui_test::whenModal(Form2, [&](QWidget* picture) {
            // The measurement window's callback is registered inside the picture's callback,
            // before the right click that opens that window.
            gui_test::whenModal(Form3, [&](QWidget* measurement) {
                QTest::mouseClick(Form3->Button1, Qt::LeftButton);
                integerPart = Form3->Edit3->text();
                fraction = Form3->Edit4->text();
                measurement->close();
            });
            // A left click at x 100 and a right click at x 384 on the same row make a pair of
            // points 284 px apart.
            gui_test::clickThroughWindow(Form2->ScrollBox->viewport(), QPoint(100, 50));
            gui_test::clickThroughWindow(Form2->ScrollBox->viewport(), QPoint(384, 50), Qt::RightButton);
            picture->close();
        });
        clickFile("wide.bmp");
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(integerPart, QString("5"));
        QCOMPARE(fraction, QString("75273"));
        // Once the measurement window has closed, its integer field is empty again.
        QCOMPARE(Form3->Edit3->text(), QString());
        QVERIFY(Form1->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void aPairBegunOnOnePictureIsCompletedOnTheNext()
    {
        // Only the first point of a pair is taken on wide.bmp before the window closes.
        gui_test::whenModal(Form2, [](QWidget* window) {
            gui_test::clickThroughWindow(Form2->ScrollBox->viewport(), QPoint(10, 10));
            window->close();
        });
        clickFile("wide.bmp");
        QStringList points;
        gui_test::whenModal(Form2, [&](QWidget* picture) {
            gui_test::whenModal(Form3, [&](QWidget* measurement) {
                // The two points in the order x1, y1, x2, y2: the first from wide.bmp, the second
                // from Small.BMP.
                points << Form3->Edit1->text() << Form3->Edit5->text() << Form3->Edit2->text() << Form3->Edit6->text();
                measurement->close();
            });
            gui_test::clickThroughWindow(Form2->ScrollBox->viewport(), QPoint(20, 30));
            picture->close();
        });
        clickFile("Small.BMP");
        QCOMPARE(points, QStringList({"10", "10", "20", "30"}));
    }

    void theCaptionIsTheFileNameAfterTheLastSlash()
    {
        // The colon and the backslash are ordinary characters in the file name, so only "/" ends
        // the path and the whole name becomes the caption.
        const QString odd = QStringLiteral("C:odd\\name.bmp");
        gui_test::writeBitmap(folder.filePath(odd), 20, 20);
        // The file was made after init, so the list is refreshed to include it.
        Form1->FileListBox1->Update();
        QString caption;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            caption = Form2->windowTitle();
            window->close();
        });
        clickFile(odd);
        QCOMPARE(caption, odd);
    }

    // A picture named on the command line: the lists move to its folder and
    // select it, and it opens as a selection does.
    void aNamedPictureOpensAsIfSelected()
    {
        // Starting at the root makes the named picture move the lists.
        QDir::setCurrent(QDir::rootPath());
        Form1->DirectoryListBox1->SetDirectory(QDir::rootPath());
        Picture seen;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            seen = currentPicture();
            window->close();
        });
        // The path contains "sub/../sub", and the lists must show its canonical form.
        Form1->OpenNamedPicture(folder.filePath("sub/../sub/inner.bmp"));
        QVERIFY(!gui_test::timedOut());
        QCOMPARE(seen.caption, QString("inner.bmp"));
        QCOMPARE(seen.size, QSize(30, 30));
        const QString sub = QDir(folder.filePath("sub")).canonicalPath();
        QCOMPARE(Form1->DirectoryListBox1->Directory(), sub);
        QCOMPARE(Form1->FileListBox1->FileName(), sub + "/inner.bmp");
        // The drive box shows the root of the file system that holds sub.
        QCOMPARE(Form1->DriveComboBox1->currentText(), QStorageInfo(sub).rootPath());
    }

    // A name that is not UTF-8 opens by its bytes, and the one of two
    // names that show alike (the odd byte and its \xNN text) that was named.
    void aNamedPictureKeepsTheBytesOfItsName()
    {
        // The name holds a raw byte that is not valid UTF-8.
        const QByteArray odd = QFile::encodeName(folder.path()) + "/r\xe9seau.bmp";
        // This name spells out in text what the odd byte is shown as, so the two names look alike
        // on screen.
        const QByteArray alike = QFile::encodeName(folder.path()) + "/r\\xE9seau.bmp";
        // Each file is written under a plain name and renamed with the raw bytes, so Qt's name
        // conversion is bypassed.
        gui_test::writeBitmap(folder.filePath("wide.bmp"), 41, 41);
        QVERIFY(::rename(QFile::encodeName(folder.filePath("wide.bmp")).constData(), odd.constData()) == 0);
        gui_test::writeBitmap(folder.filePath("other.bmp"), 17, 17);
        QVERIFY(::rename(QFile::encodeName(folder.filePath("other.bmp")).constData(), alike.constData()) == 0);
        // The picture's size tells which of the two files opened: 41 for the odd byte, 17 for the
        // spelled-out name.
        for (const auto& [name, side] : {std::pair{odd, 41}, std::pair{alike, 17}}) {
            Picture seen;
            gui_test::whenModal(Form2, [&](QWidget* window) {
                seen = currentPicture();
                window->close();
            });
            Form1->OpenNamedPicture(name);
            QVERIFY(!gui_test::timedOut());
            // Both files show the same caption, so only the size and the native name tell them
            // apart.
            QCOMPARE(seen.caption, QString("r\\xE9seau.bmp"));
            QCOMPARE(seen.size, QSize(side, side));
            QCOMPARE(Form1->FileListBox1->NativeFileName(), platform::CleanPath(name));
        }
    }

    // A folder named on the command line opens the chooser in it.
    void aNamedFolderOpensTheChooserThere()
    {
        QDir::setCurrent(QDir::rootPath());
        Form1->DirectoryListBox1->SetDirectory(QDir::rootPath());
        bool boxShown = false;
        // A null window makes the callback wait for any modal box; the timer is kept so that it
        // can be removed afterwards.
        QPointer<QTimer> waiting = gui_test::whenModal(nullptr, [&](QWidget* box) {
            boxShown = true;
            box->close();
        });
        Form1->OpenNamedPicture(folder.filePath("sub"));
        // Processing events gives a box the chance to appear before the check.
        QCoreApplication::processEvents();
        // Deleting the timer keeps the callback from firing in later tests; a QPointer to a timer
        // already gone yields null, and deleting null does nothing.
        delete waiting.data();
        QVERIFY(!boxShown);
        QVERIFY(!Form2->isVisible());
        QCOMPARE(Form1->DirectoryListBox1->Directory(), QDir(folder.filePath("sub")).canonicalPath());
        QCOMPARE(Form1->FileListBox1->item(0)->text(), QString("inner.bmp"));
    }

    void aNamedPictureThatCannotBeOpenedGivesTheLoadersMessage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // %1 is replaced with folder.path() as given, not with its canonical form.
        QTest::newRow("missing") << "sub/missing.bmp" << "Cannot open file %1/sub/missing.bmp: No such file or directory.";
        QTest::newRow("missing folder") << "gone/missing.bmp" << "Cannot open file %1/gone/missing.bmp: No such file or directory.";
        // notes.txt is refused by its extension before its content is read.
        QTest::newRow("not a bitmap") << "notes.txt" << "Unknown picture file extension (.txt).";
        QTest::newRow("damaged") << "damaged.bmp"
                                 << "Bitmap image is not valid: %1/damaged.bmp: its info header has an unknown size (1646289184 bytes).";
    }
    void aNamedPictureThatCannotBeOpenedGivesTheLoadersMessage()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        const gui_test::ErrorBox box = gui_test::captureErrorBox([&] {
            platform::CallHandler([&] { Form1->OpenNamedPicture(folder.filePath(name)); });
        });
        QCOMPARE(box.text, QString(message).replace("%1", folder.path()));
        QVERIFY(!Form2->isVisible());
        // The chooser stays usable.
        bool opened = false;
        gui_test::whenModal(Form2, [&](QWidget* window) {
            opened = true;
            window->close();
        });
        // The last entry in the list is opened to show that the chooser still works.
        QVERIFY(Form1->FileListBox1->count() > 0);
        clickFile(Form1->FileListBox1->item(Form1->FileListBox1->count() - 1)->text());
        QVERIFY(opened);
    }

private:
    // A snapshot of the picture window, used to compare it before and after a load.
    struct Picture {
        QString caption;
        QSize size;
        int horzRange = 0;
        int vertRange = 0;
        bool horizontalScrollBar = false;
    };

    static Picture currentPicture()
    {
        // The flag records whether the horizontal scroll bar is shown, as expected for the 900 px
        // wide picture.
        return {Form2->windowTitle(), Form2->Image1->Picture().size(), Form2->ScrollBox->HorzRange(),
                Form2->ScrollBox->VertRange(), Form2->ScrollBox->horizontalScrollBar()->isVisible()};
    }

    static QStringList fileNames()
    {
        QStringList names;
        for (int i = 0; i < Form1->FileListBox1->count(); ++i)
            names << Form1->FileListBox1->item(i)->text();
        return names;
    }

    // A click on a file list entry through the window system, as a user's.
    static void clickFile(const QString& name)
    {
        QListWidget* files = Form1->FileListBox1;
        // A missing entry gives null, and the QVERIFY2 failure names it while returning only from
        // this helper.
        QListWidgetItem* item = files->findItems(name, Qt::MatchExactly).value(0);
        QVERIFY2(item, qPrintable(name));
        // Scrolling first puts the entry's rectangle inside the viewport, where the click can
        // reach it.
        files->scrollToItem(item);
        gui_test::clickThroughWindow(files->viewport(), files->visualItemRect(item).center());
    }

    QTemporaryDir folder;
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

GUI_TEST_MAIN(TestPictureChooser)
#include "tst_picture_chooser.moc"
