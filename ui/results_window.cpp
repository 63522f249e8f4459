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
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <numeric>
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
    model_ = new ResultsModel(Results(), this);
    ResultsTable->setModel(model_);
    ResultsTable->sortByColumn(-1, Qt::AscendingOrder); // the store's order: newest last
    reading_ = new QProgressBar(this);
    reading_->setRange(0, 1000);
    reading_->setFormat(QStringLiteral("Reading the results journal… %p%"));
    reading_->setAccessibleName(QStringLiteral("Reading the results journal"));
    reading_->hide();
    Layout->insertWidget(Layout->indexOf(ResultsTable), reading_);
    readingTimer_ = new QTimer(this);
    readingTimer_->setInterval(100);
    connect(readingTimer_, &QTimer::timeout, this, [this] { showReading(); });
    connect(&Results(), &ResultsStore::Loaded, this, [this] {
        if (isVisible())
            platform::CallHandler([this] { refresh(); });
    });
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

void ResultsForm::showReading()
{
    const bool loading = Results().Loading();
    reading_->setVisible(loading);
    reading_->setValue(int(Results().ReadFraction() * 1000));
    if (!loading)
        readingTimer_->stop();
}

void ResultsForm::refresh()
{
    const bool loading = Results().Loading();
    if (loading)
        readingTimer_->start();
    showReading();
    model_->Reset();
    QStringList problems;
    for (const QString& problem : {Results().Problem(), Results().WriteProblem()})
        if (!problem.isEmpty())
            problems << problem + QLatin1Char('.');
    ProblemLabel->setText(problems.join(QLatin1Char('\n')));
    // Its accessible name is fixed: a screen reader reads the problem itself here.
    ProblemLabel->setAccessibleDescription(ProblemLabel->text());
    ProblemLabel->setVisible(!problems.isEmpty());
    // The rows being read may be among those deleted or exported.
    UndoButton->setEnabled(!loading && Results().CanUndo());
    ClearButton->setEnabled(!loading && Results().Count() > 0);
    ExportButton->setEnabled(!loading && Results().Count() > 0);
    ResultsTable->resizeColumnsToContents();
    ResultsTable->scrollToBottom();
    refreshSummary();
}

std::vector<std::size_t> ResultsForm::SelectedRows() const
{
    // By the selection's ranges: a list of every selected index would take
    // far more than the rows themselves.
    std::vector<int> shown;
    for (const QItemSelectionRange& range : ResultsTable->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            shown.push_back(row);
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    std::vector<std::size_t> rows;
    rows.reserve(shown.size());
    for (const int row : shown)
        rows.push_back(model_->StoreRow(row));
    return rows;
}

namespace {

// One method's rows in a summary: their spacings and calibrated spacings
// summarised, and the calibrations they were taken under.
struct MethodLines {
    logic::ValueSummary spacing, calibrated;
    std::set<std::string> calibrations;
};

MethodLines summaryOf(const std::vector<std::size_t>& rows, logic::ResultMethod method)
{
    std::vector<double> spacings, calibrated;
    MethodLines lines;
    for (const std::size_t i : rows) {
        const logic::ResultRow row = Results().Row(i);
        if (row.method != method)
            continue;
        if (const std::optional<double> s = row.Spacing())
            spacings.push_back(*s);
        if (row.calibrated)
            calibrated.push_back(*row.calibrated);
        if (row.calibration)
            lines.calibrations.insert(*row.calibration);
    }
    lines.spacing = logic::Summarise(spacings);
    lines.calibrated = logic::Summarise(calibrated);
    return lines;
}

// Of every row: kept up to date by the store, never read again whole.
MethodLines summaryOfAll(logic::ResultMethod method)
{
    const ResultsStore::MethodSummary& all = Results().SummaryOf(method);
    MethodLines lines;
    lines.spacing = all.spacing.Summary();
    lines.calibrated = all.calibrated.Summary();
    for (const auto& [name, rows] : all.calibrations)
        lines.calibrations.insert(name);
    return lines;
}

} // namespace

QStringList ResultsForm::SummaryLines(const std::vector<std::size_t>& rows, bool selected)
{
    const bool every = !selected || rows.size() == Results().Count();
    const std::size_t count = selected ? rows.size() : Results().Count();
    QStringList lines{selected ? QStringLiteral("%1 selected:").arg(rowsText(count))
                               : QStringLiteral("All %1 (none selected):").arg(rowsText(count))};
    for (const logic::ResultMethod method : {logic::ResultMethod::Points, logic::ResultMethod::Pattern}) {
        const MethodLines summary = every ? summaryOfAll(method) : summaryOf(rows, method);
        if (summary.spacing.count == 0)
            continue;
        const bool points = method == logic::ResultMethod::Points;
        lines << QStringLiteral("%1, %2: spacing %3")
                     .arg(points ? QStringLiteral("Two points") : QStringLiteral("Pattern"),
                          rowsText(summary.spacing.count), summaryText(summary.spacing));
        if (summary.calibrated.count > 0) {
            QStringList names;
            for (const std::string& name : summary.calibrations)
                names << QString::fromStdString(name);
            lines << QStringLiteral("    under the calibration (%1), %2: %3")
                         .arg(names.join(QStringLiteral(", ")), rowsText(summary.calibrated.count),
                              summaryText(summary.calibrated));
        }
    }
    return lines;
}

void ResultsForm::refreshSummary()
{
    const std::vector<std::size_t> rows = SelectedRows();
    const bool selected = !rows.empty();
    SummaryText->setPlainText(SummaryLines(rows, selected).join(QLatin1Char('\n')));
    CopyButton->setEnabled(selected);
    DeleteButton->setEnabled(selected && !Results().Loading());
}

void ResultsForm::CopyButtonClick()
{
    const std::vector<std::size_t> rows = SelectedRows();
    if (rows.empty())
        return;
    std::string text = logic::ExportHeader('\t') + "\n";
    for (const std::size_t row : rows)
        text += logic::ExportLine(Results().Row(row), '\t', shownText) + "\n";
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

QByteArray ResultsForm::CsvOf(const ResultsStore& rows)
{
    std::string text = logic::ExportHeader(',') + "\r\n";
    for (std::size_t i = 0; i < rows.Count(); ++i)
        text += logic::ExportLine(rows.Row(i), ',', shownText) + "\r\n";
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
    platform::WriteFileAtomically(dialog.selectedFiles().constFirst(), CsvOf(Results()));
}

void ResultsForm::DeleteButtonClick()
{
    const std::vector<std::size_t> rows = SelectedRows();
    if (rows.empty() || Results().Loading())
        return;
    Results().Delete(rows);
    refresh();
}

void ResultsForm::UndoButtonClick()
{
    if (Results().Loading())
        return;
    Results().UndoDelete();
    refresh();
}

void ResultsForm::ClearButtonClick()
{
    const std::size_t count = Results().Count();
    if (count == 0 || Results().Loading())
        return;
    QMessageBox ask(QMessageBox::Question, QGuiApplication::applicationName(),
                    QStringLiteral("Delete all %1 of the results table? Undo deletion puts them back.").arg(rowsText(count)),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes)
        return;
    std::vector<std::size_t> rows(count);
    std::iota(rows.begin(), rows.end(), std::size_t(0));
    Results().Delete(std::move(rows));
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
