#pragma once
// The results table's rows as the table window shows them: a column each
// for the time (local), folder, file, method, points, distance, result
// text, spacing, calibrated spacing and its uncertainty, calibration, and
// a pattern's second spacing, angle, spots and residual. Sorting uses
// each column's value (numbers as numbers, an empty value first).

#include "result_row.h"

#include <QAbstractTableModel>
#include <QString>

#include <vector>

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kSortRole = Qt::UserRole;

    explicit ResultsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Shows `rows` (the store's, which outlive the model's use of them).
    void SetRows(const logic::ResultRows* rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // A folder or file name as the chooser shows it.
    static QString Shown(const std::string& bytes);

private:
    const QString& shownFolder(int row) const;
    const QString& shownFile(int row) const;

    const logic::ResultRows* rows_ = nullptr;
    // Shown names, made when first asked for (sorting asks for every row's).
    mutable std::vector<QString> folders_, files_;
    mutable std::vector<bool> shown_;
};
