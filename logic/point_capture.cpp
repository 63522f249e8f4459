/*
 * Alternates presses between two points: with CapturedPoints at 0 a press fills Edit1 and Edit5
 * with x and y; the next fills Edit2 and Edit6, shows the measurement window, then resets the
 * counter.
 */
#include "logic/point_capture.h"

#include "logic/integer_text.h"

namespace logic {

int CapturedPoints = 0;

void RecordPoint(std::int32_t x, std::int32_t y, const SetPointField& setField,
                 const ShowMeasurementWindow& showMeasurementWindow)
{
    if (CapturedPoints == 0) {
        setField(PointField::Edit1, IntegerText(x));
        setField(PointField::Edit5, IntegerText(y));
        CapturedPoints = 1;
        return;
    }
    setField(PointField::Edit2, IntegerText(x));
    setField(PointField::Edit6, IntegerText(y));
    showMeasurementWindow();
    CapturedPoints = 0;
}

} // namespace logic
