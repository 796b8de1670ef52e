#include "datetime.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace {

const QDate cEpoch(1899, 12, 30);

class TSystemClock final : public TClock {
public:
    // The local time of the current millisecond. Turning it into local time
    // checks the time-zone file each time, and the report asks for every
    // row: within one millisecond the last answer of this thread serves.
    TDateTime Now() const override
    {
        thread_local qint64 tlMs = std::numeric_limits<qint64>::min();
        thread_local TDateTime tlNow = 0;
        const qint64 lMs = QDateTime::currentMSecsSinceEpoch();
        if (lMs != tlMs) {
            tlNow = DateTimeFromQDateTime(QDateTime::fromMSecsSinceEpoch(lMs));
            tlMs = lMs;
        }
        return tlNow;
    }
};

const TSystemClock gSystemClock;
std::atomic<const TClock*> gClock{&gSystemClock};

} // namespace

TDateTime DateTimeFromQDateTime(const QDateTime& pValue)
{
    const double lDays = static_cast<double>(cEpoch.daysTo(pValue.date()));
    const double lMs = pValue.time().msecsSinceStartOfDay();
    return lDays + lMs / cMsPerDay;
}

void DecodeDateTime(TDateTime pValue, QDate& pDate, QTime& pTime)
{
    if (!std::isfinite(pValue))
        pValue = 0;
    // Whole milliseconds first, so that 0.9999999 of a day does not become 24:00.
    const double lTotalMs = std::round(pValue * cMsPerDay);
    double lDays = std::floor(lTotalMs / cMsPerDay);
    const double lMs = lTotalMs - lDays * cMsPerDay;
    constexpr double cMaxDays = 3.0e6; // year 10000 and beyond are not real dates here
    if (lDays > cMaxDays)
        lDays = cMaxDays;
    if (lDays < -cMaxDays)
        lDays = -cMaxDays;
    pDate = cEpoch.addDays(static_cast<qint64>(lDays));
    pTime = QTime::fromMSecsSinceStartOfDay(static_cast<int>(lMs));
}

QDateTime QDateTimeFromDateTime(TDateTime pValue)
{
    QDate lDate;
    QTime lTime;
    DecodeDateTime(pValue, lDate, lTime);
    return QDateTime(lDate, lTime);
}

TDateTime EncodeDateTime(int pYear, int pMonth, int pDay, int pHour, int pMinute, int pSecond,
                         int pMs)
{
    const QDate lDate(pYear, pMonth, pDay);
    const double lDays = static_cast<double>(cEpoch.daysTo(lDate));
    const double lMs = ((pHour * 60.0 + pMinute) * 60.0 + pSecond) * 1000.0 + pMs;
    return lDays + lMs / cMsPerDay;
}

TDateTime Now()
{
    return gClock.load()->Now();
}

void SetClock(const TClock* pClock)
{
    gClock.store(pClock ? pClock : &gSystemClock);
}
