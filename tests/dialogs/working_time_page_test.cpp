// The working-time page of the Filters dialog: shown only when the caller
// hands a calendar, filled from it, and read back on OK only; a field that
// does not read is refused aloud and nothing is stored.
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <gtest/gtest.h>
#include <map>

#include "dialogs/filtersdialog.h"
#include "dialogs/workingtimedialog.h"
#include "dialogtestutil.h"

namespace {

using TStrings = std::vector<std::string>;

// Gives a default calendar with one holiday. The first test reads its other values off the page:
// both rules off, days 1 to 5, 08:00 to 18:00. Each call builds a new one, so a second call serves
// as the expected value wherever a test claims that nothing was changed.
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
    // The handler is set up before EditFilters is called, because the call returns only once the
    // dialog is done with; what has to be looked at inside the dialog goes in the lambda.
    WhenModal<TfrmFilters>([](TfrmFilters* d) {
        EXPECT_EQ(d->PageControl1->count(), 2);
        // A null result means the page was not even created, which is stricter than a page that is
        // there but hidden.
        EXPECT_EQ(d->findChild<TtshWorkingTime*>(), nullptr);
    });
    EditFilters(lMinutes, lDays, lList);

    tyWorkingTime lCalendar = Calendar();
    WhenModal<TfrmFilters>([](TfrmFilters* d) {
        auto* lPage = d->findChild<TtshWorkingTime*>(QStringLiteral("tshWorkingTime"));
        // Inside the lambda a failed ASSERT leaves the lambda only, not the test; it is there to
        // keep the lines below from using a null page.
        ASSERT_NE(lPage, nullptr);
        EXPECT_EQ(d->PageControl1->indexOf(lPage), 2);
        EXPECT_EQ(d->PageControl1->tabText(2), QStringLiteral("Working time"));
        EXPECT_EQ(d->height(), 329); // the page fits the dialog's own height
        EXPECT_FALSE(lPage->chkEnabled->isChecked());
        EXPECT_FALSE(lPage->edtDays->isEnabled());
        EXPECT_EQ(lPage->edtDays->text(), QStringLiteral("1,2,3,4,5"));
        EXPECT_EQ(lPage->edtStart->time(), QTime(8, 0));
        EXPECT_EQ(lPage->edtEnd->time(), QTime(18, 0));
        EXPECT_EQ(lPage->edtHolidays->text(), QStringLiteral("2026-12-25"));
        // Gives Cancel a change to throw away. Without it the comparison after the call would hold
        // even if reject stored the page.
        lPage->chkEnabled->setChecked(true);
        EXPECT_TRUE(lPage->edtDays->isEnabled());
        d->reject();
    });
    EXPECT_FALSE(EditFilters(lMinutes, lDays, lList, nullptr, &lCalendar));
    EXPECT_EQ(lCalendar, Calendar());
}

TEST(WorkingTimePage, OkReadsTheFields)
{
    int lMinutes = 15, lDays = 14;
    TStrings lList;
    tyWorkingTime lCalendar = Calendar();
    WhenModal<TfrmFilters>([](TfrmFilters* d) {
        auto* lPage = d->findChild<TtshWorkingTime*>();
        ASSERT_NE(lPage, nullptr);
        // The fields are read only while one of the two boxes is ticked, so the tick is needed for
        // the values below to count.
        lPage->chkEnabled->setChecked(true);
        // Out of order and with a space on purpose: the stored list is expected trimmed and
        // sorted, 1, 2, 6. The holidays below are reversed for the same reason.
        lPage->edtDays->setText(QStringLiteral("6, 1,2"));
        lPage->edtStart->setTime(QTime(7, 30));
        lPage->edtEnd->setTime(QTime(16, 45));
        lPage->edtHolidays->setText(QStringLiteral("2027-01-01,2026-12-24"));
        QTest::mouseClick(d->bbtOk, Qt::LeftButton);
    });
    ASSERT_TRUE(EditFilters(lMinutes, lDays, lList, nullptr, &lCalendar));
    EXPECT_TRUE(lCalendar.Enabled);
    EXPECT_EQ(lCalendar.Days, (std::vector<int>{1, 2, 6}));
    // Times are stored as minutes since midnight: 7:30 gives 7 * 60 + 30 = 450, and 16:45 gives 16
    // * 60 + 45 = 1005.
    EXPECT_EQ(lCalendar.StartMinute, 450);
    EXPECT_EQ(lCalendar.EndMinute, 1005);
    EXPECT_EQ(HolidaysText(lCalendar.Holidays), "2026-12-24,2027-01-01");
}

// A field that does not read: OK shows a message naming the field and the
// bad part, the dialog stays open with the focus on the field, and nothing
// is stored, the thresholds included.
TEST(WorkingTimePage, OkRefusesAFieldThatDoesNotRead)
{
    // One row: what is typed in the four fields, and the refusal expected for it. A row holds a
    // single mistake, so the field to blame is never in doubt.
    struct tyCase {
        QString Days;
        QTime Start, End;
        QString Holidays;
        // Object name of the refused field. It is compared with the focused widget and is also the
        // key into lFieldNames, where at() throws for a name without an entry.
        const char* Field;
        // For the rows on hours this is the start time, not the end that was refused: start 18:00
        // with end 08:00 must give a message containing "18:00".
        QString Said; // in the message, besides the field's name
    };
    const QTime l8(8, 0), l18(18, 0);
    const QString lGoodDays = QStringLiteral("1,2,3,4,5");
    // A wrong number is quoted alone wherever it stands ("9" for both "1,2,9" and "9,1"), while a
    // text with wrong separators is quoted whole. The end must be later than the start: equal
    // times are refused, 00:00 to 00:00 included, so that pair does not stand for a whole day.
    // 2026-02-30 has the right form but is no date. Of 5000 letters the message quotes 40 and an
    // ellipsis.
    const std::vector<tyCase> lCases = {
        {"1,2,9", l8, l18, "", "edtDays", "\"9\""},
        {"9,1", l8, l18, "", "edtDays", "\"9\""},
        {"0", l8, l18, "", "edtDays", "\"0\""},
        {"1;2", l8, l18, "", "edtDays", "\"1;2\""},
        {"1,,2", l8, l18, "", "edtDays", "\"1,,2\""},
        {"lundi", l8, l18, "", "edtDays", "\"lundi\""},
        {"\u0661", l8, l18, "", "edtDays", "1 (Monday)"}, // an Arabic-Indic one
        {"", l8, l18, "", "edtDays", "at least one day"},
        {" ", l8, l18, "", "edtDays", "at least one day"},
        {lGoodDays, l18, l8, "", "edtEnd", "18:00"},
        {lGoodDays, l8, l8, "", "edtEnd", "08:00"},
        {lGoodDays, QTime(0, 0), QTime(0, 0), "", "edtEnd", "00:00"},
        {lGoodDays, l8, l18, "31/12/2026", "edtHolidays", "\"31/12/2026\""},
        {lGoodDays, l8, l18, "2026-12-25,31/12/2026", "edtHolidays", "\"31/12/2026\""},
        {lGoodDays, l8, l18, "2026-02-30", "edtHolidays", "\"2026-02-30\""},
        {lGoodDays, l8, l18, "2026-12-25 2027-01-01", "edtHolidays", "YYYY-MM-DD"},
        {lGoodDays, l8, l18, "2026-12-25;2027-01-01", "edtHolidays", "YYYY-MM-DD"},
        {lGoodDays, l8, l18, "2026-12-25," + QString(5000, u'x'), "edtHolidays",
         "\"" + QString(40, u'x') + "\u2026\""},
    };
    const std::map<std::string, QString> lFieldNames = {
        {"edtDays", QStringLiteral("Working days")},
        {"edtEnd", QStringLiteral("End")},
        {"edtHolidays", QStringLiteral("Holidays")}};
    for (const tyCase& lCase : lCases) {
        const std::string lName = (lCase.Days + QStringLiteral("|") + lCase.Holidays).toStdString();
        int lMinutes = 15, lDays = 14;
        TStrings lList{"Planned"};
        tyWorkingTime lCalendar = Calendar();
        QString lMessage;
        QString lFocusAfter;
        // Starts false, so the check after the call also fails if the lambda never ran or left at
        // its ASSERT.
        bool lOpenAfter = false;
        QString lPageAfter;
        // Capturing by reference works because the lambda runs during the EditFilters call of this
        // same pass, while the row's locals exist. What the dialog shows is copied into them for
        // the checks made afterwards.
        WhenModal<TfrmFilters>([&](TfrmFilters* d) {
            auto* lPage = d->findChild<TtshWorkingTime*>();
            ASSERT_NE(lPage, nullptr);
            lPage->chkEnabled->setChecked(true);
            lPage->edtDays->setText(lCase.Days);
            lPage->edtStart->setTime(lCase.Start);
            lPage->edtEnd->setTime(lCase.End);
            lPage->edtHolidays->setText(lCase.Holidays);
            // A valid change on another page: with lMinutes still 15 at the end, it shows that one
            // refused field holds back the whole dialog.
            d->ledtNbMinutes->setText(QStringLiteral("99"));
            // Makes the later page check mean something: tshWorkingTime can be current again only
            // if the refusal brought it forward.
            d->PageControl1->setCurrentIndex(0); // the field's page is not the one on show
            // Set up before the click, since the message box opens while the click is being
            // handled and has to be accepted for the click to return.
            WhenTopModal<QMessageBox>([&lMessage](QMessageBox* pBox) {
                EXPECT_EQ(pBox->objectName(), QStringLiteral("FieldRefused"));
                lMessage = pBox->text();
                pBox->accept();
            });
            QTest::mouseClick(d->bbtOk, Qt::LeftButton);
            lOpenAfter = d->isVisible();
            // focusWidget() on the dialog gives the child that has or would get the focus, so the
            // check does not depend on the window being active. With no such child the name stays
            // empty and the comparison fails without a crash.
            lFocusAfter = d->focusWidget() ? d->focusWidget()->objectName() : QString();
            lPageAfter = d->PageControl1->currentWidget()->objectName();
        });
        EXPECT_FALSE(EditFilters(lMinutes, lDays, lList, nullptr, &lCalendar)) << lName;
        EXPECT_TRUE(lMessage.startsWith(lFieldNames.at(lCase.Field) + u':'))
            << lName << ": " << lMessage.toStdString();
        EXPECT_TRUE(lMessage.contains(lCase.Said)) << lName << ": " << lMessage.toStdString();
        EXPECT_TRUE(lOpenAfter) << lName;
        EXPECT_EQ(lFocusAfter, QString::fromLatin1(lCase.Field)) << lName;
        EXPECT_EQ(lPageAfter, QStringLiteral("tshWorkingTime")) << lName;
        EXPECT_EQ(lCalendar, Calendar()) << lName;
        EXPECT_EQ(lMinutes, 15) << lName;
    }
}

// Off, the greyed fields play no part: what they hold is not refused, and
// the calendar keeps its days and hours.
TEST(WorkingTimePage, OffStoresOnlyTheSwitch)
{
    int lMinutes = 15, lDays = 14;
    TStrings lList;
    tyWorkingTime lCalendar = Calendar();
    // Stored on, so that unticking the box is a real change for OK to save.
    lCalendar.Enabled = true;
    WhenModal<TfrmFilters>([](TfrmFilters* d) {
        auto* lPage = d->findChild<TtshWorkingTime*>();
        ASSERT_NE(lPage, nullptr);
        // The bad day is typed while the box is still ticked and left there; it would be refused
        // if the box stayed on.
        lPage->edtDays->setText(QStringLiteral("1,2,9"));
        lPage->chkEnabled->setChecked(false);
        QTest::mouseClick(d->bbtOk, Qt::LeftButton);
    });
    ASSERT_TRUE(EditFilters(lMinutes, lDays, lList, nullptr, &lCalendar));
    // Off again as in a new calendar, with days 1 to 5: neither the 9 nor the valid 1,2 before it
    // was taken over.
    tyWorkingTime lExpected = Calendar();
    EXPECT_EQ(lCalendar, lExpected);
}

// "Send the report only in working time" is read and shown on its own, and
// needs the calendar's fields as much as the rules do: it alone makes them
// editable, read and checked.
TEST(WorkingTimePage, SendOnlyInWorkingTimeUsesTheSameCalendar)
{
    for (const bool lStored : {false, true}) {
        SCOPED_TRACE(lStored ? "stored on" : "stored off");
        int lMinutes = 15, lDays = 14;
        TStrings lList;
        tyWorkingTime lCalendar = Calendar();
        lCalendar.SendOnlyInWorkingTime = lStored;
        WhenModal<TfrmFilters>([lStored](TfrmFilters* d) {
            auto* lPage = d->findChild<TtshWorkingTime*>();
            ASSERT_NE(lPage, nullptr);
            QCheckBox* lBox =
                lPage->findChild<QCheckBox*>(QStringLiteral("chkSendOnlyInWorkingTime"));
            ASSERT_EQ(lBox, lPage->chkSendOnlyInWorkingTime);
            EXPECT_EQ(lBox->text(), QStringLiteral("Send the report only in working time"));
            EXPECT_EQ(lBox->isChecked(), lStored);
            EXPECT_EQ(lPage->edtStart->isEnabled(), lStored);
            // A widget on a tab page that is not current does not count as visible, so the page
            // has to be brought forward before the check below.
            d->PageControl1->setCurrentWidget(lPage);
            EXPECT_TRUE(lBox->isVisible());
            // The box's rectangle is moved into the dialog's coordinates; it must lie wholly
            // inside, as a box cut off at the edge could still report itself visible.
            EXPECT_TRUE(d->rect().contains(QRect(lBox->mapTo(d, QPoint(0, 0)), lBox->size())));
            // Two steps so that the box changes at least once from either stored state and ends
            // ticked: stored off goes on and stays on, stored on goes off and then on.
            lBox->setChecked(!lStored);
            lBox->setChecked(true);
            EXPECT_TRUE(lPage->edtDays->isEnabled());
            // The rules' own box is still off, so the fields were made editable by this box alone.
            EXPECT_FALSE(lPage->chkEnabled->isChecked());
            lPage->edtDays->setText(QStringLiteral("1,2,9"));
            QString lMessage;
            WhenTopModal<QMessageBox>([&lMessage](QMessageBox* pBox) {
                lMessage = pBox->text();
                pBox->accept();
            });
            QTest::mouseClick(d->bbtOk, Qt::LeftButton);
            EXPECT_TRUE(lMessage.startsWith(QStringLiteral("Working days:")))
                << lMessage.toStdString();
            EXPECT_TRUE(d->isVisible());
            // The same dialog goes on after the refusal: the day list is corrected in place and
            // the second OK is the one that stores.
            lPage->edtDays->setText(QStringLiteral("6,7"));
            lPage->edtStart->setTime(QTime(9, 0));
            lPage->edtEnd->setTime(QTime(17, 30));
            QTest::mouseClick(d->bbtOk, Qt::LeftButton);
        });
        ASSERT_TRUE(EditFilters(lMinutes, lDays, lList, nullptr, &lCalendar));
        EXPECT_TRUE(lCalendar.SendOnlyInWorkingTime);
        EXPECT_FALSE(lCalendar.Enabled);
        EXPECT_EQ(lCalendar.Days, (std::vector<int>{6, 7}));
        // 9:00 is 9 * 60 = 540 and 17:30 is 17 * 60 + 30 = 1050.
        EXPECT_EQ(lCalendar.StartMinute, 540);
        EXPECT_EQ(lCalendar.EndMinute, 1050);

        // Unticked again (the rules' box off too): the fields play no part.
        WhenModal<TfrmFilters>([](TfrmFilters* d) {
            auto* lPage = d->findChild<TtshWorkingTime*>();
            ASSERT_NE(lPage, nullptr);
            lPage->chkSendOnlyInWorkingTime->setChecked(false);
            EXPECT_FALSE(lPage->edtDays->isEnabled());
            // setText works on a disabled field too, so a value that would be refused can still be
            // put there.
            lPage->edtDays->setText(QStringLiteral("9"));
            QTest::mouseClick(d->bbtOk, Qt::LeftButton);
        });
        ASSERT_TRUE(EditFilters(lMinutes, lDays, lList, nullptr, &lCalendar));
        EXPECT_FALSE(lCalendar.SendOnlyInWorkingTime);
        // Still the days stored by the first OK, so the 9 was neither refused nor saved.
        EXPECT_EQ(lCalendar.Days, (std::vector<int>{6, 7}));
    }
}

// At the dialog's own size every page name shows in full, without the
// scroll arrows that hid the last one; the placeholders read as hints.
TEST(WorkingTimePage, PageNamesShowInFullAndHintsAreNoValues)
{
    int lMinutes = 15, lDays = 14;
    TStrings lList;
    tyWorkingTime lCalendar;
    WhenModal<TfrmFilters>([](TfrmFilters* d) {
        QTabBar* lBar = d->PageControl1->tabBar();
        EXPECT_LE(lBar->sizeHint().width(), lBar->width());
        // Qt's tab bar keeps its scroll arrows as child buttons even when they are not needed, so
        // the test asks whether they are visible, not whether they exist.
        for (QToolButton* lArrow : lBar->findChildren<QToolButton*>())
            EXPECT_FALSE(lArrow->isVisible()) << lArrow->objectName().toStdString();
        for (int i = 0; i < lBar->count(); ++i)
            EXPECT_TRUE(d->rect().contains(lBar->mapTo(d, lBar->tabRect(i).topRight())))
                << lBar->tabText(i).toStdString();
        EXPECT_EQ(d->height(), 329);
        auto* lPage = d->findChild<TtshWorkingTime*>();
        ASSERT_NE(lPage, nullptr);
        // The list the parser fills, not the threshold of the same name outside, which this lambda
        // does not capture.
        std::vector<int> lDays;
        std::vector<std::int64_t> lHolidays;
        // A hint that parsed could be mistaken for a value already entered, so both placeholders
        // must fail the very parsers meant for such texts.
        EXPECT_FALSE(ParseWorkingDays(lPage->edtDays->placeholderText().toStdString(), lDays));
        EXPECT_FALSE(ParseHolidays(lPage->edtHolidays->placeholderText().toStdString(), lHolidays));
    });
    EditFilters(lMinutes, lDays, lList, nullptr, &lCalendar);
}

} // namespace
