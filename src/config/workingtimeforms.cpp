/*
 * Turns the calendar's stored texts into weekday numbers, minutes of the day and day numbers, and
 * back again. Each parser builds its result in a local and assigns the output parameter as its
 * last step, so a text refused halfway changes nothing. The writers join the values in the order
 * given, without sorting or checking them.
 */
#include "workingtimeforms.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <algorithm>

namespace {

// Day 0 of the day numbers.
const QDate cOrigin(1899, 12, 30);

} // namespace

// An empty text is a valid calendar without working days, but an empty part among several, as in
// "1,,2", is refused. Duplicates are dropped and the result is sorted: "3,1,3" gives {1, 3}.
bool ParseWorkingDays(const std::string& pText, std::vector<int>& pDays)
{
    std::vector<int> lDays;
    const QStringList lParts = QString::fromStdString(pText).split(QLatin1Char(','));
    for (const QString& lPart : lParts) {
        const QString lTrimmed = lPart.trimmed();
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

bool ParseTimeOfDay(const std::string& pText, int& pMinute)
{
    const QTime lTime = QTime::fromString(QString::fromStdString(pText).trimmed(), u"hh:mm");
    if (!lTime.isValid())
        return false;
    // Minutes since midnight: "08:30" gives 8 * 60 + 30 = 510.
    pMinute = lTime.hour() * 60 + lTime.minute();
    return true;
}

bool ParseHolidays(const std::string& pText, std::vector<std::int64_t>& pHolidays)
{
    std::vector<std::int64_t> lDays;
    for (const QString& lPart : QString::fromStdString(pText).split(QLatin1Char(','))) {
        const QString lTrimmed = lPart.trimmed();
        // Unlike in ParseWorkingDays, empty parts are skipped, so a trailing comma does no harm
        // and an empty text gives no holidays.
        if (lTrimmed.isEmpty())
            continue;
        const QDate lDate = QDate::fromString(lTrimmed, u"yyyy-MM-dd");
        if (!lDate.isValid())
            return false;
        lDays.push_back(cOrigin.daysTo(lDate));
    }
    std::sort(lDays.begin(), lDays.end());
    // std::unique removes adjacent equals, so the sort must come first.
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
