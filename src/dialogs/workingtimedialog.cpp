/*
 * Builds the page on which the working-time calendar is edited, and moves the calendar between a
 * tyWorkingTime and the page's fields. SetCalendar fills the fields, which the two check boxes
 * grey or enable together. GetCalendar reads them back into a copy, checks the days, the hours and
 * the holidays in that order, and hands the copy over only when none is refused.
 * AddWorkingTimePage creates the page, fills it before adding it as a tab, and then fits the
 * window's width and tab order to it.
 */
#include "dialogs/workingtimedialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <functional>

#include "dialogs/dialoghelpers.h"

namespace {

// A pasted text of any length still makes a message of a few lines.
constexpr qsizetype cQuotedChars = 40;

// Trims first, so blanks at the ends do not count towards the limit: a text of 41 characters shows
// its first 40 and an ellipsis, one of 40 shows whole.
QString Quoted(const QString& pText)
{
    const QString lText = pText.trimmed();
    return QLatin1Char('"') +
           (lText.size() > cQuotedChars ? lText.left(cQuotedChars) + QChar(0x2026) : lText) +
           QLatin1Char('"');
}

// The first comma-separated part of pText that pRead refuses, in quotes;
// the whole text when none alone is refused.
QString BadPart(const QString& pText, const std::function<bool(const std::string&)>& pRead)
{
    // Each part goes to pRead alone and untrimmed; the first one refused ends the search, so the
    // message names one culprit even when several are wrong.
    for (const QString& lPart : pText.split(QLatin1Char(',')))
        if (!pRead(lPart.toStdString()))
            return Quoted(lPart);
    return Quoted(pText);
}

// Between the last page name and the page control's right edge.
constexpr int cTabBarRoom = 4;

} // namespace

TtshWorkingTime::TtshWorkingTime(QWidget* pParent)
    : QWidget(pParent)
{
    setObjectName(QStringLiteral("tshWorkingTime"));
    auto* lLayout = new QVBoxLayout(this);
    chkEnabled = new QCheckBox(tr("Count working time only"), this);
    chkEnabled->setObjectName(QStringLiteral("chkEnabled"));
    lLayout->addWidget(chkEnabled);
    chkSendOnlyInWorkingTime = new QCheckBox(tr("Send the report only in working time"), this);
    chkSendOnlyInWorkingTime->setObjectName(QStringLiteral("chkSendOnlyInWorkingTime"));
    chkSendOnlyInWorkingTime->setToolTip(
        tr("Outside these hours the unattended run sends nothing, and \"Send Mail\" asks first"));
    lLayout->addWidget(chkSendOnlyInWorkingTime);
    auto* lForm = new QFormLayout();
    edtDays = new QLineEdit(this);
    edtDays->setObjectName(QStringLiteral("edtDays"));
    edtDays->setToolTip(tr("ISO weekday numbers, 1 is Monday, 7 is Sunday"));
    edtDays->setPlaceholderText(tr("day numbers 1 to 7, e.g. 1,2,3,4,5"));
    lForm->addRow(tr("Working days (1 = Monday)"), edtDays);
    // Each call appends a row to the form, so the order of the calls is the order on screen. The
    // display format has no seconds, which matches a calendar kept in whole minutes.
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
    // Written out as a hint, never as a date that could pass for one typed.
    edtHolidays->setPlaceholderText(tr("none (dates as YYYY-MM-DD, separated by commas)"));
    lForm->addRow(tr("Holidays"), edtHolidays);
    lLayout->addLayout(lForm);
    auto* lNote = new QLabel(tr("When on, the minutes of unassigned tickets and the days without "
                                "update count only within these hours."),
                             this);
    lNote->setWordWrap(true);
    lLayout->addWidget(lNote);
    lLayout->addStretch(1);
    // Both boxes drive the same slot, which looks at the two states itself and so does not need
    // the toggled value.
    connect(chkEnabled, &QCheckBox::toggled, this, &TtshWorkingTime::EnabledChanged);
    connect(chkSendOnlyInWorkingTime, &QCheckBox::toggled, this, &TtshWorkingTime::EnabledChanged);
    // No toggled signal has come yet on a new page; without this call the fields would start
    // enabled with both boxes off.
    EnabledChanged();
}

void TtshWorkingTime::EnabledChanged()
{
    // Either use of the calendar needs its fields.
    const bool lOn = chkEnabled->isChecked() || chkSendOnlyInWorkingTime->isChecked();
    for (QWidget* lField : {static_cast<QWidget*>(edtDays), static_cast<QWidget*>(edtStart),
                            static_cast<QWidget*>(edtEnd), static_cast<QWidget*>(edtHolidays)})
        lField->setEnabled(lOn);
}

void TtshWorkingTime::SetCalendar(const tyWorkingTime& pCalendar)
{
    chkEnabled->setChecked(pCalendar.Enabled);
    chkSendOnlyInWorkingTime->setChecked(pCalendar.SendOnlyInWorkingTime);
    edtDays->setText(QString::fromStdString(WorkingDaysText(pCalendar.Days)));
    // Minutes since midnight are split into hours and minutes: 510 gives 510 / 60 = 8 and 510 % 60
    // = 30, shown as 08:30. QTime takes hours 0 to 23 only, so the value must lie in 0 to 1439.
    edtStart->setTime(QTime(pCalendar.StartMinute / 60, pCalendar.StartMinute % 60));
    edtEnd->setTime(QTime(pCalendar.EndMinute / 60, pCalendar.EndMinute % 60));
    edtHolidays->setText(QString::fromStdString(HolidaysText(pCalendar.Holidays)));
    // setChecked emits toggled only when the state changes, so the fields are brought in line here
    // for a calendar that leaves both boxes as they were.
    EnabledChanged();
}

bool TtshWorkingTime::GetCalendar(tyWorkingTime& pCalendar)
{
    // Starting from pCalendar keeps its values for whatever is not read below, and lets each
    // refusal return with pCalendar untouched.
    tyWorkingTime lCalendar = pCalendar;
    lCalendar.Enabled = chkEnabled->isChecked();
    lCalendar.SendOnlyInWorkingTime = chkSendOnlyInWorkingTime->isChecked();
    // With neither use switched on, the fields are not even parsed: a bad text left in a greyed
    // field cannot keep the user from confirming.
    if (!lCalendar.Enabled && !lCalendar.SendOnlyInWorkingTime) {
        pCalendar = lCalendar;
        return true;
    }
    const QString lDays = edtDays->text();
    if (!ParseWorkingDays(lDays.toStdString(), lCalendar.Days)) {
        // Only takes the results of the trial reads that BadPart makes, part by part, to find what
        // to quote; the calendar never sees them.
        std::vector<int> lIgnored;
        RefuseField(edtDays, tr("Working days: %1 is not a day number from 1 (Monday) to 7 "
                                "(Sunday); write the days separated by commas, e.g. 1,2,3,4,5.")
                                 .arg(BadPart(lDays, [&lIgnored](const std::string& pPart) {
                                     return ParseWorkingDays(pPart, lIgnored);
                                 })));
        return false;
    }
    // Tested apart from the parse, since a list without any day needs a message of its own, with
    // no part to quote.
    if (lCalendar.Days.empty()) {
        RefuseField(edtDays, tr("Working days: at least one day is needed while working time "
                                "is counted, e.g. 1,2,3,4,5."));
        return false;
    }
    // Back to minutes since midnight, the reverse of SetCalendar: 08:30 gives 8 * 60 + 30 = 510.
    const int lStart = edtStart->time().hour() * 60 + edtStart->time().minute();
    const int lEnd = edtEnd->time().hour() * 60 + edtEnd->time().minute();
    // Equal times are refused too, and so are hours that run past midnight: 22:00 to 06:00 gives
    // 360 <= 1320.
    if (lEnd <= lStart) {
        RefuseField(edtEnd, tr("End: %1 is not after the start, %2.")
                                .arg(edtEnd->time().toString(u"HH:mm"),
                                     edtStart->time().toString(u"HH:mm")));
        return false;
    }
    lCalendar.StartMinute = lStart;
    lCalendar.EndMinute = lEnd;
    const QString lHolidays = edtHolidays->text();
    if (!ParseHolidays(lHolidays.toStdString(), lCalendar.Holidays)) {
        std::vector<std::int64_t> lIgnored;
        RefuseField(edtHolidays,
                    tr("Holidays: %1 is not a date written YYYY-MM-DD; separate the dates "
                       "with commas, e.g. 2026-12-25,2027-01-01.")
                        .arg(BadPart(lHolidays, [&lIgnored](const std::string& pPart) {
                            return ParseHolidays(pPart, lIgnored);
                        })));
        return false;
    }
    // The only write to pCalendar with a use switched on, after the last check; a new check
    // belongs above it.
    pCalendar = lCalendar;
    return true;
}

TtshWorkingTime* AddWorkingTimePage(QTabWidget* pPages, const tyWorkingTime& pCalendar)
{
    auto* lPage = new TtshWorkingTime(pPages);
    lPage->SetCalendar(pCalendar);
    pPages->addTab(lPage, TtshWorkingTime::tr("Working time"));
    // Every page name shows in full: no scroll arrows that hide the last one.
    QWidget* lWindow = pPages->window();
    // Applies pending layout changes now, so that the widths read below are the real ones even
    // before the window is shown.
    if (lWindow->layout())
        lWindow->layout()->activate();
    // With names needing 420 pixels in a control 400 wide, 420 - 400 + 4 = 24 pixels are missing
    // and the window grows by 24. A window that is wide enough is never narrowed.
    const int lMissing = pPages->tabBar()->sizeHint().width() - pPages->width() + cTabBarRoom;
    if (lMissing > 0)
        lWindow->setFixedWidth(lWindow->width() + lMissing);
    // Runs last, once the new page's fields are among the window's children.
    TabOrderByLayout(lWindow);
    return lPage;
}
