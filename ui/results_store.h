#pragma once
// The results table's rows, kept in a journal in the user's data folder:
// each row is appended and flushed to disk as it is added, so that a
// killed program loses no finished measurement, and the rows are read
// back when the program starts. A journal with lines that cannot be read
// keeps every row that can, is set aside as it was, and the rows go on in
// a fresh one. Deleting rows (and undoing that) rewrites the journal under
// its lock onto what it holds then, so rows another running program has
// added are never lost.

#include "result_row.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

class ResultsStore {
public:
    // The journal in the user's data folder, or `path`.
    explicit ResultsStore(QString path = {});

    // Reads the journal again; what was wrong with it is in Problem().
    void Load();
    const logic::ResultRows& Rows() const { return rows_; }
    const QString& Path() const { return path_; }
    const QString& Problem() const { return problem_; }

    // Adds `row` (its id and time are set here) as the newest row and
    // appends it to the journal, with any rows an earlier failure left
    // unwritten. A failure keeps the row in the table and is said by
    // WriteProblem() until a write succeeds.
    void Add(logic::ResultRow row);
    const QString& WriteProblem() const { return writeProblem_; }
    // True once for each run of failed writes: the first failure after a
    // success (or the start) is to be said where the user measures.
    bool TakeNewWriteProblem();

    // Deletes the rows of these ids; throws KeptFileError and changes
    // nothing when the journal cannot be rewritten.
    void Delete(const std::set<std::uint64_t>& ids);
    bool CanUndo() const { return !deleted_.empty(); }
    // Puts back the rows of the last deletion.
    void UndoDelete();

    // The newest row measured on this picture.
    std::optional<logic::ResultRow> LatestFor(const std::string& folder, const std::string& file) const;

private:
    struct Journal {
        logic::ResultRows rows;
        std::vector<std::string_view> goodLines;
        std::size_t badLines = 0;
        bool ours = true; // its first line is this version's header
    };
    // `complete`: a last line without its end is counted as bad (no
    // program writes while the lock is held).
    static Journal read(std::string_view bytes, bool complete);
    void setAsideDamaged();
    void rewrite(const std::set<std::uint64_t>& dropping, const std::vector<logic::ResultRow>& adding);

    QString path_;
    logic::ResultRows rows_;
    std::vector<logic::ResultRow> unwritten_;
    struct DeletedRow {
        std::size_t index; // where it was in the table
        logic::ResultRow row;
    };
    std::vector<DeletedRow> deleted_; // in the order they were
    QString problem_;
    QString writeProblem_;
    bool problemSaid_ = false;
};

// The program's one table.
ResultsStore& Results();
