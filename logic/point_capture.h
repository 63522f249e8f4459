#pragma once
// The two-press cycle: presses on the picture alternate between the first
// and the second point; after every second press the measurement window is
// shown. The point fields of the measurement window are the only store of
// the points; this unit only decides which fields a press fills.

#include <cstdint>
#include <functional>
#include <string_view>

namespace logic {

enum class PointField { Edit1, Edit5, Edit2, Edit6 };

// 0: the next press gives the first point; 1: it gives the second point.
// Changed by presses alone, for the whole process.
extern int CapturedPoints;

using SetPointField = std::function<void(PointField field, std::string_view text)>;
// Shows the measurement window modally; returns once the user has closed it.
using ShowMeasurementWindow = std::function<void()>;

// Records a press at picture coordinates (x, y).
void RecordPoint(std::int32_t x, std::int32_t y, const SetPointField& setField,
                 const ShowMeasurementWindow& showMeasurementWindow);

} // namespace logic
