/*
 * Measures working time as the difference between two running totals, each counted in whole
 * milliseconds from day 0. The constructor reduces the calendar to weekday flags, one daily window
 * and a sorted holiday list, which the look-ups only read. A total is the working days before the
 * moment's day times the window length, plus the part of that day's window already passed.
 */
#include "workingtime.h"

#include <algorithm>
#include <cmath>

#include "common/datetime.h"

namespace {

constexpr std::int64_t cDayMs = 86400000;

// Rounds down where plain division rounds towards zero: -1 ms gives day -1, not 0, so the time
// within a day is never negative.
std::int64_t FloorDiv(std::int64_t pValue, std::int64_t pBy)
{
    const std::int64_t lQuotient = pValue / pBy;
    return (pValue % pBy != 0 && (pValue < 0) != (pBy < 0)) ? lQuotient - 1 : lQuotient;
}

// ISO weekday of a day number: day 0, 1899-12-30, was a Saturday.
int IsoWeekday(std::int64_t pDay)
{
    // Day 0 gives 5, hence 6 (Saturday); day 2 gives 7, hence 1 (Monday).
    const std::int64_t lShifted = pDay + 5;
    return static_cast<int>(lShifted - FloorDiv(lShifted, 7) * 7) + 1;
}

} // namespace

std::int64_t WholeMs(TDateTime pValue)
{
    return std::llround(pValue * cMsPerDay);
}

TWorkingCalendar::TWorkingCalendar(const tyWorkingTime& pCalendar)
    : FStartMs(static_cast<std::int64_t>(pCalendar.StartMinute) * 60000)
    , FDayMs(std::max(0, pCalendar.EndMinute - pCalendar.StartMinute) * std::int64_t{60000})
{
    for (const int lDay : pCalendar.Days)
        if (lDay >= 1 && lDay <= 7)
            FWeekday[lDay - 1] = true;
    for (const bool lWorking : FWeekday)
        FPerWeek += lWorking ? 1 : 0;
    // Only holidays on working weekdays take working time away.
    for (const std::int64_t lDay : pCalendar.Holidays)
        if (FWeekday[IsoWeekday(lDay) - 1])
            FHolidays.push_back(lDay);
    // The binary searches need this order, and a holiday listed twice would be subtracted twice.
    std::sort(FHolidays.begin(), FHolidays.end());
    FHolidays.erase(std::unique(FHolidays.begin(), FHolidays.end()), FHolidays.end());
}

std::int64_t TWorkingCalendar::MsBetween(TDateTime pFrom, TDateTime pTo) const
{
    return WorkingMsTo(WholeMs(pTo)) - WorkingMsTo(WholeMs(pFrom));
}

// Working milliseconds from the origin to pMs: differences of two such values
// are the working time between two moments, whatever the distance.
std::int64_t TWorkingCalendar::WorkingMsTo(std::int64_t pMs) const
{
    const std::int64_t lDay = FloorDiv(pMs, cDayMs);
    const std::int64_t lInDay = pMs - lDay * cDayMs;
    std::int64_t lTotal = WorkingDaysBefore(lDay) * FDayMs;
    // With a window from 08:00 to 17:00, 07:00 adds nothing and 18:00 adds the full nine hours.
    if (IsWorkingDay(lDay))
        lTotal += std::clamp<std::int64_t>(lInDay - FStartMs, 0, FDayMs);
    return lTotal;
}

bool TWorkingCalendar::IsWorkingMoment(TDateTime pMoment) const
{
    const std::int64_t lMs = WholeMs(pMoment);
    const std::int64_t lDay = FloorDiv(lMs, cDayMs);
    const std::int64_t lInDay = lMs - lDay * cDayMs;
    return IsWorkingDay(lDay) && lInDay >= FStartMs && lInDay < FStartMs + FDayMs;
}

bool TWorkingCalendar::IsWorkingDay(std::int64_t pDay) const
{
    return FWeekday[IsoWeekday(pDay) - 1] &&
           !std::binary_search(FHolidays.begin(), FHolidays.end(), pDay);
}

// Working days among the days [0, pDay), negative for a pDay before day 0.
std::int64_t TWorkingCalendar::WorkingDaysBefore(std::int64_t pDay) const
{
    const std::int64_t lWeeks = FloorDiv(pDay, 7);
    std::int64_t lCount = lWeeks * FPerWeek;
    // At most six days remain after the whole weeks. With Monday to Friday, day -1 starts at -5
    // and gains four, giving -1.
    for (std::int64_t d = lWeeks * 7; d < pDay; ++d)
        lCount += FWeekday[IsoWeekday(d) - 1] ? 1 : 0;
    const auto lBefore = std::lower_bound(FHolidays.begin(), FHolidays.end(), pDay);
    const auto lFromZero = std::lower_bound(FHolidays.begin(), FHolidays.end(), std::int64_t{0});
    // Before day 0 the difference is negative, so subtracting it takes those holidays out of the
    // negative count.
    return lCount - (lBefore - lFromZero);
}
