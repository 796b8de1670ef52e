/*
 * Checks how RestTimestamp2DateTime turns the text of a timestamp into a TDateTime. A case pairs a
 * text with the seven fields expected from it; the parameterized test encodes those fields and
 * compares them with the converted text, first as a QDateTime and then as a plain day number. A
 * last test pins the day number that an empty text gives.
 */
#include <gtest/gtest.h>

#include "common/datetime.h"
#include "followup/timestamps.h"

namespace {

struct tyTimestampCase {
    const char* Text;
    int Year, Month, Day, Hour, Minute, Second, Ms;
};

class RestTimestamp2DateTimeTest : public testing::TestWithParam<tyTimestampCase> {};

TEST_P(RestTimestamp2DateTimeTest, ReadsFieldsByPosition)
{
    const auto& lCase = GetParam();
    const TDateTime lExpected = EncodeDateTime(lCase.Year, lCase.Month, lCase.Day, lCase.Hour,
                                               lCase.Minute, lCase.Second, lCase.Ms);
    const TDateTime lActual = RestTimestamp2DateTime(lCase.Text);
    EXPECT_EQ(QDateTimeFromDateTime(lActual), QDateTimeFromDateTime(lExpected)) << lCase.Text;
    // A TDateTime counts days, so 0.5 / cMsPerDay is half a millisecond: rounding noise of the
    // double passes, a result that is one millisecond off does not.
    EXPECT_NEAR(lActual, lExpected, 0.5 / cMsPerDay) << lCase.Text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestTimestamp2DateTimeTest,
    testing::Values(
        // the offset and the extra fraction digits are ignored: local wall-clock time
        tyTimestampCase{"2024-03-05T14:07:09.123456+01:00", 2024, 3, 5, 14, 7, 9, 123},
        tyTimestampCase{"2024-03-05T14:07:09.123Z", 2024, 3, 5, 14, 7, 9, 123},
        tyTimestampCase{"2024-03-05T23:59:59.999-11:00", 2024, 3, 5, 23, 59, 59, 999},
        tyTimestampCase{"2024-03-05", 2024, 3, 5, 0, 0, 0, 0},
        tyTimestampCase{"2024-03-05T14:07", 2024, 3, 5, 14, 7, 0, 0},
        // separators are not looked at
        tyTimestampCase{"2024/03/05 14h07m09s123", 2024, 3, 5, 14, 7, 9, 123},
        // missing or non-numeric fields take their defaults
        tyTimestampCase{"", 1899, 1, 1, 0, 0, 0, 0},
        tyTimestampCase{"garbage", 1899, 1, 1, 0, 0, 0, 0},
        tyTimestampCase{"2024-xx-05Tab:07:09", 2024, 1, 5, 0, 7, 9, 0},
        tyTimestampCase{"2024", 2024, 1, 1, 0, 0, 0, 0},
        // out-of-range fields fall back to their defaults, one by one
        tyTimestampCase{"2024-13-05T24:60:61.000", 2024, 1, 5, 0, 0, 0, 0},
        tyTimestampCase{"2024-04-31T10:00:00", 2024, 4, 1, 10, 0, 0, 0},
        tyTimestampCase{"2023-02-29T10:00:00", 2023, 2, 1, 10, 0, 0, 0},
        tyTimestampCase{"2024-02-29T10:00:00", 2024, 2, 29, 10, 0, 0, 0},
        tyTimestampCase{"0000-00-00T00:00:00", 1899, 1, 1, 0, 0, 0, 0},
        tyTimestampCase{"-001-03-05", 1899, 3, 5, 0, 0, 0, 0},
        tyTimestampCase{"2024--1-05", 2024, 1, 5, 0, 0, 0, 0}));

// An empty text takes the defaults 1899, 1 and 1. Day 0 is 30 December 1899, the 364th day of that
// year, so 1 January lies 363 days before it.
TEST(RestTimestamp2DateTime, EmptyTextIsDayMinus363)
{
    EXPECT_DOUBLE_EQ(RestTimestamp2DateTime(""), -363.0);
}

} // namespace
