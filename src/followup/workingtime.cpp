/*
 * Measures how much working time lies between two moments and turns the calendar behind it into
 * settings text and back. Moments become whole milliseconds since day 0, and a running total of
 * working time up to each one is subtracted, so no walk over the days between is needed. The
 * calendar object prepares weekday flags and a sorted holiday list once, and its queries rely on
 * both. On the settings side each parser leaves its output alone when it fails, which lets the
 * reader keep its defaults.
 */
#include "workingtime.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "common/datetime.h"
#include "config/inifile.h"

namespace {

constexpr std::int64_t cDayMs = 86400000;
constexpr const char* cSection = "WorkingTime";
const QDate cOrigin(1899, 12, 30);

// Plain division rounds toward zero, which would put moments before day 0 into the wrong day: -1 /
// 7 gives 0, while the floor needed here is -1.
std::int64_t FloorDiv(std::int64_t pValue, std::int64_t pBy)
{
    const std::int64_t lQuotient = pValue / pBy;
    return (pValue % pBy != 0 && (pValue < 0) != (pBy < 0)) ? lQuotient - 1 : lQuotient;
}

// ISO weekday of a day number: day 0, 1899-12-30, was a Saturday.
int IsoWeekday(std::int64_t pDay)
{
    // Day 0 gives 5, and 5 + 1 is 6, ISO Saturday. The floored remainder keeps days before 0
    // within 1 to 7 as well: day -1 gives 4 + 1 = 5, Friday.
    const std::int64_t lShifted = pDay + 5;
    return static_cast<int>(lShifted - FloorDiv(lShifted, 7) * 7) + 1;
}

} // namespace

std::int64_t WholeMs(TDateTime pValue)
{
    // Rounds to the nearest millisecond, since a fraction of a day held in binary can fall just
    // below the one it stands for.
    return std::llround(pValue * cMsPerDay);
}

// An end at or before the start gives a day length of 0, so nothing counts as working time.
TWorkingCalendar::TWorkingCalendar(const tyWorkingTime& pCalendar)
    : FStartMs(static_cast<std::int64_t>(pCalendar.StartMinute) * 60000)
    , FDayMs(std::max(0, pCalendar.EndMinute - pCalendar.StartMinute) * std::int64_t{60000})
{
    for (const int lDay : pCalendar.Days)
        if (lDay >= 1 && lDay <= 7)
            FWeekday[lDay - 1] = true;
    // Counted from the flags, not from the Days list, so a weekday listed twice counts once.
    for (const bool lWorking : FWeekday)
        FPerWeek += lWorking ? 1 : 0;
    // Only holidays on working weekdays take working time away.
    for (const std::int64_t lDay : pCalendar.Holidays)
        if (FWeekday[IsoWeekday(lDay) - 1])
            FHolidays.push_back(lDay);
    // The binary searches need sorted days, and a holiday left in twice would be subtracted twice.
    std::sort(FHolidays.begin(), FHolidays.end());
    FHolidays.erase(std::unique(FHolidays.begin(), FHolidays.end()), FHolidays.end());
}

// Negative when pTo is before pFrom. With Monday to Friday, 09:00 to 17:00 and no holidays, Friday
// 16:00 to Monday 10:00 gives 2 hours: the totals are 7 hours into one working day and 1 hour into
// the next.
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
    // A moment before opening adds 0 and one after closing adds the full day length; a day off
    // adds nothing of its own.
    if (IsWorkingDay(lDay))
        lTotal += std::clamp<std::int64_t>(lInDay - FStartMs, 0, FDayMs);
    return lTotal;
}

bool TWorkingCalendar::IsWorkingDay(std::int64_t pDay) const
{
    return FWeekday[IsoWeekday(pDay) - 1] &&
           !std::binary_search(FHolidays.begin(), FHolidays.end(), pDay);
}

// Working days among the days [0, pDay), negative for a pDay before day 0.
std::int64_t TWorkingCalendar::WorkingDaysBefore(std::int64_t pDay) const
{
    // Any seven consecutive days hold FPerWeek working weekdays, so only the rest is walked. For
    // day 10 with Monday to Friday: one week gives 5, then days 7 to 9 (Saturday, Sunday, Monday)
    // add 1, making 6.
    const std::int64_t lWeeks = FloorDiv(pDay, 7);
    std::int64_t lCount = lWeeks * FPerWeek;
    for (std::int64_t d = lWeeks * 7; d < pDay; ++d)
        lCount += FWeekday[IsoWeekday(d) - 1] ? 1 : 0;
    // The difference is signed like the count: for a pDay before 0 it is negative or zero, so
    // holidays in between bring the negative count back toward 0.
    const auto lBefore = std::lower_bound(FHolidays.begin(), FHolidays.end(), pDay);
    const auto lFromZero = std::lower_bound(FHolidays.begin(), FHolidays.end(), std::int64_t{0});
    return lCount - (lBefore - lFromZero);
}

bool ParseWorkingDays(const std::string& pText, std::vector<int>& pDays)
{
    std::vector<int> lDays;
    const QStringList lParts = QString::fromStdString(pText).split(QLatin1Char(','));
    for (const QString& lPart : lParts) {
        const QString lTrimmed = lPart.trimmed();
        // Only a wholly blank text means no working days; a blank between commas, as in "1,,2",
        // fails the number check below.
        if (lTrimmed.isEmpty() && lParts.size() == 1)
            break; // no working day at all
        bool lOk = false;
        const int lDay = lTrimmed.toInt(&lOk);
        if (!lOk || lDay < 1 || lDay > 7)
            return false;
        if (std::find(lDays.begin(), lDays.end(), lDay) == lDays.end())
            lDays.push_back(lDay);
    }
    std::sort(lDays.begin(), lDays.end());
    pDays = lDays;
    return true;
}

// Gives minutes since midnight: "08:30" becomes 510. "24:00" is not a valid time and is refused.
bool ParseTimeOfDay(const std::string& pText, int& pMinute)
{
    const QTime lTime = QTime::fromString(QString::fromStdString(pText).trimmed(), u"hh:mm");
    if (!lTime.isValid())
        return false;
    pMinute = lTime.hour() * 60 + lTime.minute();
    return true;
}

// Blank parts are skipped, so an empty text gives an empty list, but a single bad date rejects the
// whole text.
bool ParseHolidays(const std::string& pText, std::vector<std::int64_t>& pHolidays)
{
    std::vector<std::int64_t> lDays;
    for (const QString& lPart : QString::fromStdString(pText).split(QLatin1Char(','))) {
        const QString lTrimmed = lPart.trimmed();
        if (lTrimmed.isEmpty())
            continue;
        const QDate lDate = QDate::fromString(lTrimmed, u"yyyy-MM-dd");
        if (!lDate.isValid())
            return false;
        // Same day numbering as in IsoWeekday, so 1900-01-01 is stored as 2.
        lDays.push_back(cOrigin.daysTo(lDate));
    }
    std::sort(lDays.begin(), lDays.end());
    lDays.erase(std::unique(lDays.begin(), lDays.end()), lDays.end());
    pHolidays = lDays;
    return true;
}

std::string WorkingDaysText(const std::vector<int>& pDays)
{
    std::string lText;
    for (const int lDay : pDays)
        lText += (lText.empty() ? "" : ",") + std::to_string(lDay);
    return lText;
}

// pMinute must lie within 0 to 1439; beyond that QTime is invalid and the text is empty, which
// ParseTimeOfDay refuses.
std::string TimeOfDayText(int pMinute)
{
    return QTime(pMinute / 60, pMinute % 60).toString(u"hh:mm").toStdString();
}

std::string HolidaysText(const std::vector<std::int64_t>& pHolidays)
{
    std::string lText;
    for (const std::int64_t lDay : pHolidays)
        lText += (lText.empty() ? "" : ",") +
                 cOrigin.addDays(lDay).toString(u"yyyy-MM-dd").toStdString();
    return lText;
}

tyWorkingTime ReadConfigWorkingTime(const std::string& pFichINI)
{
    const TIniFile lIni(pFichINI);
    tyWorkingTime lCalendar;
    lCalendar.Enabled = lIni.ReadInteger(cSection, "Enabled", 0) == 1;
    // The result can be ignored: after a failed parse Days still holds its default.
    ParseWorkingDays(lIni.ReadString(cSection, "Days", WorkingDaysText(lCalendar.Days)),
                     lCalendar.Days);
    int lStart = lCalendar.StartMinute;
    int lEnd = lCalendar.EndMinute;
    // Start and end are taken as a pair or not at all, hence the local copies: 18:00 with 17:00
    // leaves both defaults in place.
    if (ParseTimeOfDay(lIni.ReadString(cSection, "Start", TimeOfDayText(lStart)), lStart) &&
        ParseTimeOfDay(lIni.ReadString(cSection, "End", TimeOfDayText(lEnd)), lEnd) &&
        lEnd > lStart) {
        lCalendar.StartMinute = lStart;
        lCalendar.EndMinute = lEnd;
    }
    ParseHolidays(lIni.ReadString(cSection, "Holidays", ""), lCalendar.Holidays);
    return lCalendar;
}

// Writes the formats that ReadConfigWorkingTime parses, under the same keys, so a change to either
// must be made in both.
void SaveConfigWorkingTime(const std::string& pFichINI, const tyWorkingTime& pCalendar)
{
    TIniFile lIni(pFichINI);
    TIniFile::TBatch lBatch(lIni);
    lIni.WriteInteger(cSection, "Enabled", pCalendar.Enabled ? 1 : 0);
    lIni.WriteString(cSection, "Days", WorkingDaysText(pCalendar.Days));
    lIni.WriteString(cSection, "Start", TimeOfDayText(pCalendar.StartMinute));
    lIni.WriteString(cSection, "End", TimeOfDayText(pCalendar.EndMinute));
    lIni.WriteString(cSection, "Holidays", HolidaysText(pCalendar.Holidays));
    lBatch.Commit();
}
