// The optional working-time calendar of the first two rules: with it on,
// rule 1 counts only working minutes between the creation and the extraction,
// and rule 2 only working days between the last update and the report time.
// Moments are local wall-clock date-times, like every other of the rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/restrecords.h"

struct tyWorkingTime {
    bool Enabled = false;
    std::vector<int> Days = {1, 2, 3, 4, 5}; // ISO weekday numbers, Monday 1 .. Sunday 7
    int StartMinute = 8 * 60;                // working hours: [Start, End) of each working day
    int EndMinute = 18 * 60;
    std::vector<std::int64_t> Holidays; // day numbers (days since 1899-12-30), sorted, unique
    bool operator==(const tyWorkingTime&) const = default;
};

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

// The stored forms: "1,2,3,4,5", "08:00", "2026-12-25,2027-01-01". A text that
// does not read gives false and leaves the value as it was.
bool ParseWorkingDays(const std::string& pText, std::vector<int>& pDays);
bool ParseTimeOfDay(const std::string& pText, int& pMinute);
bool ParseHolidays(const std::string& pText, std::vector<std::int64_t>& pHolidays);
std::string WorkingDaysText(const std::vector<int>& pDays);
std::string TimeOfDayText(int pMinute);
std::string HolidaysText(const std::vector<std::int64_t>& pHolidays);

// Section "WorkingTime": Enabled (0 or 1), Days, Start, End, Holidays. A value
// that does not read, or an End not after Start, keeps the default.
tyWorkingTime ReadConfigWorkingTime(const std::string& pFichINI);
void SaveConfigWorkingTime(const std::string& pFichINI, const tyWorkingTime& pCalendar);
