// The kept files through the real windows: a results journal that is a
// symbolic link keeps every row where it points through Delete, Undo and
// new rows (never split between a file and the link's target); Export to
// CSV keeps a user's file named like a temporary one (NAME.new).

#include "gui_helpers.h"
#include "ui/program_windows.h"
#include "logic/result_row.h"
#include "state/results_store.h"
#include "ui/results_window.h"
#include "app/tapplication.h"
#include "ui/unit1.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QtTest>

#include <set>

namespace {

// Gives an empty array when the file cannot be opened, so a missing export compares as empty
// instead of stopping the test here.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncate replaces any earlier content wholly; a failed check records the failure but only
// returns from this helper, so the caller goes on.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Only the spacing differs between rows made here, so spacingsIn can tell them apart by it.
logic::ResultRow pointsRow(double spacing)
{
    return logic::PointsRow(1, 2, 3, 4, spacing, "x", logic::DefaultCalibration());
}

// Reads the journal through a store of its own, so it sees what lies on disk at that path rather
// than what Results() holds in memory; a multiset ignores row order but still counts a repeated
// spacing twice.
std::multiset<double> spacingsIn(const QString& journal)
{
    ResultsStore store(journal);
    store.Load();
    std::multiset<double> spacings;
    for (const logic::ResultRow& row : store.Rows())
        spacings.insert(*row.unrounded);
    return spacings;
}

// Runs `action` in the results table opened over the main window.
void inResultsTable(const std::function<void(ResultsForm*)>& action)
{
    // The hook is set before ShowResults because ShowResults does not return until the table
    // closes: the action runs while the table is up, and closing it returns control here.
    ResultsForm* table = ResultsWindow();
    gui_test::whenModal(table, [&](QWidget* window) {
        action(table);
        window->close();
    });
    Form1->ShowResults(Form1);
    QVERIFY(!gui_test::timedOut());
}

} // namespace

class TestKeptFiles : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Removes the journal's whole folder, then reloads, so each test starts from no rows and
        // no leftover link.
        QDir(QFileInfo(Results().Path()).absolutePath()).removeRecursively();
        Results().Load();
        // The windows are made after the reset so they see the emptied store.
        windows = std::make_unique<gui_test::ProgramWindows>(sandbox.path());
    }
    void cleanup()
    {
        // Windows go first, so the check that none is left open is meaningful.
        windows.reset();
        QVERIFY(gui_test::noWindowLeftOpen());
    }

    void aJournalThatIsALinkKeepsEveryRowWhereItPoints()
    {
        const QString folder = QFileInfo(Results().Path()).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(sandbox.filePath(QStringLiteral("elsewhere"))));
        const QString target = sandbox.filePath(QStringLiteral("elsewhere/results.journal"));
        // The link holds a path relative to the journal's folder, e.g. from that folder to
        // ../…/elsewhere/results.journal; Load afterwards makes the store open the journal through
        // the link.
        QVERIFY(QFile::link(QDir(folder).relativeFilePath(target), Results().Path()));
        Results().Load();
        for (const double spacing : {1.0, 2.0, 3.0})
            Results().Add(pointsRow(spacing));
        // Rows added through the link must already be in the target.
        QCOMPARE(spacingsIn(target), std::multiset<double>({1, 2, 3}));
        inResultsTable([](ResultsForm* table) {
            const QAbstractItemModel* model = table->ResultsTable->model();
            // Row 1 is the spacing-2 row, as the remaining {1, 3, 4} below shows.
            table->ResultsTable->selectionModel()->select(model->index(1, 0),
                                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
            QTest::keyClick(table->ResultsTable, Qt::Key_Delete);
        });
        QCOMPARE(Results().Rows().size(), std::size_t(2));
        Results().Add(pointsRow(4));
        // After Delete and a new row the path must still be the link, not a plain file written in
        // its place.
        QVERIFY(QFileInfo(Results().Path()).isSymLink());
        QCOMPARE(spacingsIn(target), std::multiset<double>({1, 3, 4}));
        // Undo must bring spacing 2 back beside the later 4, in the target.
        Results().UndoDelete();
        QCOMPARE(spacingsIn(target), std::multiset<double>({1, 2, 3, 4}));
        QVERIFY(QFileInfo(Results().Path()).isSymLink());
        // Nothing of the journal's beside the link.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::System), QStringList({"results.journal"}));
    }

    void exportKeepsAUsersFileOfATemporaryName()
    {
        Results().Add(pointsRow(5.75));
        const QString path = sandbox.filePath(QStringLiteral("results.csv"));
        // A file of the user's already bears the name path + ".new" before the export.
        writeAll(path + ".new", "the user's own notes\n");
        inResultsTable([&](ResultsForm* table) {
            // The save dialog opens inside the click and blocks it, so a timer started first polls
            // every 5 ms for it, stops and deletes itself once found, picks the path and accepts
            // at once.
            auto* timer = new QTimer;
            timer->setInterval(5);
            QObject::connect(timer, &QTimer::timeout, [=] {
                if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                    timer->stop();
                    timer->deleteLater();
                    dialog->selectFile(path);
                    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
                }
            });
            timer->start();
            QTest::mouseClick(table->ExportButton, Qt::LeftButton);
        });
        // The export holds the CSV of the store, and the user's file keeps its bytes.
        QCOMPARE(readAll(path), ResultsForm::CsvOf(Results()));
        QCOMPARE(readAll(path + ".new"), QByteArray("the user's own notes\n"));
    }

private:
    // Made once for the test object; windows is declared after it, so it is destroyed first.
    QTemporaryDir sandbox;
    std::unique_ptr<gui_test::ProgramWindows> windows;
};

int main(int argc, char** argv)
{
    // The journal lives in a folder of the test's own.
    QTemporaryDir data;
    // Set before the application exists, so the journal's folder falls inside data, which lives
    // until main returns.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    // Application attributes must be set before the application object is built.
    QApplication::setAttribute(Qt::AA_Use96Dpi);
    platform::TApplication application(argc, argv);
    TestKeptFiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kept_files.moc"
