// The user's regional formats (decimal separator, date and time formats),
// taken from the system locale once and replaceable by tests.
#pragma once

#include <QChar>
#include <QString>

#include "common/commontypes.h"

struct tyRegionalSettings {
    QChar DecimalSeparator = QLatin1Char('.');
    QString ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    QString ShortTimeFormat = QStringLiteral("HH:mm");
    QString LongTimeFormat = QStringLiteral("HH:mm:ss");
};

// The formats of the system locale.
tyRegionalSettings RegionalFromSystemLocale();
// The formats in force (the system locale's unless a test replaced them).
const tyRegionalSettings& Regional();
void SetRegional(const tyRegionalSettings& pSettings);

// Short date, a blank and the long time; the time is left out at exactly midnight.
QString DateTimeToRegionalStr(TDateTime pValue);
// Short date and short time, separated by a blank.
QString DateTimeToShortStr(TDateTime pValue);
