// A folder of 100,000 bitmaps (empty files named .bmp) as the chooser meets
// it: the windows made at start-up in that folder (the folder and file
// lists filled), the lists entering it again, a Down key that moves the
// file list's selection (the load it would start left out), and a photo
// written into it listed again by the list itself, offscreen.

#include "files/folder_listing.h"
#include "window_benchmarks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kFiles = 100000;

const QString& bigFolder()
{
    static QTemporaryDir folder;
    static const bool made = [] {
        for (int i = 0; i < kFiles; ++i)
            QFile(folder.filePath(QStringLiteral("photo %1.bmp").arg(i, 6, 10, QLatin1Char('0')))).open(QIODevice::WriteOnly);
        return true;
    }();
    (void)made;
    static const QString path = folder.path();
    return path;
}

// The reading and sorting alone, without the windows.
void BM_ListALargeFolder(benchmark::State& state)
{
    const QByteArray folder = QFile::encodeName(bigFolder());
    std::size_t listed = 0;
    for (auto _ : state)
        listed = platform::ListFolder(folder, platform::FolderEntryKind::File).size();
    state.counters["files"] = double(listed);
}

void BM_StartInALargeFolder(benchmark::State& state)
{
    const QString folder = bigFolder();
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder);
    int listed = 0;
    for (auto _ : state) {
        ProgramWindows windows;
        listed = Form1->FileListBox1->count();
    }
    QDir::setCurrent(before);
    state.counters["files"] = listed;
}

void BM_EnterALargeFolder(benchmark::State& state)
{
    const QString folder = bigFolder();
    ProgramWindows windows;
    for (auto _ : state) {
        Form1->DirectoryListBox1->SetDirectory(QStringLiteral("/"));
        Form1->DirectoryListBox1->SetDirectory(folder);
    }
    state.counters["files"] = Form1->FileListBox1->count();
}

void BM_DownKeyInALargeFolder(benchmark::State& state)
{
    const QString folder = bigFolder();
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder);
    ProgramWindows windows;
    QDir::setCurrent(before);
    Form1->show();
    Form1->FileListBox1->OnClick = [] {}; // the load a selection starts is not counted
    Form1->FileListBox1->setFocus();
    Form1->FileListBox1->setCurrentRow(kFiles / 2);
    for (auto _ : state) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(Form1->FileListBox1, &down);
        QApplication::processEvents();
        if (Form1->FileListBox1->currentRow() >= kFiles - 1)
            Form1->FileListBox1->setCurrentRow(kFiles / 2);
    }
}

// A photo written into the folder shown, until the list shows it (the time
// a user waits: the watcher's interval and the listing on its worker), and
// the longest the interface thread did not answer meanwhile (a 1 ms timer
// that stops ticking is a frozen window).
void BM_ANewPhotoInALargeFolder(benchmark::State& state)
{
    const QString folder = bigFolder();
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder);
    ProgramWindows windows;
    QDir::setCurrent(before);
    Form1->show();
    platform::TFileListBox* list = Form1->FileListBox1;
    list->setCurrentRow(kFiles / 2);
    double longestStallMs = 0;
    int written = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("photo %1 new.bmp").arg(written++, 6, 10, QLatin1Char('0'));
        QEventLoop loop;
        QObject::connect(list, &platform::TFileListBox::relisted, &loop, [&] {
            if (!list->findItems(name, Qt::MatchExactly).isEmpty())
                loop.quit();
        });
        QElapsedTimer sinceTick;
        QTimer ticks;
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longestStallMs = std::max(longestStallMs, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        QTimer::singleShot(20000, &loop, &QEventLoop::quit); // never hangs
        QFile(QDir(folder).filePath(name)).open(QIODevice::WriteOnly);
        sinceTick.start();
        ticks.start();
        loop.exec();
        state.PauseTiming();
        // The next photo comes after the list has settled.
        QFile::remove(QDir(folder).filePath(name));
        QEventLoop settle;
        QObject::connect(list, &platform::TFileListBox::relisted, &settle, &QEventLoop::quit);
        QTimer::singleShot(20000, &settle, &QEventLoop::quit);
        settle.exec();
        state.ResumeTiming();
    }
    state.counters["files"] = list->count();
    state.counters["longest_stall_ms"] = longestStallMs;
}

} // namespace

BENCHMARK(BM_ListALargeFolder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StartInALargeFolder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EnterALargeFolder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownKeyInALargeFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ANewPhotoInALargeFolder)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv);
}
