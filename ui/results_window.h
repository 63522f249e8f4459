#pragma once
// The results table: every measurement kept (results_store), newest
// last, sortable by column, its columns chosen from the header's menu
// (remembered) and fitted to the window; the summary (count, mean,
// standard deviation, standard error of the mean, least, greatest) of the
// selected rows' spacing and calibrated spacing, a line for each method,
// picture and calibration; Copy (Ctrl+C) as tab-separated text, Export to
// CSV (the rows as shown, saying where it wrote), Delete (Delete) with
// Undo (Ctrl+Z), and Clear after asking. Opened by Ctrl+T from each of the
// three windows and by the chooser's Results button, modally over the
// window it is opened from; Esc closes it. It writes into no other window.
// Opened while the journal is still being read at start-up, it shows how
// far that has come and the rows once they are there.

#include "app/tform.h"
#include "ui_results.h"

#include <QStringList>

#include <vector>

#include "logic/result_row.h"

class QLabel;
class QProgressBar;
class QTimer;
class ResultsModel;
class ResultsStore;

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

    // The selected rows (their places in the store) in the order shown.
    std::vector<std::size_t> SelectedRows() const;
    // The summary's lines for these rows of the store, or for every row.
    static QStringList SummaryLines(const std::vector<std::size_t>& rows, bool selected);
    // Every row as CSV, header first, in the store's order.
    static QByteArray CsvOf(const ResultsStore& rows);
    // What Export writes: every row, in the order shown.
    QByteArray ShownCsv() const;
    // Where Export's dialog starts: the newest row's picture's folder.
    static QString ExportFolder();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void refreshSummary();

    void showReading();
    void showChosenColumns();
    void chooseColumns(QPoint at);
    void fitColumns();

    ResultsModel* model_ = nullptr;
    // While the journal is read behind the windows: how far it has come.
    QProgressBar* reading_ = nullptr;
    QTimer* readingTimer_ = nullptr;
    QLabel* exported_ = nullptr; // where the last export went
};

// Ctrl+T in `window` opens the results table over it.
void AddResultsKey(QWidget* window);
