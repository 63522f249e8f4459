/*
 * These tests drive RecordPoint through a fixture that keeps each field write it asks for and,
 * whenever its show callback fires, the CapturedPoints value and the fields at that moment.
 * Presses alternate: the first fills Edit1 and Edit5, and the second fills Edit2 and Edit6 and
 * then shows the window.
 */
#include "logic/point_capture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using logic::PointField;

// Records what the sequence does to the point fields and the window.
class PointCaptureTest : public testing::Test {
protected:
    // CapturedPoints is global state shared by every test, so each test resets it to start from
    // the first point.
    void SetUp() override { logic::CapturedPoints = 0; }

    void press(int x, int y)
    {
        logic::RecordPoint(
            x, y,
            [this](PointField field, std::string_view text) {
                fields[field] = std::string(text);
                writes.push_back(field);
            },
            [this] {
                // This records the state while the window is open. After it closes, RecordPoint
                // resets CapturedPoints to 0.
                stateWhileShown.push_back(logic::CapturedPoints);
                fieldsWhenShown.push_back(fields);
            });
    }

    std::map<PointField, std::string> fields;
    std::vector<PointField> writes;
    std::vector<int> stateWhileShown;
    std::vector<std::map<PointField, std::string>> fieldsWhenShown;
};

TEST_F(PointCaptureTest, FirstPressFillsTheFirstPointOnly)
{
    press(12, 34);
    // x is written before y.
    EXPECT_EQ(writes, (std::vector{PointField::Edit1, PointField::Edit5}));
    EXPECT_EQ(fields[PointField::Edit1], "12");
    EXPECT_EQ(fields[PointField::Edit5], "34");
    EXPECT_TRUE(stateWhileShown.empty());
    EXPECT_EQ(logic::CapturedPoints, 1);
}

TEST_F(PointCaptureTest, SecondPressFillsTheSecondPointThenShowsTheWindow)
{
    press(12, 34);
    writes.clear();
    press(-5, 600);
    EXPECT_EQ(writes, (std::vector{PointField::Edit2, PointField::Edit6}));
    ASSERT_EQ(fieldsWhenShown.size(), 1u);
    EXPECT_EQ(fieldsWhenShown[0][PointField::Edit2], "-5");
    EXPECT_EQ(fieldsWhenShown[0][PointField::Edit6], "600");
    // The state returns to 0 only once the window has been closed.
    EXPECT_EQ(stateWhileShown, std::vector{1});
    EXPECT_EQ(logic::CapturedPoints, 0);
}

TEST_F(PointCaptureTest, PressesAlternateAndKeepTheOtherPoint)
{
    press(1, 2);
    press(3, 4);
    press(5, 6);
    // A new first point; the previous second point stays in its fields.
    EXPECT_EQ(fields[PointField::Edit1], "5");
    EXPECT_EQ(fields[PointField::Edit5], "6");
    EXPECT_EQ(fields[PointField::Edit2], "3");
    EXPECT_EQ(fields[PointField::Edit6], "4");
    // The third press shows nothing; only the fourth, another second point, shows the window
    // again.
    EXPECT_EQ(fieldsWhenShown.size(), 1u);
    press(7, 8);
    EXPECT_EQ(fieldsWhenShown.size(), 2u);
    EXPECT_EQ(logic::CapturedPoints, 0);
}

} // namespace
