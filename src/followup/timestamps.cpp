#include "timestamps.h"

#include <QDate>
#include <charconv>

#include "common/datetime.h"

namespace {

// The substring at the 1-based position pPos with at most pLength characters,
// read as an integer; pDefault when it is empty or not wholly a number.
int FieldAt(std::string_view pText, std::size_t pPos, std::size_t pLength, int pDefault)
{
    if (pText.size() < pPos)
        return pDefault;
    std::string_view lField = pText.substr(pPos - 1, pLength);
    if (!lField.empty() && lField.front() == '+')
        lField.remove_prefix(1);
    if (lField.empty())
        return pDefault;
    int lValue = 0;
    const auto [lEnd, lError] =
        std::from_chars(lField.data(), lField.data() + lField.size(), lValue);
    if (lError != std::errc() || lEnd != lField.data() + lField.size())
        return pDefault;
    return lValue;
}

int InRangeOr(int pValue, int pMin, int pMax, int pDefault)
{
    return pValue >= pMin && pValue <= pMax ? pValue : pDefault;
}

} // namespace

TDateTime RestTimestamp2DateTime(std::string_view pDate)
{
    // Out-of-range fields fall back to their default one by one, so that a
    // damaged timestamp still gives a usable (if early) date and never throws.
    const int lYear = InRangeOr(FieldAt(pDate, 1, 4, 1899), 1, 9999, 1899);
    const int lMonth = InRangeOr(FieldAt(pDate, 6, 2, 1), 1, 12, 1);
    const int lDaysInMonth = QDate(lYear, lMonth, 1).daysInMonth();
    const int lDay = InRangeOr(FieldAt(pDate, 9, 2, 1), 1, lDaysInMonth, 1);
    const int lHour = InRangeOr(FieldAt(pDate, 12, 2, 0), 0, 23, 0);
    const int lMinute = InRangeOr(FieldAt(pDate, 15, 2, 0), 0, 59, 0);
    const int lSecond = InRangeOr(FieldAt(pDate, 18, 2, 0), 0, 59, 0);
    const int lMs = InRangeOr(FieldAt(pDate, 21, 3, 0), 0, 999, 0);
    return EncodeDateTime(lYear, lMonth, lDay, lHour, lMinute, lSecond, lMs);
}
