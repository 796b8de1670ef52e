#include "regional.h"

#include <QHash>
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

namespace {

// Reports show thousands of date-times that share a few days: the date texts
// are kept per thread, for the format in force.
QString DateText(const QDate& pDate, const QString& pFormat)
{
    struct TCache {
        QString Format;
        QHash<qint64, QString> Texts;
    };
    thread_local TCache tlCache;
    if (tlCache.Format != pFormat || tlCache.Texts.size() > 4096) {
        tlCache.Format = pFormat;
        tlCache.Texts.clear();
    }
    const qint64 lDay = pDate.toJulianDay();
    auto lFound = tlCache.Texts.constFind(lDay);
    if (lFound != tlCache.Texts.constEnd())
        return *lFound;
    return *tlCache.Texts.insert(lDay, pDate.toString(pFormat));
}

QString TimeText(const QTime& pTime, const QString& pFormat)
{
    // The usual 24-hour format without Qt's format parsing for every value.
    if (pFormat == QLatin1String("HH:mm:ss") || pFormat == QLatin1String("HH:mm")) {
        const auto lTwo = [](int pValue) {
            return QString::number(pValue).rightJustified(2, QLatin1Char('0'));
        };
        QString lText = lTwo(pTime.hour()) + QLatin1Char(':') + lTwo(pTime.minute());
        if (pFormat.size() == 8)
            lText += QLatin1Char(':') + lTwo(pTime.second());
        return lText;
    }
    return pTime.toString(pFormat);
}

} // namespace

QString DateTimeToRegionalStr(TDateTime pValue)
{
    QDate lDate;
    QTime lTime;
    DecodeDateTime(pValue, lDate, lTime);
    const auto& lRegional = Regional();
    QString lText = DateText(lDate, lRegional.ShortDateFormat);
    if (lTime.msecsSinceStartOfDay() != 0)
        lText += QLatin1Char(' ') + TimeText(lTime, lRegional.LongTimeFormat);
    return lText;
}

QString DateTimeToShortStr(TDateTime pValue)
{
    QDate lDate;
    QTime lTime;
    DecodeDateTime(pValue, lDate, lTime);
    const auto& lRegional = Regional();
    return DateText(lDate, lRegional.ShortDateFormat) + QLatin1Char(' ') +
           TimeText(lTime, lRegional.ShortTimeFormat);
}
