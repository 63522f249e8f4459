/*
 * Keeps the results table in memory in time order and mirrors every change into an append-only
 * journal of one header line and one line per row. Add appends each new row; a row that fails to
 * write stays in unwritten_ and goes out with the next Add or the next Delete. Load parses the
 * journal without its lock and, only when it finds damage, takes the lock through setAsideDamaged
 * to reread it, move it aside and rewrite its readable lines. Delete and UndoDelete rewrite or
 * append under the lock, and deleted_ lets one deletion be put back in place.
 */
#include "results_store.h"

#include "files/kept_file.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <unordered_set>

namespace {

// Far above what years of measuring write (100,000 rows are some 40 MB),
// and below what would exhaust memory.
constexpr qsizetype kJournalLimit = qsizetype(256) << 20;

QByteArray header()
{
    return QByteArray(logic::kJournalHeader.data(), qsizetype(logic::kJournalHeader.size()));
}

QByteArray linesOf(const std::vector<logic::ResultRow>& rows)
{
    QByteArray lines;
    for (const logic::ResultRow& row : rows)
        lines += QByteArray::fromStdString(logic::JournalLine(row)) + '\n';
    return lines;
}

bool earlier(const logic::ResultRow& a, const logic::ResultRow& b)
{
    // By time alone; the stable_sort in Load keeps rows of equal time in their journal order.
    return a.timeMs < b.timeMs;
}

} // namespace

ResultsStore::ResultsStore(QString path)
    : path_(path.isEmpty() ? platform::KeptDataPath(QStringLiteral("results.journal")) : std::move(path))
{
}

ResultsStore::Journal ResultsStore::read(std::string_view bytes, bool complete)
{
    // goodLines are views into `bytes`, so they are valid only while those bytes live.
    Journal journal;
    // Room for every line at once: growing would copy the rows again.
    const std::size_t lines = std::size_t(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
    journal.rows.reserve(lines);
    journal.goodLines.reserve(lines);
    std::string_view rest = bytes;
    std::unordered_set<std::uint64_t> seen;
    bool first = true;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos && !complete)
            break; // being written by another program, or by a write that failed and is being undone
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // The first line is skipped when it is the header; otherwise ours becomes false and the
        // line is parsed like any row.
        if (first) {
            first = false;
            if (line == logic::kJournalHeader)
                continue;
            journal.ours = false;
        }
        if (line.empty())
            continue;
        std::optional<logic::ResultRow> row = logic::ParseJournalLine(line);
        if (!row) {
            // A later version's row is kept as it is; anything else is damage.
            if (logic::IsLaterVersionsRow(line))
                journal.goodLines.push_back(line);
            else
                ++journal.badLines;
            continue;
        }
        // A repeated id keeps only its first row, and the repeat is left out of goodLines too, so
        // setting the journal aside drops it.
        if (!seen.insert(row->id).second)
            continue;
        journal.rows.push_back(std::move(*row));
        journal.goodLines.push_back(line);
    }
    return journal;
}

void ResultsStore::Load()
{
    rows_.clear();
    deleted_.clear();
    problem_.clear();
    try {
        const platform::MappedKeptFile file(path_, kJournalLimit);
        const std::string_view bytes(file.Data(), std::size_t(file.Size()));
        Journal journal = read(bytes, false);
        // The rows are taken as read only when no line is bad and the header came first; otherwise
        // the journal is checked again under its lock.
        if (journal.badLines == 0 && (journal.ours || bytes.empty())) {
            rows_ = std::move(journal.rows);
        } else {
            setAsideDamaged();
        }
    } catch (const platform::KeptFileError& error) {
        // When the journal cannot be read, the table holds only the unwritten rows and the reason
        // is in Problem().
        problem_ = QString::fromStdString(error.what());
    }
    // Rows a failed write left unwritten stay in the table.
    rows_.insert(rows_.end(), unwritten_.begin(), unwritten_.end());
    // Written in time order but for rows put back by an undo.
    if (!std::is_sorted(rows_.begin(), rows_.end(), earlier))
        std::stable_sort(rows_.begin(), rows_.end(), earlier);
}

void ResultsStore::setAsideDamaged()
{
    QString aside;
    std::size_t bad = 0;
    platform::UpdateKeptFile(
        path_,
        [&](const std::optional<QByteArray>& current) {
            // With no journal yet, one with just the header is written.
            if (!current)
                return header() + '\n';
            // No program writes while the lock is held: read it all.
            Journal journal = read(std::string_view(current->constData(), std::size_t(current->size())), true);
            rows_ = std::move(journal.rows);
            // A first line that is not our header is one that cannot be read.
            bad = journal.ours ? journal.badLines : std::max<std::size_t>(journal.badLines, 1);
            // Another program may have repaired the journal since Load read it; then it is left as
            // it is.
            if (bad == 0)
                return *current;
            aside = platform::MoveKeptFileAside(path_);
            QByteArray kept = header() + '\n';
            for (const std::string_view line : journal.goodLines)
                kept += QByteArray(line.data(), qsizetype(line.size())) + '\n';
            return kept;
        },
        kJournalLimit);
    auto count = [](std::size_t n, const char* one) {
        // count(1, "line") gives "1 line", count(3, "row") gives "3 rows".
        return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(one)).arg(n == 1 ? "" : "s");
    };
    if (bad > 0)
        problem_ = QStringLiteral("%1 of the results journal %2 could not be read; the %3 read from it are kept, "
                                  "and the journal as it was is kept as %4")
                       .arg(count(bad, "line"), path_, count(rows_.size(), "row"), aside);
}

void ResultsStore::Add(logic::ResultRow row)
{
    // A random 64-bit id lets rows added by programs running at once still be told apart by
    // Delete.
    row.id = QRandomGenerator::system()->generate64();
    row.timeMs = QDateTime::currentMSecsSinceEpoch();
    rows_.push_back(row);
    unwritten_.push_back(std::move(row));
    try {
        // Every unwritten row goes out in one append, oldest first, so one success writes them all
        // and ends the failure.
        platform::AppendToKeptFile(path_, header(), linesOf(unwritten_));
        unwritten_.clear();
        writeProblem_.clear();
        problemSaid_ = false;
    } catch (const platform::KeptFileError& error) {
        // problemSaid_ is left as it is, so TakeNewWriteProblem reports only the first failure
        // after a success.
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

void ResultsStore::rewrite(const std::set<std::uint64_t>& dropping, const std::vector<logic::ResultRow>& adding)
{
    platform::UpdateKeptFile(
        path_,
        [&](const std::optional<QByteArray>& current) {
            // The rewritten journal starts with this header even when the old one had none.
            QByteArray bytes = header() + '\n';
            std::string_view rest = current ? std::string_view(current->constData(), std::size_t(current->size()))
                                            : std::string_view();
            bool first = true;
            while (!rest.empty()) {
                const std::size_t end = rest.find('\n');
                const std::string_view line = rest.substr(0, end);
                rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
                if (std::exchange(first, false) && line == logic::kJournalHeader)
                    continue;
                // Every line is kept as it is, also one this version cannot read.
                const std::optional<std::uint64_t> id = logic::JournalLineId(line);
                // Empty lines and lines whose id is read and dropped are left out; any other line,
                // readable or not, is copied.
                if (line.empty() || (id && dropping.count(*id) > 0))
                    continue;
                bytes += QByteArray(line.data(), qsizetype(line.size())) + '\n';
            }
            // The added rows go last, after everything the journal held under the lock.
            return bytes + linesOf(adding);
        },
        kJournalLimit);
}

void ResultsStore::Delete(const std::set<std::uint64_t>& ids)
{
    std::vector<logic::ResultRow> stillUnwritten;
    for (const logic::ResultRow& row : unwritten_)
        if (ids.count(row.id) == 0)
            stillUnwritten.push_back(row);
    // The rewrite comes first, so if it throws no member has changed; the still-unwritten rows go
    // into it, so afterwards none is pending and any write problem is over.
    rewrite(ids, stillUnwritten);
    unwritten_.clear();
    writeProblem_.clear();
    problemSaid_ = false;
    deleted_.clear();
    logic::ResultRows kept;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // deleted_ gets rows in ascending table index, the order UndoDelete needs to insert them.
        if (ids.count(rows_[i].id) > 0)
            deleted_.push_back({i, std::move(rows_[i])});
        else
            kept.push_back(std::move(rows_[i]));
    }
    rows_ = std::move(kept);
}

void ResultsStore::UndoDelete()
{
    if (deleted_.empty())
        return;
    std::vector<logic::ResultRow> rows;
    for (const DeletedRow& deleted : deleted_)
        rows.push_back(deleted.row);
    // Appended with their ids and times unchanged; if this throws, the table and deleted_ stay as
    // they were.
    platform::AppendToKeptFile(path_, header(), linesOf(rows));
    // Back where they were: rows added since are all after them.
    for (DeletedRow& deleted : deleted_)
        rows_.insert(rows_.begin() + std::ptrdiff_t(std::min(deleted.index, rows_.size())), std::move(deleted.row));
    deleted_.clear();
}

std::optional<logic::ResultRow> ResultsStore::LatestFor(const std::string& folder, const std::string& file) const
{
    // From the newest end, since rows_ is kept in time order.
    for (auto row = rows_.rbegin(); row != rows_.rend(); ++row)
        if (row->folder == folder && row->file == file)
            return *row;
    return std::nullopt;
}

ResultsStore& Results()
{
    // Made on the first call and shared by every caller after.
    static ResultsStore store;
    return store;
}
