#include "regional.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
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

// pDate, a blank and pTime in pTimeFormat, made in one piece: grids and
// reports make tens of thousands of them. The usual 24-hour formats are
// written without Qt's format parsing for every value.
QString DateAndTimeText(const QDate& pDate, const QString& pDateFormat, const QTime& pTime,
                        const QString& pTimeFormat)
{
    const QString lDate = DateText(pDate, pDateFormat);
    const bool lSeconds = pTimeFormat == QLatin1String("HH:mm:ss");
    if (!lSeconds && pTimeFormat != QLatin1String("HH:mm"))
        return lDate + QLatin1Char(' ') + pTime.toString(pTimeFormat);
    QString lText(lDate.size() + (lSeconds ? 9 : 6), Qt::Uninitialized);
    QChar* lOut = std::copy(lDate.cbegin(), lDate.cend(), lText.begin());
    const auto lTwo = [&lOut](int pValue) {
        *lOut++ = QLatin1Char(static_cast<char>('0' + pValue / 10));
        *lOut++ = QLatin1Char(static_cast<char>('0' + pValue % 10));
    };
    *lOut++ = QLatin1Char(' ');
    lTwo(pTime.hour());
    *lOut++ = QLatin1Char(':');
    lTwo(pTime.minute());
    if (lSeconds) {
        *lOut++ = QLatin1Char(':');
        lTwo(pTime.second());
    }
    return lText;
}

} // namespace

QString DateTimeToRegionalStr(TDateTime pValue)
{
    QDate lDate;
    QTime lTime;
    DecodeDateTime(pValue, lDate, lTime);
    const auto& lRegional = Regional();
    if (lTime.msecsSinceStartOfDay() == 0)
        return DateText(lDate, lRegional.ShortDateFormat);
    return DateAndTimeText(lDate, lRegional.ShortDateFormat, lTime, lRegional.LongTimeFormat);
}

QString DateTimeToShortStr(TDateTime pValue)
{
    QDate lDate;
    QTime lTime;
    DecodeDateTime(pValue, lDate, lTime);
    const auto& lRegional = Regional();
    return DateAndTimeText(lDate, lRegional.ShortDateFormat, lTime, lRegional.ShortTimeFormat);
}
