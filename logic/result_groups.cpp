/*
 * Keeps a row count for each key and, while pictures are told apart, running summaries of spacing
 * and calibrated values. The key is method, calibration and, until merging, folder and file. Add
 * and Merge switch to counting alone once the groups exceed kMostPictureGroups; from then on no
 * summary is kept or restored.
 */
#include "logic/result_groups.h"

namespace logic {

ResultGroupKey ResultGroups::keyOf(const ResultRow& row) const
{
    ResultGroupKey key;
    key.method = row.method;
    // A missing calibration and an empty name fall into the same group.
    key.calibration = row.calibration.value_or(std::string());
    if (!picturesMerged_) {
        key.folder = row.folder;
        key.file = row.file;
    }
    return key;
}

void ResultGroups::Add(const ResultRow& row)
{
    ResultGroup& group = groups_[keyOf(row)];
    ++group.rows;
    ++rows_;
    if (!picturesMerged_) {
        if (const std::optional<double> spacing = row.Spacing())
            group.spacing.Add(*spacing);
        if (row.calibrated)
            group.calibrated.Add(*row.calibrated);
    }
    // Checked after adding, so a new picture is what pushes the count past the limit: the 1001st
    // group triggers the merge.
    if (!picturesMerged_ && groups_.size() > kMostPictureGroups)
        mergePictures();
}

bool ResultGroups::Remove(const ResultRow& row)
{
    const auto found = groups_.find(keyOf(row));
    if (found == groups_.end())
        return false;
    ResultGroup& group = found->second;
    bool known = true;
    if (!picturesMerged_) {
        if (const std::optional<double> spacing = row.Spacing())
            known = group.spacing.Remove(*spacing) && known;
        if (row.calibrated)
            known = group.calibrated.Remove(*row.calibrated) && known;
    }
    --rows_;
    // A group goes when its last row does, so Groups() holds only keys with rows.
    if (--group.rows == 0)
        groups_.erase(found);
    return known;
}

void ResultGroups::Merge(const ResultGroups& other)
{
    // A merged set cannot take per-picture summaries, so this set merges first when the other
    // already has.
    if (other.picturesMerged_ && !picturesMerged_)
        mergePictures();
    for (const auto& [otherKey, otherGroup] : other.groups_) {
        ResultGroupKey key = otherKey;
        if (picturesMerged_)
            key.folder.clear(), key.file.clear();
        ResultGroup& group = groups_[key];
        group.rows += otherGroup.rows;
        if (!picturesMerged_) {
            group.spacing.Merge(otherGroup.spacing);
            group.calibrated.Merge(otherGroup.calibrated);
        }
    }
    rows_ += other.rows_;
    if (!picturesMerged_ && groups_.size() > kMostPictureGroups)
        mergePictures();
}

// Rows of different pictures are counted together from now on, never
// averaged: their summaries go.
void ResultGroups::mergePictures()
{
    std::map<ResultGroupKey, ResultGroup> merged;
    for (const auto& [key, group] : groups_) {
        // Keys that differ only in folder and file fold into one, their row counts summed; the
        // summaries are dropped.
        ResultGroupKey general{key.method, key.calibration, {}, {}};
        merged[general].rows += group.rows;
    }
    groups_ = std::move(merged);
    picturesMerged_ = true;
}

} // namespace logic
