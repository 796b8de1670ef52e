#include "regional.h"

#include <QLocale>
#include <QRegularExpression>
#include <mutex>

#include "datetime.h"

namespace {

// Qt's long time formats may carry the time zone ("t"); the regional long
// time format of a desktop shows hours, minutes and seconds only.
QString WithoutTimeZone(QString pFormat)
{
    static const QRegularExpression cZone(QStringLiteral("\\s*t+\\s*"));
    return pFormat.remove(cZone).trimmed();
}

std::mutex gMutex;
tyRegionalSettings* gSettings = nullptr;

} // namespace

tyRegionalSettings RegionalFromSystemLocale()
{
    const QLocale lLocale = QLocale::system();
    tyRegionalSettings lSettings;
    const QString lDecimal = lLocale.decimalPoint();
    if (!lDecimal.isEmpty())
        lSettings.DecimalSeparator = lDecimal.at(0);
    lSettings.ShortDateFormat = lLocale.dateFormat(QLocale::ShortFormat);
    lSettings.ShortTimeFormat = WithoutTimeZone(lLocale.timeFormat(QLocale::ShortFormat));
    lSettings.LongTimeFormat = WithoutTimeZone(lLocale.timeFormat(QLocale::LongFormat));
    return lSettings;
}

const tyRegionalSettings& Regional()
{
    const std::lock_guard lLock(gMutex);
    if (!gSettings)
        gSettings = new tyRegionalSettings(RegionalFromSystemLocale()); // lives for the process
    return *gSettings;
}

void SetRegional(const tyRegionalSettings& pSettings)
{
    const std::lock_guard lLock(gMutex);
    if (!gSettings)
        gSettings = new tyRegionalSettings(pSettings);
    else
        *gSettings = pSettings;
}

QString DateTimeToRegionalStr(TDateTime pValue)
{
    const QDateTime lValue = QDateTimeFromDateTime(pValue);
    const auto& lRegional = Regional();
    QString lText = lValue.date().toString(lRegional.ShortDateFormat);
    if (lValue.time().msecsSinceStartOfDay() != 0)
        lText += QLatin1Char(' ') + lValue.time().toString(lRegional.LongTimeFormat);
    return lText;
}

QString DateTimeToShortStr(TDateTime pValue)
{
    const QDateTime lValue = QDateTimeFromDateTime(pValue);
    const auto& lRegional = Regional();
    return lValue.date().toString(lRegional.ShortDateFormat) + QLatin1Char(' ')
           + lValue.time().toString(lRegional.ShortTimeFormat);
}
