#pragma once
// The results table: every measurement kept (results_store), newest
// last, sortable by column; the summary (count, mean, standard deviation,
// standard error of the mean, least, greatest) of the selected rows'
// spacing and calibrated spacing, two-point and pattern rows apart; Copy
// (Ctrl+C) as tab-separated text, Export to CSV, Delete (Delete) with
// Undo (Ctrl+Z), and Clear after asking. Opened by Ctrl+T from each of the
// three windows and by the chooser's Results button, modally over the
// window it is opened from; Esc closes it. It writes into no other window.

#include "app/tform.h"
#include "ui_results.h"

#include <QStringList>

#include <vector>

#include "result_row.h"

class QSortFilterProxyModel;
class ResultsModel;

class ResultsForm : public platform::TForm, public Ui::ResultsForm {
    Q_OBJECT

public:
    explicit ResultsForm(QWidget* parent = nullptr);

    // Shows the table modally, centred over `over`, until it is closed.
    void ShowOver(QWidget* over);

    void CopyButtonClick();
    void ExportButtonClick();
    void DeleteButtonClick();
    void UndoButtonClick();
    void ClearButtonClick();

    // The selected rows in the order shown.
    std::vector<const logic::ResultRow*> SelectedRows() const;
    // The summary's lines for `rows`.
    static QStringList SummaryLines(const std::vector<const logic::ResultRow*>& rows, bool selected);
    // Every row as CSV, header first (what Export writes).
    static QByteArray CsvOf(const logic::ResultRows& rows);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void refreshSummary();

    ResultsModel* model_ = nullptr;
    QSortFilterProxyModel* sorted_ = nullptr;
};

// Ctrl+T in `window` opens the results table over it.
void AddResultsKey(QWidget* window);
// The program's one results window (made on first use, owned by the
// chooser, which outlives the other windows).
ResultsForm* ResultsWindow();
