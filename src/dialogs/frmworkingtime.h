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
    QLineEdit* edtDays = nullptr;
    QTimeEdit* edtStart = nullptr;
    QTimeEdit* edtEnd = nullptr;
    QLineEdit* edtHolidays = nullptr;

    void SetCalendar(const tyWorkingTime& pCalendar);
    // The calendar as edited; a field that does not read (days, holidays, an
    // end not after the start) keeps its value from pCalendar.
    void GetCalendar(tyWorkingTime& pCalendar) const;

private:
    void EnabledChanged();
};

// Adds the page, named "tshWorkingTime", as the last page of pPages.
TtshWorkingTime* AddWorkingTimePage(QTabWidget* pPages, const tyWorkingTime& pCalendar);
