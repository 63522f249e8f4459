#pragma once
// What the results table remembers between runs, in the program's
// configuration folder: the columns the user hid or showed, by their
// headers, so that a later version's new columns take their default.

#include <QString>
#include <QStringList>

#include <optional>

namespace results_table_settings {

QString Path();

// The headers of the columns shown and hidden by choice; nothing at first.
std::optional<QStringList> ShownColumns();
std::optional<QStringList> HiddenColumns();
void SetColumns(const QStringList& shown, const QStringList& hidden);

} // namespace results_table_settings
