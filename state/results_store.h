#pragma once
// The results table's rows, kept in a journal in the user's data folder:
// each row is appended and flushed to disk as it is added, so that a
// killed program loses no finished measurement, and the rows are read
// back when the program starts. A journal with lines that cannot be read
// keeps every row that can, is set aside as it was, and the rows go on in
// a fresh one. Deleting rows (and undoing that) rewrites the journal under
// its lock onto what it holds then, so rows another running program has
// added are never lost.
//
// The table holds no row itself: a row is the journal line it was read
// from, found by where that line begins in the journal (mapped, its pages
// read when touched and given back after a pass) or among the lines added
// since, and is read when it is shown, sorted or summarised. A row costs
// 8 bytes here, so a journal of any size is read in bounded memory; at
// start-up it is read behind the windows, which come up at once.

#include "files/kept_file.h"
#include "logic/result_row.h"
#include "logic/result_groups.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class ResultsStore : public QObject {
    Q_OBJECT

public:
    // The journal in the user's data folder, or `path`.
    explicit ResultsStore(QString path = {});
    ~ResultsStore() override;

    // Reads the journal again, here and now; what was wrong with it is in
    // Problem().
    void Load();
    // Reads it again behind the windows: Loading() until Loaded() is
    // signalled, ReadFraction() of it read meanwhile. Rows added meanwhile
    // are kept and come after the ones read.
    void LoadInBackground();
    bool Loading() const { return loading_; }
    double ReadFraction() const;

    std::size_t Count() const { return rows_.size(); }
    // A row's journal line (no line end) and the row read from it; the
    // line lasts until the table next changes.
    std::string_view Line(std::size_t row) const;
    logic::ResultRow Row(std::size_t row) const;
    // Calls `take(row, line)` for every row in the table's order, giving
    // back the journal's pages behind it as it goes.
    void ForEachLine(const std::function<void(std::size_t row, std::string_view line)>& take) const;
    // Gives back the memory of the journal's pages read so far.
    void ReleasePages() const;
    // Every row read out, in the table's order: for a small table.
    logic::ResultRows Rows() const;

    const QString& Path() const { return path_; }
    const QString& Problem() const { return problem_; }

    // Every row summarised by method, picture and calibration.
    const logic::ResultGroups& Groups() const { return groups_; }

    // Adds `row` (its id and time are set here) as the newest row and
    // appends it to the journal, with any rows an earlier failure left
    // unwritten. A failure keeps the row in the table and is said by
    // WriteProblem() until a write succeeds.
    void Add(logic::ResultRow row);
    const QString& WriteProblem() const { return writeProblem_; }
    // True once for each run of failed writes: the first failure after a
    // success (or the start) is to be said where the user measures.
    bool TakeNewWriteProblem();

    // Deletes these rows (their places in the table, in any order); throws
    // KeptFileError and changes nothing when the journal cannot be
    // rewritten.
    void Delete(std::vector<std::size_t> rows);
    bool CanUndo() const { return !deleted_.empty(); }
    // Puts back the rows of the last deletion; throws KeptFileError when
    // the journal cannot be written (the rows written by then are back).
    void UndoDelete();

    // The newest row measured on this picture.
    std::optional<logic::ResultRow> LatestFor(const std::string& folder, const std::string& file) const;

signals:
    // A reading behind the windows is done: the rows are there.
    void Loaded();

private:
    // A row: where its line begins in the journal mapped, or (with the
    // top bit set) which of the lines added since.
    using RowRef = std::uint64_t;
    struct Reading; // what reading the journal gave
    struct Part;
    static Part readPart(const platform::MappedKeptFile& journal, std::size_t from, std::size_t to, bool atStart,
                         const std::atomic<bool>& stop, std::atomic<std::int64_t>& done);
    static std::shared_ptr<Reading> read(const QString& path, const std::atomic<bool>& stop,
                                         std::atomic<std::int64_t>& done, std::atomic<std::int64_t>& total);
    void reset();
    void take(Reading& reading);
    void finishBackground();
    std::string_view lineOf(RowRef ref) const;
    bool count(std::string_view line, int sign);
    void summariseAgain();
    void rewrite(const std::vector<std::uint64_t>& dropping, const std::vector<std::size_t>& adding);
    void putBack(std::size_t n);

    QString path_;
    std::shared_ptr<const platform::MappedKeptFile> journal_;
    std::vector<std::string> added_; // lines added since the journal was read
    std::vector<RowRef> rows_;        // the table, oldest first
    std::vector<std::size_t> unwritten_; // of added_
    struct DeletedRow {
        std::size_t index; // where it was in the table
        RowRef row;
    };
    std::vector<DeletedRow> deleted_; // in the order they were
    logic::ResultGroups groups_;
    QString problem_;
    QString writeProblem_;
    bool problemSaid_ = false;

    bool loading_ = false;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::uint64_t readings_ = 0; // the last reading begun: an earlier one's rows are not taken
    std::atomic<std::int64_t> done_{0}, total_{0};
};

// The program's one table.
ResultsStore& Results();
