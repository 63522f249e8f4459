// What restoring the results table costs at start-up: reading a journal of
// 100,000 rows (two-point and pattern rows under a calibration, some 40 MB)
// into the table, and then opening the table window on them, offscreen.
// Counters: the journal's size, the rows read, and the resident memory
// the rows take (growth of VmRSS over the first restore).

#include "program_windows.h"
#include "result_row.h"
#include "results_store.h"
#include "results_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <string>

namespace {

constexpr int kRows = 100000;

QString journalPath()
{
    static QTemporaryDir folder;
    return folder.filePath(QStringLiteral("results.journal"));
}

void writeJournal(const QString& path)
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
    for (int i = 0; i < kRows; ++i) {
        logic::ResultRow row = i % 4 == 3 ? logic::PatternRow(lattice, calibration)
                                          : logic::PointsRow(100 + i % 500, 120, 250 + i % 700, 133 + i % 9,
                                                             5.752731904622511 + i * 1e-7, "5.75273", calibration);
        row.id = std::uint64_t(i) * 2654435761u + 1;
        row.timeMs = 1797492603123 + i * 1000LL;
        row.folder = "/home/lab/photos/2026-12-17 grating";
        row.file = "grating " + std::to_string(i) + ".bmp";
        out << logic::JournalLine(row) << '\n';
    }
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    return 0;
}

void BM_RestoreJournal(benchmark::State& state)
{
    const QString path = journalPath();
    if (!QFile::exists(path))
        writeJournal(path);
    const long before = residentKiB();
    long grown = 0;
    double firstMs = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ResultsStore store(path);
        store.Load();
        rows = store.Rows().size();
        if (grown == 0) {
            grown = residentKiB() - before;
            firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
        benchmark::DoNotOptimize(store.Rows().data());
    }
    state.counters["rows"] = double(rows);
    state.counters["journal_MB"] = double(QFile(path).size()) / 1e6;
    state.counters["rows_MB"] = double(grown) / 1024;
    state.counters["first_ms"] = firstMs; // as at start-up: nothing of it in memory yet
}

void BM_OpenTableWindow(benchmark::State& state)
{
    const QString path = journalPath();
    if (!QFile::exists(path))
        writeJournal(path);
    ProgramWindows windows;
    QDir().mkpath(QFileInfo(Results().Path()).absolutePath());
    QFile::remove(Results().Path());
    QFile::copy(path, Results().Path());
    Results().Load();
    for (auto _ : state) {
        QTimer::singleShot(0, Form1->ResultsWindow(), [] { Form1->ResultsWindow()->close(); });
        Form1->ShowResults(Form1);
    }
    state.counters["rows"] = double(Results().Rows().size());
}

} // namespace

BENCHMARK(BM_RestoreJournal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTableWindow)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The table window's journal in a folder of its own, never the user's.
    static QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    return RunWindowBenchmarks(argc, argv);
}
