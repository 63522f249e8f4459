#pragma once
// The results table's rows as the table window shows them: a column each
// for the time (local), folder, file, method, points, distance, result
// text, spacing, calibrated spacing and its uncertainty, calibration, a
// pattern's second spacing, angle, spots and residual, and the spacing
// with its uncertainty. A value with an uncertainty is shown to the digits
// that supports, the uncertainty to two significant digits (the export
// and a copy keep every digit). Sorting uses
// each column's value (numbers as numbers, an empty value first). Rows are
// read from the store when shown (the last ones read are kept), and a
// sort reads only its column's values: the order costs 4 bytes a row.

#include "logic/result_row.h"

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class ResultsStore;

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit ResultsModel(const ResultsStore& store, QObject* parent = nullptr);

    // Shows the store's rows as they are now, in the order last sorted.
    void Reset();
    // The place in the store of the row shown at `row`.
    std::size_t StoreRow(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    // A folder or file name as the chooser shows it.
    static QString Shown(const std::string& bytes);
    // The columns shown until the user chooses others: time, file, method,
    // result, spacing ± u and calibration.
    static bool ShownAtFirst(int column);
    // The spacing ± u column, shown after the result column.
    static int MeasuredColumn();
    static int ResultColumn();

private:
    struct ReadRow {
        std::size_t row = std::size_t(-1);
        logic::ResultRow values;
        QString folder, file;
    };
    const ReadRow& shown(int row) const;
    void order();

    const ResultsStore& store_;
    std::size_t count_ = 0;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::vector<std::uint32_t> order_; // store rows in the order shown; empty: the store's own
    mutable std::array<ReadRow, 256> read_; // the rows last read, by their store row
};
