#pragma once
// The lines of a saved picture's caption that tell of the picture's latest
// kept result: its spacing as it was measured (two points, or the whole
// pattern with its uncertainty), when, and the calibration it was under.

#include "logic/result_row.h"

#include <QStringList>

#include <optional>

QStringList ResultCaption(const std::optional<logic::ResultRow>& latest);
