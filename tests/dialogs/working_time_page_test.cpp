// The working-time page of the Filters dialog: shown only when the caller
// hands a calendar, filled from it, and read back on OK only; fields that do
// not read keep the calendar's values.
#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimeEdit>
#include <gtest/gtest.h>

#include "dialogs/frmfilters.h"
#include "dialogs/frmworkingtime.h"
#include "dialogtestutil.h"

namespace {

using TStrings = std::vector<std::string>;

// The default working time plus one holiday. Each call builds a new one, so a second call serves
// as the untouched original to compare with.
tyWorkingTime Calendar()
{
    tyWorkingTime lCalendar;
    EXPECT_TRUE(ParseHolidays("2026-12-25", lCalendar.Holidays));
    return lCalendar;
}

TEST(WorkingTimePage, OnlyWithACalendarAndKeptOnCancel)
{
    int lMinutes = 15, lDays = 14;
    TStrings lList;
    WhenModal<TfrmFilters>([](TfrmFilters* d) {
        EXPECT_EQ(d->PageControl1->count(), 2);
        EXPECT_EQ(d->findChild<TtshWorkingTime*>(), nullptr);
    });
    // Called without a calendar, so the dialog must keep to its two other pages.
    EditFilters(lMinutes, lDays, lList);

    tyWorkingTime lCalendar = Calendar();
    WhenModal<TfrmFilters>([](TfrmFilters* d) {
        auto* lPage = d->findChild<TtshWorkingTime*>(QStringLiteral("tshWorkingTime"));
        ASSERT_NE(lPage, nullptr);
        EXPECT_EQ(d->PageControl1->indexOf(lPage), 2);
        EXPECT_EQ(d->PageControl1->tabText(2), QStringLiteral("Working time"));
        EXPECT_EQ(d->size(), QSize(413, 329)); // the page fits the dialog's own size
        EXPECT_FALSE(lPage->chkEnabled->isChecked());
        // The fields stay disabled until the check box is ticked, yet they already show the
        // calendar's values.
        EXPECT_FALSE(lPage->edtDays->isEnabled());
        EXPECT_EQ(lPage->edtDays->text(), QStringLiteral("1,2,3,4,5"));
        EXPECT_EQ(lPage->edtStart->time(), QTime(8, 0));
        EXPECT_EQ(lPage->edtEnd->time(), QTime(18, 0));
        EXPECT_EQ(lPage->edtHolidays->text(), QStringLiteral("2026-12-25"));
        lPage->chkEnabled->setChecked(true);
        EXPECT_TRUE(lPage->edtDays->isEnabled());
        // Leaves with the box ticked, so the comparison after EditFilters would notice a page that
        // wrote back on Cancel.
        d->reject();
    });
    EXPECT_FALSE(EditFilters(lMinutes, lDays, lList, nullptr, &lCalendar));
    EXPECT_EQ(lCalendar, Calendar());
}

TEST(WorkingTimePage, OkReadsTheFieldsAndKeepsWhatDoesNotRead)
{
    struct tyCase {
        const char* Name;
        QString Days;
        QTime Start, End;
        QString Holidays;
        std::vector<int> ExpectedDays;
        // Minutes since midnight: 7:30 is 7 * 60 + 30 = 450 and 16:45 is 1005.
        int ExpectedStart, ExpectedEnd;
        std::string ExpectedHolidays;
    };
    // Days and dates come back sorted, and "6, 1,2" may hold a blank. In the second row one bad
    // entry rejects its whole field: "1,8" keeps 1 to 5, not 1 alone. Start and end are judged as
    // a pair, so 18:00 to 8:00 keeps both 480 and 1080, and 30 February keeps the old holiday.
    const std::vector<tyCase> lCases = {
        {"all fields read",
         "6, 1,2",
         QTime(7, 30),
         QTime(16, 45),
         "2027-01-01,2026-12-24",
         {1, 2, 6},
         450,
         1005,
         "2026-12-24,2027-01-01"},
        {"day 8, end before start, a bad date",
         "1,8",
         QTime(18, 0),
         QTime(8, 0),
         "2026-02-30",
         {1, 2, 3, 4, 5},
         480,
         1080,
         "2026-12-25"},
    };
    for (const tyCase& lCase : lCases) {
        int lMinutes = 15, lDays = 14;
        TStrings lList;
        // A new calendar per row, so values kept in one row cannot come from the row before.
        tyWorkingTime lCalendar = Calendar();
        WhenModal<TfrmFilters>([&lCase](TfrmFilters* d) {
            auto* lPage = d->findChild<TtshWorkingTime*>();
            ASSERT_NE(lPage, nullptr);
            lPage->chkEnabled->setChecked(true);
            lPage->edtDays->setText(lCase.Days);
            lPage->edtStart->setTime(lCase.Start);
            lPage->edtEnd->setTime(lCase.End);
            lPage->edtHolidays->setText(lCase.Holidays);
            d->accept();
        });
        ASSERT_TRUE(EditFilters(lMinutes, lDays, lList, nullptr, &lCalendar)) << lCase.Name;
        // Holds in the second row too: rejected fields do not stop the check box from being read.
        EXPECT_TRUE(lCalendar.Enabled) << lCase.Name;
        EXPECT_EQ(lCalendar.Days, lCase.ExpectedDays) << lCase.Name;
        EXPECT_EQ(lCalendar.StartMinute, lCase.ExpectedStart) << lCase.Name;
        EXPECT_EQ(lCalendar.EndMinute, lCase.ExpectedEnd) << lCase.Name;
        EXPECT_EQ(HolidaysText(lCalendar.Holidays), lCase.ExpectedHolidays) << lCase.Name;
    }
}

} // namespace
