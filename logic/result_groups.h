#pragma once
// The results summarised by set-up: one group for each method, picture
// and calibration, so that values of different samples or set-ups are
// never averaged together. Kept as rows come and go. A table of very many
// pictures keeps its groups by method and calibration alone, with their
// rows counted but not summarised. Standard library only.

#include "logic/result_row.h"
#include "logic/result_summary.h"

#include <cstddef>
#include <map>
#include <string>
#include <tuple>

namespace logic {

struct ResultGroupKey {
    ResultMethod method = ResultMethod::Points;
    std::string calibration; // empty: none
    std::string folder, file; // empty in a table of too many pictures

    bool operator<(const ResultGroupKey& other) const
    {
        return std::tie(method, calibration, folder, file) <
               std::tie(other.method, other.calibration, other.folder, other.file);
    }
};

struct ResultGroup {
    RunningSummary spacing, calibrated;
    std::size_t rows = 0;
};

class ResultGroups {
public:
    // Beyond this many groups the pictures are no longer told apart.
    static constexpr std::size_t kMostPictureGroups = 1000;

    void Add(const ResultRow& row);
    // False when the summaries are to be made anew (a least or greatest
    // value went).
    bool Remove(const ResultRow& row);
    void Merge(const ResultGroups& other);

    const std::map<ResultGroupKey, ResultGroup>& Groups() const { return groups_; }
    // True when the groups are by method and calibration alone.
    bool PicturesMerged() const { return picturesMerged_; }
    std::size_t Rows() const { return rows_; }

private:
    ResultGroupKey keyOf(const ResultRow& row) const;
    void mergePictures();

    std::map<ResultGroupKey, ResultGroup> groups_;
    bool picturesMerged_ = false;
    std::size_t rows_ = 0;
};

} // namespace logic
