/*
 * Checks the conversion between calendar dates and TDateTime, a count of days with the time as a
 * fraction, and the texts made from it with the formats last given to SetRegional. Those formats
 * are shared state, so each test that formats a value sets them first.
 */
#include <gtest/gtest.h>

#include "common/datetime.h"
#include "common/regional.h"

TEST(DateTime, DayCountRoundTripsToTheMillisecond)
{
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 31, 12), 1.5);
    // Before day zero the fraction still counts forward from midnight: 18:00 on the 29th is -1 +
    // 0.75 = -0.25.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 18), -1 + 0.75);
    const QDateTime lValue(QDate(2024, 3, 5), QTime(14, 7, 9, 123));
    EXPECT_EQ(QDateTimeFromDateTime(DateTimeFromQDateTime(lValue)), lValue);
    // Just below midnight stays on the same day.
    const TDateTime lLate = EncodeDateTime(2025, 8, 30, 23, 59, 59, 999);
    // Rounding to whole seconds would give the 31st.
    EXPECT_EQ(QDateTimeFromDateTime(lLate).date(), QDate(2025, 8, 30));
}

TEST(Regional, RegionalStringLeavesOutTheTimeAtMidnight)
{
    SetRegional({QLatin1Char(','), QStringLiteral("dd/MM/yyyy"), QStringLiteral("HH:mm"),
                 QStringLiteral("HH:mm:ss")});
    EXPECT_EQ(DateTimeToRegionalStr(EncodeDateTime(2025, 8, 30)), QStringLiteral("30/08/2025"));
    EXPECT_EQ(DateTimeToRegionalStr(EncodeDateTime(2025, 8, 30, 14, 5, 9)),
              QStringLiteral("30/08/2025 14:05:09"));
    EXPECT_EQ(DateTimeToShortStr(EncodeDateTime(2025, 8, 30, 14, 5, 9)),
              QStringLiteral("30/08/2025 14:05"));
}

TEST(Regional, FormattedTextsMatchQtsOwnFormattingForEveryFormat)
{
    const QString cTimeFormats[] = {QStringLiteral("HH:mm:ss"), QStringLiteral("HH:mm"),
                                    QStringLiteral("h:mm:ss AP"), QStringLiteral("H.mm")};
    for (const QString& lFormat : cTimeFormats) {
        SetRegional({QLatin1Char('.'), QStringLiteral("d MMM yyyy"), lFormat, lFormat});
        // Days stop at 28 so that every month is valid. Step 25 gives 26 February, 01:25:55.
        for (int lStep = 1; lStep < 3000; ++lStep) {
            const TDateTime lValue = EncodeDateTime(2024, 1 + lStep % 12, 1 + lStep % 28,
                                                    lStep % 24, lStep % 60, (lStep * 7) % 60);
            const QDateTime lExpected = QDateTimeFromDateTime(lValue);
            const QString lDate = lExpected.date().toString(QStringLiteral("d MMM yyyy"));
            const QString lTime = lExpected.time().toString(lFormat);
            ASSERT_EQ(DateTimeToShortStr(lValue), lDate + QLatin1Char(' ') + lTime) << lStep;
            // Every 120th step falls on midnight, where the regional text has no time; the short
            // text above keeps it.
            if (lExpected.time().msecsSinceStartOfDay() != 0) {
                ASSERT_EQ(DateTimeToRegionalStr(lValue), lDate + QLatin1Char(' ') + lTime);
            }
        }
    }
}
