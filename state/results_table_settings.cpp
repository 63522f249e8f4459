/*
 * Keeps the results table's column choices in an INI file among the program's kept files; each
 * read opens the file afresh, and SetColumns writes the shown and hidden lists together.
 */
#include "state/results_table_settings.h"

#include "files/kept_file.h"

#include <QSettings>

namespace results_table_settings {

namespace {

std::optional<QStringList> list(const QString& key)
{
    const QVariant value = QSettings(Path(), QSettings::IniFormat).value(key);
    // A key never written gives no value, so the caller keeps its own default columns.
    if (!value.isValid())
        return std::nullopt;
    return value.toStringList();
}

} // namespace

QString Path()
{
    return platform::KeptFilePath(QStringLiteral("results-table.conf"));
}

std::optional<QStringList> ShownColumns()
{
    return list(QStringLiteral("shown_columns"));
}

std::optional<QStringList> HiddenColumns()
{
    return list(QStringLiteral("hidden_columns"));
}

// QSettings writes the file atomically when it goes.
void SetColumns(const QStringList& shown, const QStringList& hidden)
{
    QSettings settings(Path(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("shown_columns"), shown);
    settings.setValue(QStringLiteral("hidden_columns"), hidden);
}

} // namespace results_table_settings
