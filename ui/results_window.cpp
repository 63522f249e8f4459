/*
 * Shows the rows of the results store in a table through a ResultsModel, with a summary of the
 * selection, a progress bar for the journal read and buttons to copy, export, delete, undo and
 * clear. refresh() is the common step: it runs on opening, after each delete, undo or clear, and
 * on the store's Loaded signal while the window is visible. It resets the model, shows the store's
 * problems, enables buttons by whether the journal is still loading, refits the columns and
 * redraws the summary. Shown rows are mapped to store places through model_->StoreRow, so copy,
 * delete and the summary act on store rows whatever the sort. Column choices are saved and read
 * back by header name.
 */
#include "ui/results_window.h"

#include "ui/program_windows.h"
#include "ui/keys_help.h"
#include "app/handler_guard.h"
#include "files/kept_file.h"
#include "logic/result_groups.h"
#include "ui/results_model.h"
#include "state/results_store.h"
#include "state/results_table_settings.h"
#include "ui/window_keys.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <numeric>
#include <map>

namespace {

// Given to ExportLine to turn stored text fields into display text: the bytes pass through
// ResultsModel::Shown and back to std::string.
std::string shownText(const std::string& bytes)
{
    return ResultsModel::Shown(bytes).toStdString();
}

QString value(double v)
{
    // Ten significant digits with trailing zeros dropped, so 0.30000000000000004 prints as "0.3".
    return QString::number(v, 'g', 10);
}

// One line of a summary: "mean 5.752731, SD ..., ..."; a single value has
// no spread to give.
QString summaryText(const logic::ValueSummary& s)
{
    // Callers here pass only counts above zero: groupLines skips empty spacing and checks
    // calibrated.count > 0 first.
    if (s.count == 1)
        return QStringLiteral("%1 micrometer (one value: no spread)").arg(value(s.mean));
    return QStringLiteral("mean %1, SD %2, SEM %3, min %4, max %5 micrometer")
        .arg(value(s.mean), value(s.deviation), value(s.meanError), value(s.least), value(s.greatest));
}

QString rowsText(std::size_t n)
{
    // 1 gives "1 row"; 0 and 3 give "0 rows" and "3 rows".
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
    // The form is the model's parent and so owns it; it reads the shared Results() store.
    model_ = new ResultsModel(Results(), this);
    ResultsTable->setModel(model_);
    QHeaderView* header = ResultsTable->horizontalHeader();
    // Places the Measured column right after the Result column on screen; only the visual order
    // changes, so the logical indexes used by the settings and the menu stay as they were.
    header->moveSection(header->visualIndex(ResultsModel::MeasuredColumn()),
                        header->visualIndex(ResultsModel::ResultColumn()) + 1);
    // Needs the model set first, since it walks the model's columns by their header names.
    showChosenColumns();
    // The columns are chosen from the header's menu, or the table's by keys.
    for (QWidget* menuOf : {static_cast<QWidget*>(header), static_cast<QWidget*>(ResultsTable)}) {
        menuOf->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(menuOf, &QWidget::customContextMenuRequested, this, [this, menuOf](QPoint at) {
            // The signal gives a point in the widget's own coordinates; QMenu::exec wants global
            // ones.
            platform::CallHandler([this, menuOf, at] { chooseColumns(menuOf->mapToGlobal(at)); });
        });
    }
    exported_ = new QLabel(this);
    exported_->setAccessibleName(QStringLiteral("Exported"));
    exported_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    exported_->setWordWrap(true);
    exported_->hide();
    // Placed just below the summary and kept hidden until the first export.
    Layout->insertWidget(Layout->indexOf(SummaryText) + 1, exported_);
    ResultsTable->sortByColumn(-1, Qt::AscendingOrder); // the store's order: newest last
    reading_ = new QProgressBar(this);
    // showReading scales the store's read fraction by 1000, so 0.25 becomes 250 of 1000 and the
    // bar reads 25%.
    reading_->setRange(0, 1000);
    reading_->setFormat(QStringLiteral("Reading the results journal… %p%"));
    reading_->setAccessibleName(QStringLiteral("Reading the results journal"));
    reading_->hide();
    Layout->insertWidget(Layout->indexOf(ResultsTable), reading_);
    readingTimer_ = new QTimer(this);
    // Polled every 100 ms; refresh starts the timer and showReading stops it once loading ends.
    readingTimer_->setInterval(100);
    connect(readingTimer_, &QTimer::timeout, this, [this] { showReading(); });
    connect(&Results(), &ResultsStore::Loaded, this, [this] {
        // A hidden window is not refreshed here; ShowOver refreshes it when it is next opened.
        if (isVisible())
            platform::CallHandler([this] { refresh(); });
    });
    ResultsTable->horizontalHeader()->setSectionsClickable(true);
    // Each row is as tall as the font plus 6 pixels.
    ResultsTable->verticalHeader()->setDefaultSectionSize(ResultsTable->fontMetrics().height() + 6);
    // Watched for Ctrl+C, which the table would otherwise handle itself.
    ResultsTable->installEventFilter(this);
    // The viewport is watched for resizes, so the columns are refitted to its width.
    ResultsTable->viewport()->installEventFilter(this);
    // Each change of selection redraws the summary and re-enables Copy and Delete.
    connect(ResultsTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { refreshSummary(); });
    // Wraps each button's member function in CallHandler, as the menus and keys are.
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
    // Refreshed before showing, so the table is current. Centring subtracts half the form's size
    // from the other window's centre: a centre of (800, 500) and a size of 600×400 put the
    // top-left corner at (500, 300).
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
    // Updated even when not loading, so the bar shows its final value as it hides.
    reading_->setValue(int(Results().ReadFraction() * 1000));
    if (!loading)
        readingTimer_->stop();
}

void ResultsForm::refresh()
{
    const bool loading = Results().Loading();
    // Only started while loading; showReading then stops it once the store is done.
    if (loading)
        readingTimer_->start();
    showReading();
    // Reset before the counts below are read, so the table and the buttons agree.
    model_->Reset();
    QStringList problems;
    // Each non-empty problem of reading or writing gets its own line ending in a period; with
    // neither, the label is hidden.
    for (const QString& problem : {Results().Problem(), Results().WriteProblem()})
        if (!problem.isEmpty())
            problems << problem + QLatin1Char('.');
    ProblemLabel->setText(problems.join(QLatin1Char('\n')));
    // Its accessible name is fixed: a screen reader reads the problem itself here.
    ProblemLabel->setAccessibleDescription(ProblemLabel->text());
    ProblemLabel->setVisible(!problems.isEmpty());
    // The rows being read may be among those deleted or exported.
    UndoButton->setEnabled(!loading && Results().CanUndo());
    // Clear and Export stay off with no rows, as well as while loading.
    ClearButton->setEnabled(!loading && Results().Count() > 0);
    ExportButton->setEnabled(!loading && Results().Count() > 0);
    ResultsTable->resizeColumnsToContents();
    // Columns are first sized to their contents, then narrowed to fit the table.
    fitColumns();
    // Newest rows are last in the store's order, so they are in view on opening.
    ResultsTable->scrollToBottom();
    refreshSummary();
}

std::vector<std::size_t> ResultsForm::SelectedRows() const
{
    // By the selection's ranges: a list of every selected index would take
    // far more than the rows themselves.
    std::vector<int> shown;
    // Ranges can overlap, for example rows 2–4 and 3–5, so sorting and removing duplicates below
    // leaves 2, 3, 4, 5, each once and in the shown order.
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

// A summary lists at most this many groups; the rest are counted.
constexpr std::size_t kShownGroups = 40;

QString groupName(const logic::ResultGroupKey& key, bool folderToo)
{
    // With a file, a folder and a calibration this reads, for example, "Two points on pics/a.bmp
    // under red", where folderToo adds "pics/".
    QString name = key.method == logic::ResultMethod::Points ? QStringLiteral("Two points") : QStringLiteral("Pattern");
    if (!key.file.empty()) {
        const QString file = ResultsModel::Shown(key.file);
        name += QStringLiteral(" on ") +
                (folderToo ? ResultsModel::Shown(key.folder) + QLatin1Char('/') + file : file);
    }
    if (!key.calibration.empty())
        name += QStringLiteral(" under ") + QString::fromStdString(key.calibration);
    return name;
}

// A line for each group; pictures of one file name in two folders are
// named with their folder.
QStringList groupLines(const logic::ResultGroups& groups)
{
    // Counts the groups that share a method, a calibration and a file name. The '\0' between
    // calibration and file keeps "ab"+"c" apart from "a"+"bc".
    std::map<std::pair<logic::ResultMethod, std::string>, int> named;
    for (const auto& [key, group] : groups.Groups())
        ++named[{key.method, key.calibration + '\0' + key.file}];
    QStringList lines;
    std::size_t shown = 0;
    for (const auto& [key, group] : groups.Groups()) {
        // With 45 groups, 40 are listed and the 41st adds "… and 5 more groups". Groups skipped
        // below for having no spacing still count toward the 40.
        if (shown++ == kShownGroups) {
            lines << QStringLiteral("… and %1 more groups: select fewer rows to see them")
                         .arg(groups.Groups().size() - kShownGroups);
            break;
        }
        // The folder is named only when the same file name comes up in more than one group of that
        // method and calibration.
        const bool folderToo = named[{key.method, key.calibration + '\0' + key.file}] > 1;
        // Merged pictures get no statistics, just their name and row count.
        if (groups.PicturesMerged()) {
            lines << QStringLiteral("%1, %2 of many pictures: select the rows of one picture to see their summary")
                         .arg(groupName(key, false), rowsText(group.rows));
            continue;
        }
        const logic::ValueSummary spacing = group.spacing.Summary();
        // A group with no spacing values gives no line.
        if (spacing.count == 0)
            continue;
        lines << QStringLiteral("%1, %2: spacing %3")
                     .arg(groupName(key, folderToo), rowsText(spacing.count), summaryText(spacing));
        // A pattern's spacing is under its calibration already.
        const logic::ValueSummary calibrated = group.calibrated.Summary();
        // Only a two-point group has a separate calibrated spacing to list.
        if (key.method == logic::ResultMethod::Points && calibrated.count > 0)
            lines << QStringLiteral("    under the calibration, %1: %2")
                         .arg(rowsText(calibrated.count), summaryText(calibrated));
    }
    return lines;
}

} // namespace

// The rows summarised by method, picture and calibration, never averaged
// across them: each sample and set-up has its own line.
QStringList ResultsForm::SummaryLines(const std::vector<std::size_t>& rows, bool selected)
{
    // With nothing selected, the whole store is summarised instead.
    const std::size_t count = selected ? rows.size() : Results().Count();
    if (count == 0)
        return {QStringLiteral("No rows")};
    QStringList lines{selected ? QStringLiteral("%1 selected:").arg(rowsText(count))
                               : QStringLiteral("All %1 (none selected):").arg(rowsText(count))};
    // When every row is covered, the store's own groups are used rather than rebuilt row by row.
    if (!selected || rows.size() == Results().Count())
        return lines + groupLines(Results().Groups());
    logic::ResultGroups groups;
    // Otherwise the groups are built from just the chosen rows.
    for (const std::size_t i : rows)
        groups.Add(Results().Row(i));
    return lines + groupLines(groups);
}

void ResultsForm::refreshSummary()
{
    const std::vector<std::size_t> rows = SelectedRows();
    const bool selected = !rows.empty();
    SummaryText->setPlainText(SummaryLines(rows, selected).join(QLatin1Char('\n')));
    CopyButton->setEnabled(selected);
    // Delete also stays off while the journal is read, as DeleteButtonClick refuses then.
    DeleteButton->setEnabled(selected && !Results().Loading());
}

void ResultsForm::CopyButtonClick()
{
    const std::vector<std::size_t> rows = SelectedRows();
    if (rows.empty())
        return;
    // Tab-separated with newline line ends, in the shown order SelectedRows gives, header first.
    std::string text = logic::ExportHeader('\t') + "\n";
    for (const std::size_t row : rows)
        text += logic::ExportLine(Results().Row(row), '\t', shownText) + "\n";
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

QByteArray ResultsForm::CsvOf(const ResultsStore& rows)
{
    // CSV with CR LF line ends, following the store's order rather than the table's sort.
    std::string text = logic::ExportHeader(',') + "\r\n";
    for (std::size_t i = 0; i < rows.Count(); ++i)
        text += logic::ExportLine(rows.Row(i), ',', shownText) + "\r\n";
    return QByteArray::fromStdString(text);
}

QByteArray ResultsForm::ShownCsv() const
{
    std::string text = logic::ExportHeader(',') + "\r\n";
    // Follows the table's current sort, with each shown row mapped back to its store row.
    for (int row = 0; row < model_->rowCount(); ++row)
        text += logic::ExportLine(Results().Row(model_->StoreRow(row)), ',', shownText) + "\r\n";
    return QByteArray::fromStdString(text);
}

// Where the newest row's picture is, while that folder is there.
QString ResultsForm::ExportFolder()
{
    if (Results().Count() > 0) {
        // The newest row is the last one in the store. Its folder is stored as native bytes and
        // decoded as a file name.
        const QString folder = QFile::decodeName(QByteArray::fromStdString(Results().Row(Results().Count() - 1).folder));
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    // Used when there are no rows, or when the folder is empty or is no longer a directory.
    return QDir::homePath();
}

void ResultsForm::ExportButtonClick()
{
    QFileDialog dialog(this, QStringLiteral("Export the results"), ExportFolder(), QStringLiteral("CSV files (*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A name typed without a suffix, such as "out", is saved as "out.csv".
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(QStringLiteral("results.csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Written whole or not at all: a failure leaves the file as it was.
    const QString path = dialog.selectedFiles().constFirst();
    // Hidden before writing, so the message shows again only after WriteFileAtomically has
    // returned.
    exported_->hide();
    platform::WriteFileAtomically(path, ShownCsv());
    // The count is the model's row count, the same rows ShownCsv wrote.
    exported_->setText(QStringLiteral("Exported %1 to %2").arg(rowsText(std::size_t(model_->rowCount())),
                                                              QDir::toNativeSeparators(path)));
    exported_->setAccessibleDescription(exported_->text());
    exported_->show();
}

// Each column as the user last chose it, or as at first.
void ResultsForm::showChosenColumns()
{
    const QStringList shown = results_table_settings::ShownColumns().value_or(QStringList());
    const QStringList hidden = results_table_settings::HiddenColumns().value_or(QStringList());
    for (int column = 0; column < model_->columnCount(); ++column) {
        const QString name = model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        // A name in the shown list wins, even if it is also in the hidden list. A name in neither
        // list, such as a column with no saved choice yet, takes the model's first default.
        const bool show = shown.contains(name) || (!hidden.contains(name) && ResultsModel::ShownAtFirst(column));
        ResultsTable->setColumnHidden(column, !show);
    }
}

void ResultsForm::chooseColumns(QPoint at)
{
    QMenu menu(this);
    menu.setAccessibleName(QStringLiteral("Columns"));
    QHeaderView* header = ResultsTable->horizontalHeader();
    // Items follow the on-screen order; each carries the column's logical index as its data.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        QAction* action = menu.addAction(model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
        action->setCheckable(true);
        action->setChecked(!ResultsTable->isColumnHidden(column));
        action->setData(column);
    }
    QAction* chosen = menu.exec(at);
    if (chosen == nullptr)
        return;
    const int column = chosen->data().toInt();
    // Picking an item toggles that column.
    const bool hide = !ResultsTable->isColumnHidden(column);
    // One column stays, or there would be no header to choose from.
    if (hide && header->hiddenSectionCount() + 1 >= header->count())
        return;
    ResultsTable->setColumnHidden(column, hide);
    if (!hide)
        ResultsTable->resizeColumnToContents(column);
    QStringList shown, hidden;
    for (int c = 0; c < model_->columnCount(); ++c)
        (ResultsTable->isColumnHidden(c) ? hidden : shown) << model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    results_table_settings::SetColumns(shown, hidden);
    fitColumns();
}

// The shown columns narrowed, widest first, until they fit the table's
// width: names and texts are then cut, as the file list cuts them.
void ResultsForm::fitColumns()
{
    QHeaderView* header = ResultsTable->horizontalHeader();
    // When the vertical scroll bar is not showing, its width is reserved anyway, so columns still
    // fit once it appears.
    const int room = ResultsTable->viewport()->width() -
                     (ResultsTable->verticalScrollBar()->isVisible() ? 0 : ResultsTable->verticalScrollBar()->sizeHint().width());
    // No column is narrowed below the width of ten zeros in the table's font.
    const int narrowest = ResultsTable->fontMetrics().horizontalAdvance(QStringLiteral("0000000000"));
    // At most one round per column. Each round takes the overflow from the widest shown column:
    // with room for 800, a length of 950 and a widest column of 400, that column becomes 250 and
    // the loop ends. A widest column of 100 would stop at the floor instead, and the next round
    // takes the next widest.
    for (int round = 0; round < header->count() && header->length() > room; ++round) {
        int widest = -1;
        for (int c = 0; c < header->count(); ++c)
            if (!header->isSectionHidden(c) && (widest < 0 || header->sectionSize(c) > header->sectionSize(widest)))
                widest = c;
        // Stops once no shown column is wider than the floor, or none is shown.
        if (widest < 0 || header->sectionSize(widest) <= narrowest)
            break;
        header->resizeSection(widest, std::max(narrowest, header->sectionSize(widest) - (header->length() - room)));
    }
}

void ResultsForm::DeleteButtonClick()
{
    const std::vector<std::size_t> rows = SelectedRows();
    // Checked here too, since the Delete key calls this directly, whatever the button's state.
    if (rows.empty() || Results().Loading())
        return;
    Results().Delete(rows);
    refresh();
}

void ResultsForm::UndoButtonClick()
{
    // Same guard for Ctrl+Z, which reaches this without the button.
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
    // No is the default, so Enter alone deletes nothing.
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes)
        return;
    std::vector<std::size_t> rows(count);
    // Indexes 0 to count − 1: a count of 3 gives {0, 1, 2}.
    std::iota(rows.begin(), rows.end(), std::size_t(0));
    Results().Delete(std::move(rows));
    refresh();
}

void ResultsForm::keyPressEvent(QKeyEvent* event)
{
    // Esc and Delete act only with no modifiers; other combinations go to TForm.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    // Copy and Undo follow the platform's standard key sequences.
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
        // Returning true consumes the key, so the table does not copy just its current cell.
        return true;
    }
    // The columns fit the table's width as it is laid out and resized.
    if (watched == ResultsTable->viewport() && event->type() == QEvent::Resize) {
        ResultsTable->resizeColumnsToContents();
        fitColumns();
    }
    // Resize events are refitted above but still passed on.
    return TForm::eventFilter(watched, event);
}

void AddResultsKey(QWidget* window)
{
    AddControlKey(window, Qt::Key_T, [](QWidget* over) {
        // Nothing opens when ResultsWindow() returns null.
        if (ResultsForm* results = ResultsWindow())
            results->ShowOver(over);
    });
}
