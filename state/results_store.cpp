#include "state/results_store.h"

#include <QDateTime>
#include <QMetaObject>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The top bit of a row's RowRef: one of the lines added since.
constexpr std::uint64_t kAddedRow = std::uint64_t(1) << 63;

// The journal is read on this many cores.
constexpr std::size_t kReadingThreads = 4;

// A pass over the journal gives back the pages it has read this often.
constexpr std::int64_t kReleaseEvery = std::int64_t(64) << 20;
// Undo appends the rows it puts back in pieces of this much.
constexpr qsizetype kUndoPiece = qsizetype(16) << 20;

QByteArray header()
{
    return QByteArray(logic::kJournalHeader.data(), qsizetype(logic::kJournalHeader.size()));
}

// Calls `take(line, begin)` for each line of `bytes` (without its end) but
// the header; a last line without its end is left out unless `complete`.
// False when the first line is not this version's header. `onward(at)`
// is told how far the pass has come now and then and may stop it.
// `atStart`: `bytes` begin where the journal does (a part of it may not).
template <typename Take, typename Onward>
bool forEachLine(std::string_view bytes, bool complete, Take take, Onward onward, bool atStart = true)
{
    bool ours = true;
    std::size_t at = 0;
    std::size_t told = 0;
    for (bool first = atStart; at < bytes.size(); first = false) {
        const char* end = static_cast<const char*>(std::memchr(bytes.data() + at, '\n', bytes.size() - at));
        if (end == nullptr && !complete)
            break; // being written by another program, or by a write that failed and is being undone
        const std::size_t stop = end == nullptr ? bytes.size() : std::size_t(end - bytes.data());
        const std::string_view line = bytes.substr(at, stop - at);
        const std::size_t begin = at;
        at = stop + 1;
        if (first && line == logic::kJournalHeader)
            continue;
        if (first)
            ours = false;
        if (!line.empty())
            take(line, begin);
        if (at - told >= std::size_t(kReleaseEvery)) {
            if (!onward(told, at))
                break;
            told = at;
        }
    }
    onward(told, std::min(at, bytes.size()));
    return ours;
}

// Gives back the journal's pages behind a pass over rows taken in about
// the journal's order (as the table's are): now and then, the pages of
// the rows passed since.
class PageWindow {
public:
    explicit PageWindow(const platform::MappedKeptFile* journal) : journal_(journal) {}
    ~PageWindow() { release(); }
    PageWindow(const PageWindow&) = delete;
    PageWindow& operator=(const PageWindow&) = delete;

    void Pass(std::uint64_t ref)
    {
        if (journal_ == nullptr || (ref & kAddedRow) != 0)
            return;
        low_ = std::min(low_, ref);
        high_ = std::max(high_, ref);
        if (++passed_ == kRows)
            release();
    }

private:
    static constexpr std::size_t kRows = 1 << 16;
    void release()
    {
        if (passed_ > 0)
            journal_->Release(qsizetype(low_), qsizetype(high_ - low_));
        low_ = std::numeric_limits<std::uint64_t>::max();
        high_ = 0;
        passed_ = 0;
    }

    const platform::MappedKeptFile* journal_;
    std::uint64_t low_ = std::numeric_limits<std::uint64_t>::max(), high_ = 0;
    std::size_t passed_ = 0;
};

struct NothingToSetAside {};

// Sets a damaged journal aside, under the lock, where no program writes:
// every line is read, and the readable ones go on in a fresh journal. The
// lines that could not be read (none: another program mended it
// meanwhile, and nothing is set aside); `aside` is where it is kept.
std::size_t setAside(const QString& path, QString& aside)
{
    std::size_t bad = 0;
    try {
        platform::RewriteKeptFile(path, [&](const platform::MappedKeptFile& current, const platform::KeptFileWrite& write) {
            std::size_t unreadable = 0;
            write(logic::kJournalHeader);
            write("\n");
            const bool ours = forEachLine(
                current.Bytes(), true,
                [&](std::string_view line, std::size_t) {
                    if (logic::ParseJournalLine(line) || logic::IsLaterVersionsRow(line)) {
                        write(line);
                        write("\n");
                    } else {
                        ++unreadable;
                    }
                },
                [&](std::size_t from, std::size_t to) {
                    current.Release(qsizetype(from), qsizetype(to - from));
                    return true;
                });
            // A first line that is not our header is one that cannot be read.
            bad = ours ? unreadable : std::max<std::size_t>(unreadable, 1);
            if (bad == 0)
                throw NothingToSetAside{};
            aside = platform::MoveKeptFileAside(path);
        });
    } catch (const NothingToSetAside&) {
        return 0;
    }
    return bad;
}

// Room for every row of `bytes` at once, guessed from its first lines:
// growing would copy them again.
std::size_t rowsGuessed(std::string_view bytes)
{
    constexpr std::size_t kSample = 1 << 16;
    const std::string_view sample = bytes.substr(0, kSample);
    const std::size_t lines = std::size_t(std::count(sample.begin(), sample.end(), '\n'));
    if (bytes.size() <= kSample)
        return lines + 1;
    const std::size_t lineSize = kSample / std::max<std::size_t>(lines, 1);
    return bytes.size() / lineSize * 21 / 20;
}

// The line that begins at `begin` in `bytes`, without its end.
std::string_view lineAt(std::string_view bytes, std::size_t begin)
{
    const std::string_view rest = bytes.substr(begin);
    return rest.substr(0, rest.find('\n'));
}

QString countOf(std::size_t n, const char* one)
{
    return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(one)).arg(n == 1 ? "" : "s");
}

} // namespace

// What a part of the journal read on one core gave.
struct ResultsStore::Part {
    std::vector<RowRef> rows;
    std::vector<std::uint64_t> ids;
    logic::ResultGroups groups;
    std::size_t badLines = 0;
    bool ours = true;   // its first line is this version's header (the first part)
    bool sorted = true; // its rows are in time order
    std::int64_t earliest = 0, latest = std::numeric_limits<std::int64_t>::min(); // its first row's time, the latest
};

ResultsStore::Part ResultsStore::readPart(const platform::MappedKeptFile& journal, std::size_t from, std::size_t to,
                                          bool atStart, const std::atomic<bool>& stop, std::atomic<std::int64_t>& done)
{
    Part part;
    const std::string_view bytes = journal.Bytes().substr(from, to - from);
    part.rows.reserve(rowsGuessed(bytes));
    part.ids.reserve(part.rows.capacity());
    part.ours = forEachLine(
        bytes, false,
        [&](std::string_view line, std::size_t begin) {
            const std::optional<logic::ResultRow> row = logic::ParseJournalLine(line);
            if (!row) {
                // A later version's row stays in the journal, unshown; anything else is damage.
                if (!logic::IsLaterVersionsRow(line))
                    ++part.badLines;
                return;
            }
            if (part.rows.empty())
                part.earliest = row->timeMs;
            part.rows.push_back(from + begin);
            part.ids.push_back(row->id);
            part.sorted = part.sorted && row->timeMs >= part.latest;
            part.latest = std::max(part.latest, row->timeMs);
            part.groups.Add(*row);
        },
        [&](std::size_t told, std::size_t at) {
            journal.Release(qsizetype(from + told), qsizetype(at - told));
            done += std::int64_t(at - told);
            return !stop;
        },
        atStart);
    return part;
}

struct ResultsStore::Reading {
    std::shared_ptr<const platform::MappedKeptFile> journal;
    std::vector<RowRef> rows;
    std::vector<std::uint64_t> ids; // of the rows, in order of id
    logic::ResultGroups groups;
    QString problem;
};

ResultsStore::ResultsStore(QString path)
    : path_(path.isEmpty() ? platform::KeptDataPath(QStringLiteral("results.journal")) : std::move(path))
{
}

ResultsStore::~ResultsStore()
{
    stop_ = true;
    if (reader_.joinable())
        reader_.join();
}

std::shared_ptr<ResultsStore::Reading> ResultsStore::read(const QString& path, const std::atomic<bool>& stop,
                                                          std::atomic<std::int64_t>& done, std::atomic<std::int64_t>& total)
{
    auto reading = std::make_shared<Reading>();
    QString aside;
    std::size_t bad = 0;
    for (int pass = 0;; ++pass) {
        auto journal = std::make_shared<const platform::MappedKeptFile>(path, std::numeric_limits<qsizetype>::max(),
                                                                         platform::MappedKeptFile::Reading::OnDemand);
        const std::string_view bytes = journal->Bytes();
        total = std::int64_t(bytes.size());
        done = 0;
        Reading read;
        read.journal = journal;
        std::size_t badLines = 0;
        bool ours = true, sorted = true;
        {
            // In parts on several cores, each from a line's beginning.
            const std::size_t count = bytes.size() < std::size_t(kReleaseEvery) ? 1 : kReadingThreads;
            std::vector<std::size_t> bounds{0};
            for (std::size_t k = 1; k < count; ++k) {
                const std::size_t end = bytes.find('\n', std::max(bounds.back(), bytes.size() / count * k));
                bounds.push_back(end == std::string_view::npos ? bytes.size() : end + 1);
            }
            bounds.push_back(bytes.size());
            std::vector<Part> parts(count);
            std::vector<std::thread> threads;
            for (std::size_t k = 0; k < count; ++k)
                threads.emplace_back([&, k] {
                    parts[k] = readPart(*journal, bounds[k], bounds[k + 1], k == 0, stop, done);
                });
            for (std::thread& thread : threads)
                thread.join();
            std::size_t rows = 0;
            for (const Part& part : parts)
                rows += part.rows.size();
            std::int64_t latest = std::numeric_limits<std::int64_t>::min();
            for (const Part& part : parts) {
                ours = ours && part.ours;
                badLines += part.badLines;
                sorted = sorted && part.sorted && (part.rows.empty() || part.earliest >= latest);
                latest = std::max(latest, part.latest);
                read.groups.Merge(part.groups);
            }
            // One list after the other, each part's given back once copied.
            read.rows.reserve(rows);
            for (Part& part : parts) {
                read.rows.insert(read.rows.end(), part.rows.begin(), part.rows.end());
                part.rows = {};
            }
            read.ids.reserve(rows);
            for (Part& part : parts) {
                read.ids.insert(read.ids.end(), part.ids.begin(), part.ids.end());
                part.ids = {};
            }
        }
        if (stop)
            return reading;
        if (pass == 0 && (badLines > 0 || (!ours && !bytes.empty()))) {
            bad = setAside(path, aside);
            continue;
        }
        // Only the first of rows that have the same id is read.
        std::sort(read.ids.begin(), read.ids.end());
        if (std::adjacent_find(read.ids.begin(), read.ids.end()) != read.ids.end()) {
            std::vector<std::uint64_t> twice;
            for (auto id = read.ids.begin(); (id = std::adjacent_find(id, read.ids.end())) != read.ids.end(); ++id)
                if (twice.empty() || twice.back() != *id)
                    twice.push_back(*id);
            std::vector<bool> seen(twice.size());
            std::vector<RowRef> kept;
            kept.reserve(read.rows.size());
            read.groups = {};
            PageWindow window(journal.get());
            for (const RowRef row : read.rows) {
                window.Pass(row);
                const logic::ResultRow r = *logic::ParseJournalLine(lineAt(bytes, std::size_t(row)));
                const auto at = std::lower_bound(twice.begin(), twice.end(), r.id);
                if (at != twice.end() && *at == r.id) {
                    if (seen[std::size_t(at - twice.begin())])
                        continue;
                    seen[std::size_t(at - twice.begin())] = true;
                }
                kept.push_back(row);
                read.groups.Add(r);
            }
            read.rows = std::move(kept);
            read.ids.erase(std::unique(read.ids.begin(), read.ids.end()), read.ids.end());
        }
        // Written in time order but for rows put back by an undo.
        if (!sorted) {
            std::vector<std::pair<std::int64_t, RowRef>> timed;
            timed.reserve(read.rows.size());
            PageWindow window(journal.get());
            for (const RowRef row : read.rows) {
                window.Pass(row);
                timed.emplace_back(*logic::ParseUtcText(*logic::JournalField(lineAt(bytes, std::size_t(row)), "time")), row);
            }
            std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::size_t i = 0; i < timed.size(); ++i)
                read.rows[i] = timed[i].second;
        }
        if (bad > 0)
            read.problem = QStringLiteral("%1 of the results journal %2 could not be read; the %3 read from it are kept, "
                                          "and the journal as it was is kept as %4")
                               .arg(countOf(bad, "line"), path, countOf(read.rows.size(), "row"), aside);
        *reading = std::move(read);
        return reading;
    }
}

void ResultsStore::take(Reading& reading)
{
    // Rows added while it was read follow it, but for those it read.
    std::vector<RowRef> added;
    for (const RowRef row : rows_) {
        const std::optional<std::uint64_t> id = logic::JournalLineId(lineOf(row));
        if (!id || !std::binary_search(reading.ids.begin(), reading.ids.end(), *id))
            added.push_back(row);
    }
    journal_ = std::move(reading.journal);
    rows_ = std::move(reading.rows);
    rows_.shrink_to_fit();
    groups_ = std::move(reading.groups);
    for (const RowRef row : added) {
        rows_.push_back(row);
        count(lineOf(row), +1);
    }
    problem_ = reading.problem;
}

void ResultsStore::finishBackground()
{
    if (reader_.joinable())
        reader_.join();
}

void ResultsStore::reset()
{
    ++readings_;
    stop_ = true;
    finishBackground();
    stop_ = false;
    loading_ = false;
    // Rows a failed write left unwritten stay in the table.
    std::vector<std::string> unwritten;
    for (const std::size_t i : unwritten_)
        unwritten.push_back(added_[i]);
    added_.clear();
    unwritten_.clear();
    rows_.clear();
    deleted_.clear();
    problem_.clear();
    journal_.reset();
    groups_ = {};
    for (std::string& line : unwritten) {
        unwritten_.push_back(added_.size());
        rows_.push_back(kAddedRow | added_.size());
        added_.push_back(std::move(line));
        count(added_.back(), +1);
    }
}

void ResultsStore::Load()
{
    reset();
    try {
        std::shared_ptr<Reading> reading = read(path_, stop_, done_, total_);
        take(*reading);
    } catch (const platform::KeptFileError& error) {
        problem_ = QString::fromStdString(error.what());
    }
}

void ResultsStore::LoadInBackground()
{
    reset();
    loading_ = true;
    done_ = 0;
    total_ = 0;
    const std::uint64_t reading = ++readings_;
    reader_ = std::thread([this, reading] {
        // The windows come first: they start while the journal is read.
        ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 10);
        std::shared_ptr<Reading> read;
        QString failure;
        try {
            read = ResultsStore::read(path_, stop_, done_, total_);
        } catch (const std::exception& error) {
            failure = QString::fromStdString(error.what());
        }
        if (stop_)
            return;
        QMetaObject::invokeMethod(
            this,
            [this, reading, read, failure] {
                if (reading != readings_)
                    return; // read again since, or read here
                finishBackground();
                loading_ = false;
                if (read)
                    take(*read);
                else
                    problem_ = failure;
                emit Loaded();
            },
            Qt::QueuedConnection);
    });
}

double ResultsStore::ReadFraction() const
{
    const std::int64_t total = total_;
    return total > 0 ? double(done_) / double(total) : 0.0;
}

std::string_view ResultsStore::lineOf(RowRef ref) const
{
    if ((ref & kAddedRow) != 0)
        return added_[std::size_t(ref & ~kAddedRow)];
    return lineAt(journal_->Bytes(), std::size_t(ref));
}

std::string_view ResultsStore::Line(std::size_t row) const
{
    return lineOf(rows_.at(row));
}

logic::ResultRow ResultsStore::Row(std::size_t row) const
{
    // Every line in the table was read once already.
    return logic::ParseJournalLine(Line(row)).value();
}

logic::ResultRows ResultsStore::Rows() const
{
    logic::ResultRows rows;
    rows.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows.push_back(Row(i));
    return rows;
}

void ResultsStore::ForEachLine(const std::function<void(std::size_t row, std::string_view line)>& take) const
{
    PageWindow window(journal_.get());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        window.Pass(rows_[i]);
        take(i, lineOf(rows_[i]));
    }
}

void ResultsStore::ReleasePages() const
{
    if (journal_)
        journal_->Release(0, journal_->Size());
}

// Takes a row into the summaries (+1) or out of them (-1); false when it
// took out a least or greatest value: the summaries are then to be made
// anew.
bool ResultsStore::count(std::string_view line, int sign)
{
    const logic::ResultRow row = logic::ParseJournalLine(line).value();
    if (sign > 0) {
        groups_.Add(row);
        return true;
    }
    return groups_.Remove(row);
}

void ResultsStore::summariseAgain()
{
    groups_ = {};
    ForEachLine([this](std::size_t, std::string_view line) { count(line, +1); });
}

void ResultsStore::Add(logic::ResultRow row)
{
    row.id = QRandomGenerator::system()->generate64();
    row.timeMs = QDateTime::currentMSecsSinceEpoch();
    unwritten_.push_back(added_.size());
    rows_.push_back(kAddedRow | added_.size());
    added_.push_back(logic::JournalLine(row));
    count(added_.back(), +1);
    QByteArray lines;
    for (const std::size_t i : unwritten_)
        lines += QByteArray::fromStdString(added_[i]) + '\n';
    try {
        platform::AppendToKeptFile(path_, header(), lines);
        unwritten_.clear();
        writeProblem_.clear();
        problemSaid_ = false;
    } catch (const platform::KeptFileError& error) {
        writeProblem_ = QStringLiteral("The results are not being kept: %1").arg(QString::fromStdString(error.what()));
    }
}

bool ResultsStore::TakeNewWriteProblem()
{
    if (writeProblem_.isEmpty() || problemSaid_)
        return false;
    problemSaid_ = true;
    return true;
}

void ResultsStore::rewrite(const std::vector<std::uint64_t>& dropping, const std::vector<std::size_t>& adding)
{
    platform::RewriteKeptFile(path_, [&](const platform::MappedKeptFile& current, const platform::KeptFileWrite& write) {
        write(logic::kJournalHeader);
        write("\n");
        // Every line is kept as it is, also one this version cannot read.
        forEachLine(
            current.Bytes(), true,
            [&](std::string_view line, std::size_t) {
                const std::optional<std::uint64_t> id = logic::JournalLineId(line);
                if (id && std::binary_search(dropping.begin(), dropping.end(), *id))
                    return;
                write(line);
                write("\n");
            },
            [&](std::size_t from, std::size_t to) {
                current.Release(qsizetype(from), qsizetype(to - from));
                return true;
            });
        for (const std::size_t i : adding) {
            write(added_[i]);
            write("\n");
        }
    });
}

void ResultsStore::Delete(std::vector<std::size_t> rows)
{
    // The rows being read may hold them: the table window waits for them.
    if (loading_)
        return;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    while (!rows.empty() && rows.back() >= rows_.size())
        rows.pop_back();
    if (rows.empty())
        return;
    std::vector<std::uint64_t> ids;
    ids.reserve(rows.size());
    {
        PageWindow window(journal_.get());
        for (const std::size_t row : rows) {
            window.Pass(rows_[row]);
            ids.push_back(logic::JournalLineId(Line(row)).value());
        }
    }
    std::sort(ids.begin(), ids.end());
    std::vector<std::size_t> stillUnwritten;
    for (const std::size_t i : unwritten_)
        if (!std::binary_search(ids.begin(), ids.end(), logic::JournalLineId(added_[i]).value()))
            stillUnwritten.push_back(i);
    rewrite(ids, stillUnwritten);
    unwritten_ = std::move(stillUnwritten);
    writeProblem_.clear();
    problemSaid_ = false;
    deleted_.clear();
    deleted_.reserve(rows.size());
    std::vector<RowRef> kept;
    kept.reserve(rows_.size() - rows.size());
    auto next = rows.begin();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (next != rows.end() && *next == i) {
            deleted_.push_back({i, rows_[i]});
            ++next;
        } else {
            kept.push_back(rows_[i]);
        }
    }
    rows_ = std::move(kept);
    // Taken out of the summaries one by one, or the rest summarised anew.
    bool known = deleted_.size() < rows_.size();
    PageWindow window(journal_.get());
    for (auto row = deleted_.begin(); known && row != deleted_.end(); ++row) {
        window.Pass(row->row);
        known = count(lineOf(row->row), -1);
    }
    if (!known)
        summariseAgain();
}

void ResultsStore::putBack(std::size_t n)
{
    // Back where they were: rows added since are all after them.
    std::vector<RowRef> rows;
    rows.reserve(rows_.size() + n);
    std::size_t next = 0;
    for (const RowRef row : rows_) {
        while (next < n && deleted_[next].index <= rows.size())
            rows.push_back(deleted_[next++].row);
        rows.push_back(row);
    }
    while (next < n)
        rows.push_back(deleted_[next++].row);
    const bool wasEmpty = rows_.empty();
    rows_ = std::move(rows);
    if (wasEmpty) {
        summariseAgain();
    } else {
        PageWindow window(journal_.get());
        for (std::size_t i = 0; i < n; ++i) {
            window.Pass(deleted_[i].row);
            count(lineOf(deleted_[i].row), +1);
        }
    }
    deleted_.erase(deleted_.begin(), deleted_.begin() + std::ptrdiff_t(n));
}

void ResultsStore::UndoDelete()
{
    if (deleted_.empty())
        return;
    std::size_t written = 0;
    try {
        PageWindow window(journal_.get());
        QByteArray lines;
        for (std::size_t i = 0; i < deleted_.size(); ++i) {
            window.Pass(deleted_[i].row);
            const std::string_view line = lineOf(deleted_[i].row);
            lines.append(line.data(), qsizetype(line.size()));
            lines.append('\n');
            if (lines.size() >= kUndoPiece || i + 1 == deleted_.size()) {
                platform::AppendToKeptFile(path_, header(), lines);
                lines.clear();
                written = i + 1;
            }
        }
    } catch (const platform::KeptFileError&) {
        putBack(written); // what reached the journal is in the table
        throw;
    }
    putBack(written);
}

std::optional<logic::ResultRow> ResultsStore::LatestFor(const std::string& folder, const std::string& file) const
{
    PageWindow window(journal_.get());
    for (auto row = rows_.rbegin(); row != rows_.rend(); ++row) {
        window.Pass(*row);
        // The file's name first: most rows are of other pictures.
        const std::string_view line = lineOf(*row);
        const std::optional<std::string_view> written = logic::JournalField(line, "file");
        if (!written || logic::JournalText(*written) != file)
            continue;
        logic::ResultRow found = logic::ParseJournalLine(line).value();
        if (found.folder == folder)
            return found;
    }
    return std::nullopt;
}

ResultsStore& Results()
{
    static ResultsStore store;
    return store;
}
