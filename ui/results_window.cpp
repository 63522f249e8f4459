#include "results_window.h"

#include "keys_help.h"
#include "app/handler_guard.h"
#include "files/kept_file.h"
#include "result_summary.h"
#include "results_model.h"
#include "results_store.h"
#include "unit1.h"
#include "window_keys.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTimer>

#include <algorithm>
#include <set>

namespace {

std::string shownText(const std::string& bytes)
{
    return ResultsModel::Shown(bytes).toStdString();
}

QString value(double v)
{
    return QString::number(v, 'g', 10);
}

// One line of a summary: "mean 5.752731, SD ..., ..."; a single value has
// no spread to give.
QString summaryText(const logic::ValueSummary& s)
{
    if (s.count == 1)
        return QStringLiteral("%1 micrometer (one value: no spread)").arg(value(s.mean));
    return QStringLiteral("mean %1, SD %2, SEM %3, min %4, max %5 micrometer")
        .arg(value(s.mean), value(s.deviation), value(s.meanError), value(s.least), value(s.greatest));
}

QString rowsText(std::size_t n)
{
    return n == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(n);
}

} // namespace

ResultsForm::ResultsForm(QWidget* parent) : TForm(parent)
{
    setupUi(this);
    AddKeysHelp(this, {{"Ctrl+C", "copy the selected rows"},
                       {"Delete", "delete the selected rows"},
                       {"Ctrl+Z", "undo the deletion"},
                       {"Esc", "close the window"}});
    model_ = new ResultsModel(this);
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(model_);
    sorted_->setSortRole(ResultsModel::kSortRole);
    ResultsTable->setModel(sorted_);
    ResultsTable->sortByColumn(-1, Qt::AscendingOrder); // the store's order: newest last
    ResultsTable->horizontalHeader()->setSectionsClickable(true);
    ResultsTable->verticalHeader()->setDefaultSectionSize(ResultsTable->fontMetrics().height() + 6);
    ResultsTable->installEventFilter(this);
    connect(ResultsTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { refreshSummary(); });
    auto handle = [this](QPushButton* button, void (ResultsForm::*click)()) {
        connect(button, &QPushButton::clicked, this, [this, click] { platform::CallHandler([this, click] { (this->*click)(); }); });
    };
    handle(CopyButton, &ResultsForm::CopyButtonClick);
    handle(ExportButton, &ResultsForm::ExportButtonClick);
    handle(DeleteButton, &ResultsForm::DeleteButtonClick);
    handle(UndoButton, &ResultsForm::UndoButtonClick);
    handle(ClearButton, &ResultsForm::ClearButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
}

void ResultsForm::ShowOver(QWidget* over)
{
    refresh();
    if (over != nullptr)
        move(over->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    ResultsTable->setFocus();
    ShowModal();
}

void ResultsForm::refresh()
{
    model_->SetRows(&Results().Rows());
    QStringList problems;
    for (const QString& problem : {Results().Problem(), Results().WriteProblem()})
        if (!problem.isEmpty())
            problems << problem + QLatin1Char('.');
    ProblemLabel->setText(problems.join(QLatin1Char('\n')));
    // Its accessible name is fixed: a screen reader reads the problem itself here.
    ProblemLabel->setAccessibleDescription(ProblemLabel->text());
    ProblemLabel->setVisible(!problems.isEmpty());
    UndoButton->setEnabled(Results().CanUndo());
    ClearButton->setEnabled(!Results().Rows().empty());
    ExportButton->setEnabled(!Results().Rows().empty());
    ResultsTable->resizeColumnsToContents();
    ResultsTable->scrollToBottom();
    refreshSummary();
}

std::vector<const logic::ResultRow*> ResultsForm::SelectedRows() const
{
    QModelIndexList selected = ResultsTable->selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<const logic::ResultRow*> rows;
    for (const QModelIndex& index : selected)
        rows.push_back(&Results().Rows()[std::size_t(sorted_->mapToSource(index).row())]);
    return rows;
}

QStringList ResultsForm::SummaryLines(const std::vector<const logic::ResultRow*>& rows, bool selected)
{
    QStringList lines{selected ? QStringLiteral("%1 selected:").arg(rowsText(rows.size()))
                               : QStringLiteral("All %1 (none selected):").arg(rowsText(rows.size()))};
    for (const logic::ResultMethod method : {logic::ResultMethod::Points, logic::ResultMethod::Pattern}) {
        std::vector<double> spacings, calibrated;
        std::set<std::string> calibrations;
        for (const logic::ResultRow* row : rows) {
            if (row->method != method)
                continue;
            if (const std::optional<double> s = row->Spacing())
                spacings.push_back(*s);
            if (row->calibrated)
                calibrated.push_back(*row->calibrated);
            if (row->calibration)
                calibrations.insert(*row->calibration);
        }
        if (spacings.empty())
            continue;
        const bool points = method == logic::ResultMethod::Points;
        lines << QStringLiteral("%1, %2: spacing %3")
                     .arg(points ? QStringLiteral("Two points") : QStringLiteral("Pattern"), rowsText(spacings.size()),
                          summaryText(logic::Summarise(spacings)));
        if (!calibrated.empty()) {
            QStringList names;
            for (const std::string& name : calibrations)
                names << QString::fromStdString(name);
            lines << QStringLiteral("    under the calibration (%1), %2: %3")
                         .arg(names.join(QStringLiteral(", ")), rowsText(calibrated.size()),
                              summaryText(logic::Summarise(calibrated)));
        }
    }
    return lines;
}

void ResultsForm::refreshSummary()
{
    std::vector<const logic::ResultRow*> rows = SelectedRows();
    const bool selected = !rows.empty();
    if (!selected)
        for (const logic::ResultRow& row : Results().Rows())
            rows.push_back(&row);
    SummaryText->setPlainText(SummaryLines(rows, selected).join(QLatin1Char('\n')));
    CopyButton->setEnabled(selected);
    DeleteButton->setEnabled(selected);
}

void ResultsForm::CopyButtonClick()
{
    const std::vector<const logic::ResultRow*> rows = SelectedRows();
    if (rows.empty())
        return;
    std::string text = logic::ExportHeader('\t') + "\n";
    for (const logic::ResultRow* row : rows)
        text += logic::ExportLine(*row, '\t', shownText) + "\n";
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

QByteArray ResultsForm::CsvOf(const logic::ResultRows& rows)
{
    std::string text = logic::ExportHeader(',') + "\r\n";
    for (const logic::ResultRow& row : rows)
        text += logic::ExportLine(row, ',', shownText) + "\r\n";
    return QByteArray::fromStdString(text);
}

void ResultsForm::ExportButtonClick()
{
    QFileDialog dialog(this, QStringLiteral("Export the results"), QDir::homePath(), QStringLiteral("CSV files (*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(QStringLiteral("results.csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Written whole or not at all: a failure leaves the file as it was.
    platform::WriteFileAtomically(dialog.selectedFiles().constFirst(), CsvOf(Results().Rows()));
}

void ResultsForm::DeleteButtonClick()
{
    std::set<std::uint64_t> ids;
    for (const logic::ResultRow* row : SelectedRows())
        ids.insert(row->id);
    if (ids.empty())
        return;
    Results().Delete(ids);
    refresh();
}

void ResultsForm::UndoButtonClick()
{
    Results().UndoDelete();
    refresh();
}

void ResultsForm::ClearButtonClick()
{
    const std::size_t count = Results().Rows().size();
    if (count == 0)
        return;
    QMessageBox ask(QMessageBox::Question, QGuiApplication::applicationName(),
                    QStringLiteral("Delete all %1 of the results table? Undo deletion puts them back.").arg(rowsText(count)),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes)
        return;
    std::set<std::uint64_t> ids;
    for (const logic::ResultRow& row : Results().Rows())
        ids.insert(row.id);
    Results().Delete(ids);
    refresh();
}

void ResultsForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        platform::CallHandler([this] { CopyButtonClick(); });
        return;
    }
    if (event->matches(QKeySequence::Undo)) {
        platform::CallHandler([this] { UndoButtonClick(); });
        return;
    }
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        platform::CallHandler([this] { DeleteButtonClick(); });
        return;
    }
    TForm::keyPressEvent(event);
}

// The table would copy only its current cell: Ctrl+C copies the rows.
bool ResultsForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ResultsTable && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        platform::CallHandler([this] { CopyButtonClick(); });
        return true;
    }
    return TForm::eventFilter(watched, event);
}

void AddResultsKey(QWidget* window)
{
    AddControlKey(window, Qt::Key_T, [](QWidget* over) {
        if (ResultsForm* results = ResultsWindow())
            results->ShowOver(over);
    });
}

ResultsForm* ResultsWindow()
{
    return Form1 != nullptr ? Form1->ResultsWindow() : nullptr;
}
