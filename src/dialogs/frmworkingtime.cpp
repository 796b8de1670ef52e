/*
 * Builds a page of fields for a tyWorkingTime and copies values between the two.
 * AddWorkingTimePage creates the page, fills it through SetCalendar and returns it, so that
 * GetCalendar can be called on it later to collect the edits. The check box decides through
 * EnabledChanged whether the other fields can be edited, but their contents are kept and read back
 * even when it is off.
 */
#include "dialogs/frmworkingtime.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

TtshWorkingTime::TtshWorkingTime(QWidget* pParent)
    : QWidget(pParent)
{
    setObjectName(QStringLiteral("tshWorkingTime"));
    auto* lLayout = new QVBoxLayout(this);
    chkEnabled = new QCheckBox(tr("Count working time only"), this);
    chkEnabled->setObjectName(QStringLiteral("chkEnabled"));
    lLayout->addWidget(chkEnabled);
    auto* lForm = new QFormLayout();
    edtDays = new QLineEdit(this);
    edtDays->setObjectName(QStringLiteral("edtDays"));
    edtDays->setToolTip(tr("ISO weekday numbers, 1 is Monday, 7 is Sunday"));
    lForm->addRow(tr("Working days (1 = Monday)"), edtDays);
    // Creates the field and adds its row in one step, so the order of the calls below is the order
    // of the rows on the page.
    auto lTimeOfDay = [this, lForm](const QString& pName, const QString& pLabel) {
        auto* lEdit = new QTimeEdit(this);
        lEdit->setObjectName(pName);
        lEdit->setDisplayFormat(QStringLiteral("HH:mm"));
        lForm->addRow(pLabel, lEdit);
        return lEdit;
    };
    edtStart = lTimeOfDay(QStringLiteral("edtStart"), tr("Start"));
    edtEnd = lTimeOfDay(QStringLiteral("edtEnd"), tr("End"));
    edtHolidays = new QLineEdit(this);
    edtHolidays->setObjectName(QStringLiteral("edtHolidays"));
    edtHolidays->setPlaceholderText(QStringLiteral("2026-12-25,2027-01-01"));
    lForm->addRow(tr("Holidays"), edtHolidays);
    lLayout->addLayout(lForm);
    auto* lNote = new QLabel(tr("When on, the minutes of unassigned tickets and the days without "
                                "update count only within these hours."),
                             this);
    lNote->setWordWrap(true);
    lLayout->addWidget(lNote);
    lLayout->addStretch(1);
    // toggled is emitted only on a change, so the unchecked starting state needs the direct call
    // that follows to grey out the fields.
    connect(chkEnabled, &QCheckBox::toggled, this, &TtshWorkingTime::EnabledChanged);
    EnabledChanged();
}

void TtshWorkingTime::EnabledChanged()
{
    const bool lOn = chkEnabled->isChecked();
    // The casts give the list a single element type; the compiler cannot deduce one from a mix of
    // QLineEdit and QTimeEdit pointers.
    for (QWidget* lField : {static_cast<QWidget*>(edtDays), static_cast<QWidget*>(edtStart),
                            static_cast<QWidget*>(edtEnd), static_cast<QWidget*>(edtHolidays)})
        lField->setEnabled(lOn);
}

void TtshWorkingTime::SetCalendar(const tyWorkingTime& pCalendar)
{
    chkEnabled->setChecked(pCalendar.Enabled);
    edtDays->setText(QString::fromStdString(WorkingDaysText(pCalendar.Days)));
    // Times are held as minutes since midnight: 510 becomes 8 (510 / 60) and 30 (510 % 60), shown
    // as 08:30. Values must stay within 0 to 1439, as QTime has no 24:00.
    edtStart->setTime(QTime(pCalendar.StartMinute / 60, pCalendar.StartMinute % 60));
    edtEnd->setTime(QTime(pCalendar.EndMinute / 60, pCalendar.EndMinute % 60));
    edtHolidays->setText(QString::fromStdString(HolidaysText(pCalendar.Holidays)));
    EnabledChanged();
}

void TtshWorkingTime::GetCalendar(tyWorkingTime& pCalendar) const
{
    pCalendar.Enabled = chkEnabled->isChecked();
    ParseWorkingDays(edtDays->text().toStdString(), pCalendar.Days);
    const int lStart = edtStart->time().hour() * 60 + edtStart->time().minute();
    const int lEnd = edtEnd->time().hour() * 60 + edtEnd->time().minute();
    // Start and end are taken together or not at all, so a mixed pair is never stored. With 22:00
    // and 06:00, 360 is not above 1320 and both old values stay; equal times are refused too.
    if (lEnd > lStart) {
        pCalendar.StartMinute = lStart;
        pCalendar.EndMinute = lEnd;
    }
    ParseHolidays(edtHolidays->text().toStdString(), pCalendar.Holidays);
}

TtshWorkingTime* AddWorkingTimePage(QTabWidget* pPages, const tyWorkingTime& pCalendar)
{
    // The tab widget owns the page through Qt's parent link, so callers must not delete the
    // returned pointer while the tab widget lives.
    auto* lPage = new TtshWorkingTime(pPages);
    lPage->SetCalendar(pCalendar);
    pPages->addTab(lPage, TtshWorkingTime::tr("Working time"));
    return lPage;
}
