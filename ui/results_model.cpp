#include "results_model.h"

#include "files/native_path.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace {

enum Column {
    Time, Folder, File, Method, X1, Y1, X2, Y2, Distance, Result, Spacing, Calibrated, Uncertainty, Calibration,
    Spacing2, Angle, Spots, Residual, ColumnCount
};

const char* const kHeaders[ColumnCount] = {
    "Time", "Folder", "File", "Method", "x1", "y1", "x2", "y2", "Distance, px", "Result, micrometer",
    "Spacing, micrometer", "Calibrated, micrometer", "u, micrometer", "Calibration", "Second spacing, micrometer",
    "Angle, degrees", "Spots used", "Residual, px",
};

// Empty values sort before every number.
constexpr double kNone = -std::numeric_limits<double>::infinity();

QString number(const std::optional<double>& value)
{
    return value ? QString::number(*value, 'g', 10) : QString();
}

QString integer(const std::optional<long long>& value)
{
    return value ? QString::number(*value) : QString();
}

QVariant sortNumber(const std::optional<double>& value)
{
    return value.value_or(kNone);
}

QVariant sortInteger(const std::optional<long long>& value)
{
    return value ? double(*value) : kNone;
}

} // namespace

void ResultsModel::SetRows(const logic::ResultRows* rows)
{
    beginResetModel();
    rows_ = rows;
    const std::size_t count = rows ? rows->size() : 0;
    folders_.assign(count, QString());
    files_.assign(count, QString());
    shown_.assign(count, false);
    endResetModel();
}

int ResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || rows_ == nullptr ? 0 : int(rows_->size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ResultsModel::Shown(const std::string& bytes)
{
    return platform::ShownName(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

const QString& ResultsModel::shownFolder(int row) const
{
    if (!shown_[std::size_t(row)]) {
        folders_[std::size_t(row)] = Shown((*rows_)[std::size_t(row)].folder);
        files_[std::size_t(row)] = Shown((*rows_)[std::size_t(row)].file);
        shown_[std::size_t(row)] = true;
    }
    return folders_[std::size_t(row)];
}

const QString& ResultsModel::shownFile(int row) const
{
    shownFolder(row);
    return files_[std::size_t(row)];
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    if (rows_ == nullptr || !index.isValid() || index.row() >= int(rows_->size()))
        return {};
    const logic::ResultRow& r = (*rows_)[std::size_t(index.row())];
    const bool display = role == Qt::DisplayRole || role == Qt::ToolTipRole;
    if (!display && role != kSortRole) {
        if (role == Qt::TextAlignmentRole && index.column() >= X1 && index.column() != Calibration)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    switch (index.column()) {
    case Time:
        return display ? QDateTime::fromMSecsSinceEpoch(r.timeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                       : QVariant(double(r.timeMs));
    case Folder: return shownFolder(index.row());
    case File: return shownFile(index.row());
    case Method:
        return r.method == logic::ResultMethod::Points ? QStringLiteral("two points") : QStringLiteral("pattern");
    case X1: return display ? QVariant(integer(r.x1)) : sortInteger(r.x1);
    case Y1: return display ? QVariant(integer(r.y1)) : sortInteger(r.y1);
    case X2: return display ? QVariant(integer(r.x2)) : sortInteger(r.x2);
    case Y2: return display ? QVariant(integer(r.y2)) : sortInteger(r.y2);
    case Distance: return display ? QVariant(number(r.distance)) : sortNumber(r.distance);
    case Result:
        if (display)
            return r.result ? QString::fromStdString(*r.result) : QString();
        return sortNumber(r.unrounded);
    case Spacing: return display ? QVariant(number(r.Spacing())) : sortNumber(r.Spacing());
    case Calibrated: return display ? QVariant(number(r.calibrated)) : sortNumber(r.calibrated);
    case Uncertainty: return display ? QVariant(number(r.uCalibrated)) : sortNumber(r.uCalibrated);
    case Calibration: return r.calibration ? QString::fromStdString(*r.calibration) : QString();
    case Spacing2: return display ? QVariant(number(r.spacing2)) : sortNumber(r.spacing2);
    case Angle: return display ? QVariant(number(r.angle)) : sortNumber(r.angle);
    case Spots: return display ? QVariant(integer(r.spotsUsed)) : sortInteger(r.spotsUsed);
    case Residual: return display ? QVariant(number(r.residual)) : sortNumber(r.residual);
    default: return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(kHeaders[section]) : QVariant();
}
