// The working-time calendar of the rules as the settings hold it, and the
// texts it is stored and shown as.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct tyWorkingTime {
    bool Enabled = false;
    std::vector<int> Days = {1, 2, 3, 4, 5}; // ISO weekday numbers, Monday 1 .. Sunday 7
    int StartMinute = 8 * 60;                // working hours: [Start, End) of each working day
    int EndMinute = 18 * 60;
    std::vector<std::int64_t> Holidays; // day numbers (days since 1899-12-30), sorted, unique
    // The unattended run sends no report outside these hours, and "Send Mail"
    // asks first; independent of Enabled, which concerns the rules only.
    bool SendOnlyInWorkingTime = false;
    bool operator==(const tyWorkingTime&) const = default;
};

// The stored forms: "1,2,3,4,5", "08:00", "2026-12-25,2027-01-01". A text that
// does not read gives false and leaves the value as it was.
bool ParseWorkingDays(const std::string& pText, std::vector<int>& pDays);
bool ParseTimeOfDay(const std::string& pText, int& pMinute);
bool ParseHolidays(const std::string& pText, std::vector<std::int64_t>& pHolidays);
std::string WorkingDaysText(const std::vector<int>& pDays);
std::string TimeOfDayText(int pMinute);
std::string HolidaysText(const std::vector<std::int64_t>& pHolidays);
