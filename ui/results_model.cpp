/*
 * Serves the results store's rows to a Qt table view, one column per Column value, turning each
 * stored row into display text and sorting by any column. Display goes through shown(), which
 * reads a row from the store into one of 256 cached slots chosen by store row modulo 256, so
 * scrolling rereads only rows not kept. Sorting fills order_, a permutation of store rows, from
 * one pass over the journal lines that pulls only the sorted column's field; an empty order_ means
 * the store's own time order. Reset must follow any change to the store, since it clears the cache
 * and rebuilds the order.
 */
#include "ui/results_model.h"

#include "files/native_path.h"
#include "state/results_store.h"
#include "logic/uncertainty_text.h"

#include <QDateTime>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// This order is the column order of the view and the index into kHeaders and kNumberFields;
// ColumnCount closes it and sizes both tables.
enum Column {
    Time, Folder, File, Method, X1, Y1, X2, Y2, Distance, Result, Spacing, Calibrated, Uncertainty, Calibration,
    Spacing2, Angle, Spots, Residual, Measured,
    // The set-up as the pattern showed it, and what its spacing's u is made of.
    Tilt1, Tilt2, Misfit, Flag, USpots, UWavelength, UScreenDistance, UTilt, UCamera, ColumnCount
};

// Indexed by Column, so a column added to the enum needs its header here in the same place.
const char* const kHeaders[ColumnCount] = {
    "Time", "Folder", "File", "Method", "x1", "y1", "x2", "y2", "Distance, px", "Result, micrometer",
    "Spacing, micrometer", "Calibrated, micrometer", "u, micrometer", "Calibration", "Second spacing, micrometer",
    "Angle, degrees", "Spots used", "Residual, px", "Spacing \u00b1 u, micrometer",
    "Tilt about the vertical, degrees", "Tilt about the horizontal, degrees", "Misfit, \u03c7\u00b2/dof", "Flag",
    "u from the spots, micrometer", "u from \u03bb, micrometer", "u from L, micrometer", "u from the tilt, micrometer",
    "u from the camera, micrometer",
};

// The journal's name of each number column's value (Spacing's depends on
// the method).
const char* const kNumberFields[ColumnCount] = {
    nullptr, nullptr, nullptr, nullptr, "x1", "y1", "x2", "y2", "distance_px", "result_unrounded_um",
    nullptr, "calibrated_um", "calibrated_u_um", nullptr, "spacing2_um", "angle_deg", "spots_used", "residual_px",
    "calibrated_um", "tilt1_deg", "tilt2_deg", "misfit", nullptr, "u_spots_um", "u_wavelength_um",
    "u_screen_distance_um", "u_tilt_um", "u_camera_um",
};

// Empty values sort before every number.
constexpr double kNone = -std::numeric_limits<double>::infinity();

QString number(const std::optional<double>& value)
{
    // Ten significant digits, in fixed or exponent form as 'g' picks; an absent value gives an
    // empty cell.
    return value ? QString::number(*value, 'g', 10) : QString();
}

// A value to the digits its uncertainty supports; without one, as number().
QString supported(const std::optional<double>& value, const std::optional<double>& u)
{
    // !(*u > 0) also turns away a NaN u, so only a positive finite u sets the decimals; otherwise
    // the value keeps ten significant digits.
    if (!value || !u || !(*u > 0) || !std::isfinite(*u))
        return number(value);
    return QString::fromStdString(logic::FixedText(*value, logic::UncertaintyDecimals(*u)));
}

// "2.0413 ± 0.0031": a value with its uncertainty, as measured values are shown.
QString withUncertainty(const std::optional<double>& value, const std::optional<double>& u)
{
    // A missing uncertainty is passed to MeasuredText as 0; a missing value gives an empty cell.
    return value ? QString::fromStdString(logic::MeasuredText(*value, u.value_or(0))) : QString();
}

QString uncertainty(const std::optional<double>& u)
{
    return u ? QString::fromStdString(logic::UncertaintyText(*u)) : QString();
}

QString integer(const std::optional<long long>& value)
{
    return value ? QString::number(*value) : QString();
}

double numberKey(const std::optional<std::string_view>& text)
{
    // from_chars writes value only on success, so a missing field or text it cannot read leaves
    // kNone, and such rows sort first ascending and last descending.
    double value = kNone;
    if (text)
        std::from_chars(text->data(), text->data() + text->size(), value);
    return value;
}

// A text column's value of each row for sorting: the bytes after the
// part all rows share, the first kKept of them kept here and the rest read
// from the journal again only where two rows agree on all those kept.
class TextKeys {
public:
    // With the one-byte size a Key is 17 bytes, so a million rows need some 17 MB of keys.
    static constexpr std::size_t kKept = 16;

    TextKeys(const ResultsStore& store, const char* name) : store_(store), name_(name)
    {
        // First pass: common_ starts as the first row's text and shrinks to the prefix every row
        // shares; "abc1" and "abc2" leave "abc".
        bool first = true;
        store.ForEachLine([&](std::size_t, std::string_view line) {
            const std::string text = textOf(line);
            if (first)
                common_ = text;
            first = false;
            common_.resize(std::size_t(std::mismatch(common_.begin(), common_.end(), text.begin(), text.end()).first -
                                       common_.begin()));
        });
        keys_.resize(store.Count());
        // Second pass: each key holds up to kKept bytes after the prefix, its size capped at kKept
        // + 1, so "1" gets size 1 while a 40-byte remainder gets 17.
        store.ForEachLine([&](std::size_t i, std::string_view line) {
            const std::string text = textOf(line).substr(common_.size());
            Key& key = keys_[i];
            key.size = std::uint8_t(std::min(text.size(), kKept + 1));
            std::memcpy(key.bytes, text.data(), std::min(text.size(), kKept));
        });
    }

    bool Before(std::size_t a, std::size_t b) const
    {
        const Key &x = keys_[a], &y = keys_[b];
        // Compares the kept bytes over the shorter length; bytes past a short text's end are zero
        // in both keys.
        const int order = std::memcmp(x.bytes, y.bytes, std::min<std::size_t>({x.size, y.size, kKept}));
        if (order != 0)
            return order < 0;
        // Both full texts carry the same shared prefix, so comparing them whole orders them as
        // their remainders would.
        if (x.size > kKept && y.size > kKept)
            return textOf(store_.Line(a)) < textOf(store_.Line(b));
        // Otherwise the shorter text sorts first; two equal short texts give false, so stable_sort
        // keeps their order.
        return x.size < y.size;
    }

private:
    struct Key {
        char bytes[kKept] = {};
        std::uint8_t size = 0; // kKept + 1: longer
    };
    std::string textOf(std::string_view line) const
    {
        const std::optional<std::string_view> written = logic::JournalField(line, name_);
        // A missing field, or one JournalText cannot read, gives the empty string, which sorts
        // first.
        return written ? logic::JournalText(*written).value_or(std::string()) : std::string();
    }

    const ResultsStore& store_;
    const char* name_;
    std::string common_;
    std::vector<Key> keys_;
};

} // namespace

ResultsModel::ResultsModel(const ResultsStore& store, QObject* parent) : QAbstractTableModel(parent), store_(store)
{
}

void ResultsModel::Reset()
{
    beginResetModel();
    count_ = store_.Count();
    // Every slot is marked empty because a store row number may now hold a different row; order()
    // is rerun since the count may have changed.
    for (ReadRow& row : read_)
        row.row = std::size_t(-1);
    order();
    endResetModel();
}

std::size_t ResultsModel::StoreRow(int row) const
{
    return order_.empty() ? std::size_t(row) : std::size_t(order_[std::size_t(row)]);
}

int ResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(count_);
}

int ResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

bool ResultsModel::ShownAtFirst(int column)
{
    return column == Time || column == File || column == Method || column == Result || column == Measured ||
           column == Calibration;
}

int ResultsModel::MeasuredColumn()
{
    return Measured;
}

int ResultsModel::ResultColumn()
{
    return Result;
}

QString ResultsModel::Shown(const std::string& bytes)
{
    return platform::ShownName(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

const ResultsModel::ReadRow& ResultsModel::shown(int row) const
{
    const std::size_t at = StoreRow(row);
    // Slot at % 256: store rows 5 and 261 share a slot, so showing one after the other rereads
    // each; a slot's folder and file names are converted once when read.
    ReadRow& kept = read_[at % read_.size()];
    if (kept.row != at) {
        kept.values = store_.Row(at);
        kept.folder = Shown(kept.values.folder);
        kept.file = Shown(kept.values.file);
        kept.row = at;
    }
    return kept;
}

void ResultsModel::sort(int column, Qt::SortOrder order)
{
    beginResetModel();
    sortColumn_ = column;
    sortOrder_ = order;
    this->order();
    endResetModel();
}

// The rows are in time order already: the time column is that order.
void ResultsModel::order()
{
    order_.clear();
    // Frees the old permutation before a new one is built, so the two are never held together.
    order_.shrink_to_fit();
    // No column chosen, or time ascending, leaves order_ empty: the store's rows are already in
    // time order.
    if (sortColumn_ < 0 || sortColumn_ >= ColumnCount || (sortColumn_ == Time && sortOrder_ == Qt::AscendingOrder))
        return;
    order_.resize(count_);
    std::iota(order_.begin(), order_.end(), std::uint32_t(0));
    const bool up = sortOrder_ == Qt::AscendingOrder;
    if (sortColumn_ == Time) {
        // Time descending is the reverse order, with no keys read.
        std::reverse(order_.begin(), order_.end());
        return;
    }
    if (sortColumn_ == Folder || sortColumn_ == File || sortColumn_ == Calibration || sortColumn_ == Flag) {
        const TextKeys keys(store_, sortColumn_ == Folder ? "folder"
                                    : sortColumn_ == File ? "file"
                                    : sortColumn_ == Flag ? "flag"
                                                          : "calibration");
        // stable_sort keeps rows with equal keys in time order, in either direction.
        std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
            return up ? keys.Before(a, b) : keys.Before(b, a);
        });
    } else {
        std::vector<double> keys(count_);
        store_.ForEachLine([&](std::size_t i, std::string_view line) {
            if (sortColumn_ == Method) {
                // As its text: "pattern", "profile", "two points".
                const std::optional<std::string_view> method = logic::JournalField(line, "method");
                // Keys 0, 1, 2 rank pattern, profile and points as their shown texts sort
                // alphabetically.
                keys[i] = method == std::string_view("points") ? 2 : method == std::string_view("profile") ? 1 : 0;
            } else if (sortColumn_ == Spacing) {
                const std::optional<std::string_view> method = logic::JournalField(line, "method");
                // The spacing field depends on the method: result_unrounded_um for points,
                // calibrated_um for profile, spacing_um for any other.
                keys[i] = numberKey(logic::JournalField(line, method == std::string_view("points")    ? "result_unrounded_um"
                                                              : method == std::string_view("profile") ? "calibrated_um"
                                                                                                       : "spacing_um"));
            } else {
                // Every column reaching here has a non-null field name in kNumberFields.
                keys[i] = numberKey(logic::JournalField(line, kNumberFields[sortColumn_]));
            }
        });
        std::stable_sort(order_.begin(), order_.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return up ? keys[a] < keys[b] : keys[b] < keys[a]; });
    }
    store_.ReleasePages();
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    // A row at or past count_ gives an empty value rather than reading the store.
    if (!index.isValid() || index.row() >= int(count_))
        return {};
    // Number columns, from x1 on, are right-aligned; Calibration and Flag hold text and keep the
    // default.
    if (role == Qt::TextAlignmentRole && index.column() >= X1 && index.column() != Calibration && index.column() != Flag)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    // The tooltip repeats the display text, so a cut-off cell can be read in full.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const ReadRow& row = shown(index.row());
    const logic::ResultRow& r = row.values;
    switch (index.column()) {
    case Time: return QDateTime::fromMSecsSinceEpoch(r.timeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case Folder: return row.folder;
    case File: return row.file;
    case Method:
        return r.method == logic::ResultMethod::Points    ? QStringLiteral("two points")
               : r.method == logic::ResultMethod::Pattern ? QStringLiteral("pattern")
                                                          : QStringLiteral("profile");
    case X1: return integer(r.x1);
    case Y1: return integer(r.y1);
    case X2: return integer(r.x2);
    case Y2: return integer(r.y2);
    case Distance: return number(r.distance);
    case Result: return r.result ? QString::fromStdString(*r.result) : QString();
    case Spacing:
        // A profile row's spacing is its calibrated value, with that value's uncertainty.
        if (r.method == logic::ResultMethod::Profile)
            return supported(r.calibrated, r.uCalibrated);
        return r.method == logic::ResultMethod::Pattern ? supported(r.spacing, r.uSpacing) : number(r.Spacing());
    case Calibrated: return supported(r.calibrated, r.uCalibrated);
    case Uncertainty:
        return r.uCalibrated ? QString::fromStdString(logic::UncertaintyText(*r.uCalibrated)) : QString();
    case Calibration: return r.calibration ? QString::fromStdString(*r.calibration) : QString();
    case Spacing2: return supported(r.spacing2, r.uSpacing2);
    case Angle: return supported(r.angle, r.uAngle);
    case Spots: return integer(r.spotsUsed);
    case Residual: return number(r.residual);
    case Measured:
        // A pattern row with a spacing shows spacing ± u; every other row shows its calibrated
        // value ± u.
        if (r.method == logic::ResultMethod::Pattern && r.spacing)
            return QString::fromStdString(logic::MeasuredText(*r.spacing, r.uSpacing.value_or(0)));
        return r.calibrated ? QString::fromStdString(logic::MeasuredText(*r.calibrated, r.uCalibrated.value_or(0)))
                            : QString();
    case Tilt1: return withUncertainty(r.tilt1, r.uTilt1);
    case Tilt2: return withUncertainty(r.tilt2, r.uTilt2);
    case Misfit: return r.misfit ? QString::number(*r.misfit, 'g', 3) : QString();
    case Flag: return r.flag ? QString::fromStdString(*r.flag) : QString();
    case USpots: return uncertainty(r.uSpots);
    case UWavelength: return uncertainty(r.uWavelength);
    case UScreenDistance: return uncertainty(r.uScreenDistanceBudget);
    case UTilt: return uncertainty(r.uTilt);
    case UCamera: return uncertainty(r.uCamera);
    default: return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(kHeaders[section]) : QVariant();
}
