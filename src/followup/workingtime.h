// The optional working-time calendar of the first two rules: with it on,
// rule 1 counts only working minutes between the creation and the extraction,
// and rule 2 only working days between the last update and the report time.
// Moments are local wall-clock date-times, like every other of the rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/workingtimeforms.h"
#include "records/restrecords.h"

// A date-time in whole milliseconds since the origin: day fractions do not hold
// 14 days + 1 ms exactly, whole milliseconds do.
std::int64_t WholeMs(TDateTime pValue);

// A calendar prepared for many look-ups.
class TWorkingCalendar {
public:
    explicit TWorkingCalendar(const tyWorkingTime& pCalendar);
    // Length of one working day in milliseconds (0 when End is not after Start).
    std::int64_t DayMs() const { return FDayMs; }
    // Working milliseconds from pFrom to pTo: negative when pTo is earlier.
    std::int64_t MsBetween(TDateTime pFrom, TDateTime pTo) const;
    // pMoment falls on a working day (not a holiday), from Start included to
    // End excluded.
    bool IsWorkingMoment(TDateTime pMoment) const;

private:
    std::int64_t WorkingMsTo(std::int64_t pMs) const;
    bool IsWorkingDay(std::int64_t pDay) const;
    std::int64_t WorkingDaysBefore(std::int64_t pDay) const;

    bool FWeekday[7] = {};
    int FPerWeek = 0;
    std::int64_t FStartMs = 0;
    std::int64_t FDayMs = 0;
    std::vector<std::int64_t> FHolidays; // on working weekdays only
};
