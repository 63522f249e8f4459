#pragma once
// One finished measurement in the results table: when, on which picture,
// how (two points or the whole pattern), and every value it gave. A row
// is written as one journal line (its values by name, exactly) and read
// back from one, and as a line of an export (CSV or tab-separated) under
// the column names the command line's records use, with the table's own
// before them. Standard library only.

#include "logic/calibration.h"
#include "logic/large_pages.h"
#include "logic/lattice_fit.h"
#include "logic/record_columns.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logic {

enum class ResultMethod { Points, Pattern };

// Its values (every column a record has) and the table's own.
struct ResultRow : RecordValues {
    std::uint64_t id = 0;      // unique in the journal
    std::int64_t timeMs = 0;   // since 1970-01-01 UTC
    ResultMethod method = ResultMethod::Points;
    std::string folder, file;  // bytes as the file system has them
    // Two points pressed on two pictures: the first point's picture (the
    // row's folder and file are the second's); empty when they share one.
    std::string firstFolder, firstFile;

    // The spacing the summary uses: the unrounded two-point value, or the
    // pattern's first spacing.
    std::optional<double> Spacing() const { return method == ResultMethod::Points ? unrounded : spacing; }

    bool operator==(const ResultRow&) const = default;
};

// A table's rows: 100,000 of them take some 150 MB, touched at once when
// the journal is read at start-up.
using ResultRows = std::vector<ResultRow, LargePageAllocator<ResultRow>>;

// A row of two points (their spacing as computed, unrounded, and the
// result text), with their spacing under `calibration`.
ResultRow PointsRow(int x1, int y1, int x2, int y2, double spacing, const std::string& result,
                    const Calibration& calibration);
// A row of the whole pattern measured under `calibration`: its
// uncertainties take in the calibration's.
ResultRow PatternRow(const LatticeResult& lattice, const Calibration& calibration);

// The journal's first line; a file whose first line differs is not ours
// to read (another program's, or a newer version's).
inline constexpr std::string_view kJournalHeader = "# Veltrascope results journal 1";

// A row as one journal line (no line end): id first, its check second,
// then each value the row has as name=value, separated by tabs; text
// escaped (\\ \t \n \r), numbers in their shortest exact form. The check
// (check=8 hex digits) is the CRC-32 of the line without that field: a
// line torn by a killed program and ended by the next append fails it.
// Earlier versions read past it as a name they do not know.
std::string JournalLine(const ResultRow& row);
// The row of a journal line, or nothing when the line cannot be read or
// its check fails (a line without a check is an earlier version's).
std::optional<ResultRow> ParseJournalLine(std::string_view line);
// The id of a journal line, read without the rest; nothing when it has none.
std::optional<std::uint64_t> JournalLineId(std::string_view line);
// The value of the field `name` of a journal line as written (text
// escaped), found without reading the rest; nothing when it has none.
std::optional<std::string_view> JournalField(std::string_view line, std::string_view name);
// A text value of a journal line as it was before it was escaped.
std::optional<std::string> JournalText(std::string_view written);

// A line that is no row of this version's but a later version's: its
// check holds, it has an id and a time, and a method this version does
// not know. Such a line is kept in the journal as it is, never shown.
bool IsLaterVersionsRow(std::string_view line);

// The columns of an export: time, folder, method, then the command line's
// (the record table's), then first_folder and first_file.
std::vector<std::string> ExportColumns();
// How a folder or file name's bytes read as text (odd bytes as \xNN).
using ShownNameOf = std::function<std::string(const std::string& bytes)>;
// CSV (RFC 4180 quoting) or tab-separated (tabs and line ends in texts
// become spaces): the result text as shown, other numbers in the shortest
// text that reads back exactly, the time as UTC, e.g. 2026-12-17T07:30:03.123Z.
std::string ExportHeader(char separator);
std::string ExportLine(const ResultRow& row, char separator, const ShownNameOf& shown);

// Milliseconds since 1970 as UTC text (2026-12-17T07:30:03.123Z) and back.
std::string UtcText(std::int64_t timeMs);
std::optional<std::int64_t> ParseUtcText(std::string_view text);

} // namespace logic
