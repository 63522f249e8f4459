// What the results table costs with a large journal: reading it into the
// table (as at start-up), the chooser coming up while it is read behind it,
// opening the table window on it, and Delete and Undo of one row and of
// every row, offscreen. 100,000 two-point and pattern rows under a
// calibration (some 40 MB) unless RESULTS_JOURNAL_ROWS says how many; the
// journal is written to a temporary folder, or kept at RESULTS_JOURNAL
// (written once, then reused: 10 million rows are some 4 GB).
// Counters: the journal's size, the rows read, the time of a first read,
// the resident memory it adds (VmRSS) and the peak (VmHWM), both per row.

#include "window_benchmarks.h"
#include "ui/program_windows.h"
#include "logic/result_row.h"
#include "ui/results_model.h"
#include "state/results_store.h"
#include "ui/results_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <numeric>
#include <string>

namespace {

long long rowsWanted()
{
    const QByteArray rows = qgetenv("RESULTS_JOURNAL_ROWS");
    return rows.isEmpty() ? 100000 : rows.toLongLong();
}

void writeJournal(const QString& path, long long rows);

// The journal the benchmarks read (never changed by them).
QString journalPath()
{
    static const QString path = [] {
        static QTemporaryDir folder;
        const QByteArray kept = qgetenv("RESULTS_JOURNAL");
        const QString journal = kept.isEmpty() ? folder.filePath(QStringLiteral("results.journal")) : QFile::decodeName(kept);
        if (!QFile::exists(journal))
            writeJournal(journal, rowsWanted());
        return journal;
    }();
    return path;
}

// A copy of it that a benchmark may change.
QString copyOfJournal()
{
    static QTemporaryDir folder(QFileInfo(journalPath()).absolutePath() + QStringLiteral("/copy-XXXXXX"));
    const QString copy = folder.filePath(QStringLiteral("results.journal"));
    QFile::remove(copy);
    QFile::copy(journalPath(), copy);
    return copy;
}

void writeJournal(const QString& path, long long rows)
{
    logic::Calibration calibration = logic::DefaultCalibration();
    calibration.name = "bench laser";
    calibration.screenDistance = 2581.813;
    calibration.uScreenDistance = 0.018;
    logic::LatticeResult lattice;
    lattice.dimensions = 2;
    lattice.spacing = 10.891830;
    lattice.uSpacing = 3e-5;
    lattice.spacing2 = 20.4;
    lattice.uSpacing2 = 4e-5;
    lattice.angle = 89.97;
    lattice.uAngle = 0.01;
    lattice.spotsUsed = 9;
    lattice.residualRms = 0.012;
    std::ofstream out(QFile::encodeName(path).constData(), std::ios::binary);
    out << logic::kJournalHeader << '\n';
    for (long long i = 0; i < rows; ++i) {
        logic::ResultRow row = i % 4 == 3 ? logic::PatternRow(lattice, calibration)
                                          : logic::PointsRow(100 + i % 500, 120, 250 + i % 700, 133 + i % 9,
                                                             5.752731904622511 + i * 1e-7, "5.75273", calibration);
        row.id = std::uint64_t(i) * 2654435761u + 1;
        row.timeMs = 1797492603123 + i * 1000;
        row.folder = "/home/lab/photos/2026-12-17 grating";
        row.file = "grating " + std::to_string(i) + ".bmp";
        out << logic::JournalLine(row) << '\n';
    }
}

long statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == field) {
            long kib = 0;
            status >> kib;
            return kib;
        }
    return 0;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_RestoreJournal(benchmark::State& state)
{
    const QString path = journalPath();
    const long before = statusKiB("VmRSS:");
    long grown = 0, peak = 0;
    double firstMs = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ResultsStore store(path);
        store.Load();
        rows = store.Count();
        if (grown == 0) {
            firstMs = msSince(start);
            grown = statusKiB("VmRSS:") - before;
            peak = statusKiB("VmHWM:") - before;
        }
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
    state.counters["journal_MB"] = double(QFile(path).size()) / 1e6;
    state.counters["rows_MB"] = double(grown) / 1024;
    state.counters["bytes_per_row"] = double(grown) * 1024 / double(std::max<std::size_t>(rows, 1));
    state.counters["peak_bytes_per_row"] = double(peak) * 1024 / double(std::max<std::size_t>(rows, 1));
    state.counters["first_ms"] = firstMs; // as at start-up: nothing of it in memory yet
}

// From the start of the program's reading to the chooser shown: the
// journal is read behind it.
void BM_ChooserWhileReading(benchmark::State& state)
{
    const QString path = journalPath();
    QDir().mkpath(QFileInfo(Results().Path()).absolutePath());
    QFile::remove(Results().Path());
    QFile::link(path, Results().Path());
    double readMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Results().LoadInBackground();
        ProgramWindows windows;
        Form1->show();
        QCoreApplication::processEvents();
        state.SetIterationTime(msSince(start) / 1000);
        state.PauseTiming();
        while (Results().Loading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        readMs = msSince(start);
        state.ResumeTiming();
    }
    state.counters["rows"] = double(Results().Count());
    state.counters["read_ms"] = readMs;
    state.counters["peak_bytes_per_row"] = double(statusKiB("VmHWM:")) * 1024 / double(std::max<std::size_t>(Results().Count(), 1));
    QFile::remove(Results().Path());
}

void BM_OpenTableWindow(benchmark::State& state)
{
    ProgramWindows windows;
    QDir().mkpath(QFileInfo(Results().Path()).absolutePath());
    QFile::remove(Results().Path());
    QFile::link(journalPath(), Results().Path());
    Results().Load();
    for (auto _ : state) {
        QTimer::singleShot(0, ResultsWindow(), [] { ResultsWindow()->close(); });
        Form1->ShowResults(Form1);
    }
    state.counters["rows"] = double(Results().Count());
    QFile::remove(Results().Path());
}

// A click on a column's header: that column read from every row, and the
// rows ordered by it. Arg: the column (10 the spacing, 2 the file).
void BM_SortByColumn(benchmark::State& state)
{
    ResultsStore store(journalPath());
    store.Load();
    ResultsModel model(store);
    model.Reset();
    for (auto _ : state) {
        model.sort(int(state.range(0)), Qt::DescendingOrder);
        benchmark::DoNotOptimize(model.StoreRow(0));
    }
    state.counters["rows"] = double(store.Count());
    state.counters["peak_bytes_per_row"] = double(statusKiB("VmHWM:")) * 1024 / double(std::max<std::size_t>(store.Count(), 1));
}

// The caption of a picture saved with its marks looks for the picture's
// latest row: here one no row is of, the longest search.
void BM_LatestForAPictureWithoutRows(benchmark::State& state)
{
    ResultsStore store(journalPath());
    store.Load();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.LatestFor("/nowhere", "nothing.bmp"));
    state.counters["rows"] = double(store.Count());
}

// Delete rewrites the journal without the rows; Undo appends them again.
// Arg 0: one row from the middle; 1: every row (Clear).
void BM_DeleteAndUndo(benchmark::State& state)
{
    ResultsStore store(copyOfJournal());
    store.Load();
    const bool every = state.range(0) == 1;
    double deleteMs = 0, undoMs = 0;
    for (auto _ : state) {
        std::vector<std::size_t> rows(every ? store.Count() : 1);
        if (every)
            std::iota(rows.begin(), rows.end(), std::size_t(0));
        else
            rows[0] = store.Count() / 2;
        auto start = std::chrono::steady_clock::now();
        store.Delete(rows);
        deleteMs = msSince(start);
        start = std::chrono::steady_clock::now();
        store.UndoDelete();
        undoMs = msSince(start);
    }
    state.counters["rows"] = double(store.Count());
    state.counters["delete_ms"] = deleteMs;
    state.counters["undo_ms"] = undoMs;
    state.counters["peak_bytes_per_row"] = double(statusKiB("VmHWM:")) * 1024 / double(std::max<std::size_t>(store.Count(), 1));
}

} // namespace

BENCHMARK(BM_RestoreJournal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChooserWhileReading)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTableWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByColumn)->Arg(10)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatestForAPictureWithoutRows)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteAndUndo)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The table window's journal in a folder of its own, never the user's.
    static QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    return RunWindowBenchmarks(argc, argv);
}
