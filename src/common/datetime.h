// Date-times as days since 1899-12-30 (the fraction is the time of day),
// local wall-clock time, and the clock that says "now" (injectable for tests).
#pragma once

#include <QDateTime>

#include "common/commontypes.h"

constexpr double cMsPerDay = 86400000.0;

// Local wall-clock QDateTime <-> day count, to the millisecond.
TDateTime DateTimeFromQDateTime(const QDateTime& pValue);
QDateTime QDateTimeFromDateTime(TDateTime pValue);
// The calendar date and the time of day of a day count, to the millisecond,
// without the time-zone work of a QDateTime.
void DecodeDateTime(TDateTime pValue, QDate& pDate, QTime& pTime);
// A calendar date and time of day; no range check beyond QDate's.
TDateTime EncodeDateTime(int pYear, int pMonth, int pDay, int pHour = 0, int pMinute = 0,
                         int pSecond = 0, int pMs = 0);

class TClock {
public:
    virtual ~TClock() = default;
    virtual TDateTime Now() const = 0;
};

// The current local date-time from the installed clock (the system's by default).
TDateTime Now();
// Installs a clock (nullptr: back to the system clock). The caller keeps ownership.
void SetClock(const TClock* pClock);

// A clock that stands still until told otherwise.
class TFixedClock final : public TClock {
public:
    explicit TFixedClock(TDateTime pNow = 0)
        : FNow(pNow)
    {}
    TDateTime Now() const override { return FNow; }
    void Set(TDateTime pNow) { FNow = pNow; }

private:
    TDateTime FNow;
};
