// The "Working time" page of the Filters dialog: the optional calendar of the
// first two rules.
#pragma once

#include <QWidget>

#include "followup/workingtime.h"

class QCheckBox;
class QLineEdit;
class QTabWidget;
class QTimeEdit;

class TtshWorkingTime : public QWidget {
    Q_OBJECT

public:
    explicit TtshWorkingTime(QWidget* pParent = nullptr);

    QCheckBox* chkEnabled = nullptr;
    QCheckBox* chkSendOnlyInWorkingTime = nullptr;
    QLineEdit* edtDays = nullptr;
    QTimeEdit* edtStart = nullptr;
    QTimeEdit* edtEnd = nullptr;
    QLineEdit* edtHolidays = nullptr;

    void SetCalendar(const tyWorkingTime& pCalendar);
    // The calendar as edited into pCalendar, true. With the calendar on, a
    // field that does not read (days, holidays, an end not after the start,
    // no working day at all) is refused aloud, its name in the message and
    // the focus on it, and pCalendar stays as it was: false. With it off (and
    // the report not held to working time), the greyed fields play no part
    // and keep pCalendar's values.
    bool GetCalendar(tyWorkingTime& pCalendar);

private:
    void EnabledChanged();
};

// Adds the page, named "tshWorkingTime", as the last page of pPages, and
// widens their window when the page names would not all show.
TtshWorkingTime* AddWorkingTimePage(QTabWidget* pPages, const tyWorkingTime& pCalendar);
