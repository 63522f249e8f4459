// The real program killed (SIGKILL) at many moments while it sets aside a
// large damaged results journal at start: at every moment the journal
// holds every row that can be read (as it was, or fresh without the bad
// line), and the journal as it was is there or aside.

#include "logic/result_row.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

#ifndef VELTRASCOPE_JOURNAL_KILL_MB
// Size of the test journal in MiB. A build can define it otherwise; 100 gives a target of
// 104857600 bytes.
#define VELTRASCOPE_JOURNAL_KILL_MB 100
#endif
constexpr qsizetype kJournalBytes = qsizetype(VELTRASCOPE_JOURNAL_KILL_MB) << 20;
// Must be even: trials alternate between two timing schemes, and share divides by kTrials / 2.
constexpr int kTrials = 40;
// Polling period while watching the folder; a short period times the moment a file appears or
// changes closely.
constexpr std::chrono::microseconds kPoll(100);

// Returns an empty array when the file cannot be opened, so a missing journal compares unequal to
// any non-empty expected content.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT in a void helper only returns from this helper; the calling test goes on after a failure
// here.
void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The journals set aside in `folder`.
QStringList asides(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("results.journal.damaged-*")}, QDir::Files);
}

// Does the same check as asides, but with POSIX calls on the encoded folder name; it is used in
// the polling loops. Returns false when the folder cannot be opened.
bool anyAside(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (dir == nullptr)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir))
        found = found || std::string_view(entry->d_name).starts_with("results.journal.damaged-");
    ::closedir(dir);
    return found;
}

// lstat gives a symlink's own inode. 0 stands for a missing path, which the callers never count as
// a replacement.
ino_t inodeOf(const QByteArray& path)
{
    struct stat status {};
    return ::lstat(path.constData(), &status) == 0 ? status.st_ino : 0;
}

// The program as a user starts it, its folders in `home`.
pid_t startProgram(const QString& home)
{
    // The child points the XDG data and config folders into home, so the program keeps its journal
    // under home/data. It runs Qt offscreen, sends stdout and stderr to /dev/null and execs the
    // built program; exit code 127 means exec failed.
    const QByteArray data = QFile::encodeName(home + "/data"), config = QFile::encodeName(home + "/config");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("XDG_DATA_HOME", data.constData(), 1);
        ::setenv("XDG_CONFIG_HOME", config.constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(VELTRASCOPE_PROGRAM, VELTRASCOPE_PROGRAM, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// SIGKILL cannot be caught, so the program gets no chance to finish a step. waitpid reaps the
// child before the caller checks the files.
void killProgram(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

double secondsSince(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e9;
}

TEST(JournalKill, AKillWhileADamagedJournalIsSetAsideLosesNothing)
{
    QTemporaryDir home;
    // Matches data/Veltrascope under the XDG_DATA_HOME that startProgram sets.
    const QString folder = home.filePath(QStringLiteral("data/Veltrascope"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/results.journal");
    const QByteArray nativeFolder = QFile::encodeName(folder), nativePath = QFile::encodeName(path);

    // A large journal with one line that cannot be read, in the middle.
    const QByteArray header = QByteArray(logic::kJournalHeader.data(), qsizetype(logic::kJournalHeader.size())) + '\n';
    // Only original gets the bad line; the program is expected to leave fresh in place of
    // original.
    QByteArray original = header, fresh = header;
    std::mt19937 random(30);
    std::uniform_int_distribution<int> coordinate(0, 4000);
    bool damaged = false;
    // Rows are added until the journal passes kJournalBytes, so it ends slightly larger than that.
    for (std::uint64_t id = 1; original.size() < kJournalBytes; ++id) {
        logic::ResultRow row = logic::PointsRow(coordinate(random), coordinate(random), coordinate(random) + 4001, 7,
                                                 1.0 + double(id) / 7, "5.75273", logic::DefaultCalibration());
        row.id = id;
        row.timeMs = 1797492603123 + qint64(id);
        row.folder = "/home/lab/photos";
        row.file = "pattern " + std::to_string(id) + ".bmp";
        const QByteArray line = QByteArray::fromStdString(logic::JournalLine(row)) + '\n';
        original += line;
        fresh += line;
        // The bad line goes in once, just after the halfway point.
        if (!damaged && original.size() > kJournalBytes / 2) {
            original += "x1=\x01 a line cut and mended by hand\n";
            damaged = true;
        }
    }

    // A whole start: when the damaged journal's copy appears aside, and
    // when the fresh journal is in place.
    put(path, original);
    // Replacement is detected by the path's inode changing, not by its content.
    const ino_t originalInode = inodeOf(nativePath);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = startProgram(home.path());
    double asideAt = -1, doneAt = -1;
    // A first start runs to the end to learn two times: asideAt when any damaged-* file appears,
    // and doneAt when the path shows a new inode. Both are capped at 120 s.
    while (doneAt < 0 && secondsSince(clock) < 120) {
        if (asideAt < 0 && anyAside(nativeFolder))
            asideAt = secondsSince(clock);
        const ino_t now = inodeOf(nativePath);
        if (now != 0 && now != originalInode)
            doneAt = secondsSince(clock);
        std::this_thread::sleep_for(kPoll);
    }
    killProgram(pid);
    ASSERT_GT(doneAt, 0) << "the damaged journal was not set aside within 120 s";
    ASSERT_EQ(contentOf(path), fresh);
    ASSERT_EQ(asides(folder).size(), 1);
    // If polling never caught the copy aside, the gap used by odd trials shrinks to zero.
    if (asideAt < 0)
        asideAt = doneAt;
    std::printf("a %.1f MB journal: its copy aside after %.3f s, the fresh one in place after %.3f s\n",
                double(original.size()) / 1e6, asideAt, doneAt);

    // Killed at many moments: half of them spread over the whole start,
    // half over the time between the copy aside and the fresh journal.
    int untouched = 0, linkedAside = 0, replaced = 0, lost = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        for (const QString& name : asides(folder))
            ASSERT_TRUE(QFile::remove(folder + '/' + name));
        QFile::remove(path); // gone already when a kill lost it
        put(path, original);
        const ino_t inode = inodeOf(nativePath);
        // trial / 2 picks one of kTrials / 2 slots and the random fraction a point inside it, so
        // share spans [0, 1). With 40 trials, trials 6 and 7 both fall in [0.15, 0.2).
        const double share = (trial / 2 + std::uniform_real_distribution<double>(0, 1)(random)) / (kTrials / 2);
        clock.restart();
        pid = startProgram(home.path());
        if (trial % 2 == 0) {
            // Even trials sleep a share of the whole start, stretched by 10% so some kills land
            // after it has ended.
            std::this_thread::sleep_for(std::chrono::duration<double>(share * doneAt * 1.1));
        } else {
            // Odd trials wait until a copy aside or a new journal appears, then sleep a share of
            // the gap between the two.
            while (!anyAside(nativeFolder) && inodeOf(nativePath) == inode && secondsSince(clock) < 120)
                std::this_thread::sleep_for(kPoll);
            std::this_thread::sleep_for(std::chrono::duration<double>(share * (doneAt - asideAt) * 1.1));
        }
        killProgram(pid);

        const QByteArray now = contentOf(path);
        bool originalKept = now == original;
        for (const QString& name : asides(folder))
            originalKept = originalKept || contentOf(folder + '/' + name) == original;
        // A trial passes only when the original content survives at the path or in some aside
        // file, and the path holds the original or the fresh journal. Anything else, a missing
        // journal included, counts as lost.
        if (!originalKept || (now != original && now != fresh)) {
            ++lost;
            ADD_FAILURE() << "trial " << trial << ": the journal "
                          << (QFile::exists(path) ? "holds " + std::to_string(now.size()) + " bytes" : std::string("is gone"))
                          << ", the original " << (originalKept ? "kept" : "lost");
        } else if (now == fresh) {
            ++replaced;
        } else if (asides(folder).isEmpty()) {
            ++untouched;
        } else {
            ++linkedAside;
        }
    }
    std::printf("%d kills: %d before the set-aside, %d with the copy aside and the journal still in place, "
                "%d after the fresh journal was in place, %d journals lost\n",
                kTrials, untouched, linkedAside, replaced, lost);
    EXPECT_EQ(lost, 0);
}

} // namespace
