/*
 * Runs the follow-up rules and their working calendar on fixed dates in December 2026, most of
 * them picked around a weekend and Christmas. Stamp turns a moment into the text a ticket carries,
 * and Classify puts one ticket through ClassifyTickets with its own extraction moment, report
 * moment and calendar, so each count it gives is 0 or 1. The unassigned rule is measured in
 * working minutes, the not-updated rule in working days. The last two tests leave the tickets
 * aside: one takes the calendar through the settings file, the other asks TWorkingCalendar about
 * single moments.
 */
#include <gtest/gtest.h>

#include "common/datetime.h"
#include "config/configsettings.h"
#include "followup/classification.h"
#include "followup/workingtime.h"
#include "support/tempdir.h"

namespace {

// The service's text of a local wall-clock moment.
std::string Stamp(TDateTime pMoment)
{
    // The text keeps the milliseconds, because several cases differ from their neighbour by 1 ms
    // only, and it carries no UTC offset.
    QDate lDate;
    QTime lTime;
    DecodeDateTime(pMoment, lDate, lTime);
    return (lDate.toString(u"yyyy-MM-dd") + QLatin1Char('T') + lTime.toString(u"HH:mm:ss.zzz"))
        .toStdString();
}

// 18 Dec 2026 is a Friday; Christmas, Friday 25 Dec, is a holiday, and so
// is Saturday 26 Dec, which takes no working time away.
TDateTime Dec(int pDay, int pHour, int pMinute, int pSecond = 0, int pMs = 0)
{
    return EncodeDateTime(2026, 12, pDay, pHour, pMinute, pSecond, pMs);
}

// Only the switch and the holidays are set here; days and hours stay at their defaults, Monday to
// Friday from 08:00 to 18:00, so a full working day is 10 hours.
tyWorkingTime OfficeHours()
{
    tyWorkingTime lCalendar;
    lCalendar.Enabled = true;
    EXPECT_TRUE(ParseHolidays("2026-12-25,2026-12-26", lCalendar.Holidays));
    return lCalendar;
}

// Every Classify call selects this one team; the tickets that need a team carry the same id 7.
const tyRestTeams cTeams = {{7, {}, "Service desk", {}, {}}};

// pExtraction is the clock of the unassigned rule and pReport that of the not-updated rule.
// pNbDays is the limit of the latter; tests that need a short span pass 2.
tyClassification Classify(const tyRestTicket& pTicket, TDateTime pExtraction, TDateTime pReport,
                          const tyWorkingTime& pCalendar, int pNbDays = 14)
{
    tyClassificationParams lParams;
    lParams.ExtractionTickets = pExtraction;
    lParams.ReportTime = pReport;
    lParams.NbDays = pNbDays;
    lParams.SelectedTeams = cTeams;
    lParams.WorkingTime = pCalendar;
    return ClassifyTickets({pTicket}, lParams);
}

struct tyUnassignedCase {
    const char* Name;
    TDateTime Creation, Extraction;
    // The same ticket is judged twice: by working minutes and, with the calendar off, by plain
    // elapsed time.
    bool WithCalendar, WithoutCalendar; // listed as unassigned-late (15 minutes)
};

// Minutes count only when whole, and there must be more than 15: 15 min 59.999 s is not late, 16
// min is. Over the weekend, Friday 17:50 to 18:00 gives 10 and Monday 08:00 to 08:05 gives 5, so
// 15 in all and not listed; one minute more lists the ticket.
TEST(WorkingTimeRules, UnassignedCountsWorkingMinutes)
{
    const std::vector<tyUnassignedCase> lCases = {
        {"evening before, read at 07:02", Dec(17, 18, 55), Dec(18, 7, 2), false, true},
        {"10 min in the evening + 6 in the morning", Dec(17, 17, 50), Dec(18, 8, 6), true, true},
        {"16 working minutes in the morning", Dec(17, 18, 55), Dec(18, 8, 16), true, true},
        {"16 working minutes less 1 ms", Dec(17, 18, 55), Dec(18, 8, 15, 59, 999), false, true},
        {"exactly 15 working minutes", Dec(17, 18, 55), Dec(18, 8, 15), false, true},
        {"over the weekend: 10 + 5", Dec(18, 17, 50), Dec(21, 8, 5), false, true},
        {"over the weekend: 10 + 6", Dec(18, 17, 50), Dec(21, 8, 6), true, true},
        {"created on Saturday", Dec(19, 10, 0), Dec(21, 8, 16), true, true},
        {"over Christmas and the weekend", Dec(24, 17, 50), Dec(28, 8, 5), false, true},
        {"read on Christmas morning", Dec(24, 17, 50), Dec(25, 10, 0), false, true},
        {"within the working day", Dec(22, 10, 0), Dec(22, 10, 16), true, true},
        {"within the working day, 15 min", Dec(22, 10, 0), Dec(22, 10, 15, 59, 999), false, false},
        {"created after the extraction, by its distance", Dec(22, 8, 20), Dec(22, 8, 0), true,
         true},
        {"both at night", Dec(22, 19, 0), Dec(22, 23, 59), false, true},
    };
    const tyWorkingTime lOn = OfficeHours();
    tyWorkingTime lOff = lOn;
    // Days, hours and holidays stay as in lOn, so a different result can come only from Enabled.
    lOff.Enabled = false;
    for (const auto& lCase : lCases) {
        tyRestTicket lTicket;
        // The ticket gets neither a user nor a team, and a last update equal to the report time.
        lTicket.creationDate = Stamp(lCase.Creation);
        lTicket.lastUpdate = Stamp(lCase.Extraction);
        EXPECT_EQ(Classify(lTicket, lCase.Extraction, lCase.Extraction, lOn).NbUnassigned(),
                  lCase.WithCalendar ? 1 : 0)
            << lCase.Name;
        EXPECT_EQ(Classify(lTicket, lCase.Extraction, lCase.Extraction, lOff).NbUnassigned(),
                  lCase.WithoutCalendar ? 1 : 0)
            << lCase.Name;
    }
}

struct tyNotUpdatedCase {
    const char* Name;
    TDateTime LastUpdate, Report;
    bool WithCalendar; // listed as not updated (2 working days of 10 hours)
};

// The limit is 2 x 10 = 20 working hours, and it must be exceeded. From Thursday 10:00 to Monday
// 10:00 there are 8 + 10 + 2 = 20 hours, so one more millisecond tips it. Over Christmas,
// Wednesday gives 8, Thursday 10 and Monday 2, with nothing for the holiday. An update after the
// report is not measured by its distance, unlike a creation after the extraction: 17 to 28 Dec
// would be far over the limit.
TEST(WorkingTimeRules, NotUpdatedCountsWorkingDays)
{
    const std::vector<tyNotUpdatedCase> lCases = {
        {"Thursday to Monday, exactly 2 working days", Dec(17, 10, 0), Dec(21, 10, 0), false},
        {"Thursday to Monday, 2 days + 1 ms", Dec(17, 10, 0), Dec(21, 10, 0, 0, 1), true},
        {"over Christmas, exactly 2 working days", Dec(23, 10, 0), Dec(28, 10, 0), false},
        {"over Christmas, 2 days + 1 ms", Dec(23, 10, 0), Dec(28, 10, 0, 0, 1), true},
        {"Friday evening to Wednesday before work", Dec(18, 19, 0), Dec(23, 7, 0), false},
        {"Friday evening to Wednesday 08:00", Dec(18, 19, 0), Dec(23, 8, 0), false},
        {"Friday evening to Wednesday 08:00 + 1 ms", Dec(18, 19, 0), Dec(23, 8, 0, 0, 1), true},
        {"updated after the report time", Dec(28, 10, 0), Dec(17, 10, 0), false},
    };
    for (const auto& lCase : lCases) {
        tyRestTicket lTicket;
        lTicket.assignedUser.name = "Jane";
        lTicket.assignedTeam = {7, "Service desk"};
        lTicket.creationDate = Stamp(lCase.LastUpdate);
        lTicket.lastUpdate = Stamp(lCase.LastUpdate);
        // Both clocks get the report time here; the next test pulls them apart.
        EXPECT_EQ(Classify(lTicket, lCase.Report, lCase.Report, OfficeHours(), 2).NbWithoutUpdate(),
                  lCase.WithCalendar ? 1 : 0)
            << lCase.Name;
    }
}

TEST(WorkingTimeRules, TheCalendarMeasuresEachRuleAgainstItsOwnClock)
{
    // Extraction on Friday morning, report on Monday: rule 1 must not see the
    // weekday working hours up to the report, rule 2 must.
    tyRestTicket lTicket;
    lTicket.assignedTeam = {7, "Service desk"};
    lTicket.creationDate = Stamp(Dec(18, 8, 0));
    lTicket.lastUpdate = Stamp(Dec(17, 10, 0));
    // From 08:00 to the extraction at 08:10 there are 10 minutes, too few for rule 1, while up to
    // the report there would be 12 hours. The last update is 20 hours and 1 ms before the report,
    // just over 2 days, but only 8 h 10 min before the extraction. Swapping the clocks would turn
    // both results round.
    const tyClassification lLists =
        Classify(lTicket, Dec(18, 8, 10), Dec(21, 10, 0, 0, 1), OfficeHours(), 2);
    EXPECT_EQ(lLists.NbUnassigned(), 0);
    EXPECT_EQ(lLists.NbWithoutUpdate(), 1);
}

TEST(WorkingTimeRules, AnEmptyLastUpdateIsFarInThePast)
{
    // No date is set at all, and the limit stays at the default 14 days; the ticket must still be
    // listed.
    tyRestTicket lTicket;
    lTicket.assignedUser.name = "Jane";
    lTicket.assignedTeam = {7, "Service desk"};
    EXPECT_EQ(Classify(lTicket, Dec(21, 10, 0), Dec(21, 10, 0), OfficeHours()).NbWithoutUpdate(),
              1);
}

TEST(WorkingTime, StoredFormsReadBackAndBadValuesKeepTheDefaults)
{
    TTempDir lDir;
    const std::string lIni = lDir.File("prog.ini");
    // Nothing has been written to the file yet, so this reads the defaults, which must equal those
    // of a fresh tyWorkingTime.
    const tyWorkingTime lDefault = ReadConfigWorkingTime(lIni);
    EXPECT_FALSE(lDefault.Enabled);
    EXPECT_EQ(lDefault.Days, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(lDefault.StartMinute, 8 * 60);
    EXPECT_EQ(lDefault.EndMinute, 18 * 60);
    EXPECT_TRUE(lDefault.Holidays.empty());
    EXPECT_EQ(lDefault, tyWorkingTime{});

    tyWorkingTime lCalendar = OfficeHours();
    // Each member now differs from its default, so a key lost in saving or reading would show.
    lCalendar.Days = {1, 2, 3, 4, 5, 6};
    lCalendar.StartMinute = 7 * 60 + 30;
    lCalendar.EndMinute = 16 * 60 + 45;
    // Parsing replaces the earlier holidays: 26 Dec is gone from the file below. The dates come
    // unsorted and with a space, and are saved in order without it.
    ASSERT_TRUE(ParseHolidays("2027-01-01, 2026-12-25", lCalendar.Holidays));
    SaveConfigWorkingTime(lIni, lCalendar);
    EXPECT_EQ(ReadFileBytes(lIni), "[WorkingTime]\nEnabled=1\nDays=1,2,3,4,5,6\n"
                                   "Start=07:30\nEnd=16:45\n"
                                   "Holidays=2026-12-25,2027-01-01\n");
    EXPECT_EQ(ReadConfigWorkingTime(lIni), lCalendar);

    // Each line is bad in its own way: a switch that is neither 0 nor 1, a day beyond 7, a start
    // after the end although both are valid times, and a date that does not exist. All must fall
    // back to the defaults.
    WriteFileBytes(lIni, "[WorkingTime]\r\nEnabled=2\r\nDays=1,8\r\nStart=18:00\r\n"
                         "End=08:00\r\nHolidays=2026-02-30\r\n");
    EXPECT_EQ(ReadConfigWorkingTime(lIni), tyWorkingTime{});
}

// A moment is working time on a working day that is no holiday, from Start
// included to End excluded, to the millisecond; the same whatever the year.
TEST(WorkingTime, AMomentIsWorkingTimeFromStartUpToEnd)
{
    // Enabled stays false: TWorkingCalendar answers from days, hours and holidays whatever the
    // switch says.
    tyWorkingTime lCalendar; // Monday to Friday, 08:00-18:00
    // The second holiday lies before the origin of TDateTime, so the day must be found correctly
    // for negative values too.
    ASSERT_TRUE(ParseHolidays("2027-01-01,1899-12-29", lCalendar.Holidays));
    const TWorkingCalendar lWorking(lCalendar);
    // A TDateTime counts days, so this is one millisecond. Subtracting it is floating-point
    // arithmetic, and the result is only close to the exact moment.
    const TDateTime lMs = 1.0 / cMsPerDay;
    const struct {
        const char* Name;
        TDateTime Moment;
        bool Working;
    } cRows[] = {
        {"Monday 08:00", EncodeDateTime(2027, 1, 4, 8, 0), true},
        {"Monday 07:59:59.999", EncodeDateTime(2027, 1, 4, 8, 0) - lMs, false},
        {"Monday 17:59:59.999", EncodeDateTime(2027, 1, 4, 18, 0) - lMs, true},
        {"Monday 18:00", EncodeDateTime(2027, 1, 4, 18, 0), false},
        {"Monday midnight", EncodeDateTime(2027, 1, 4), false},
        {"Saturday noon", EncodeDateTime(2027, 1, 9, 12, 0), false},
        {"Sunday noon", EncodeDateTime(2027, 1, 10, 12, 0), false},
        {"a holiday on a Friday", EncodeDateTime(2027, 1, 1, 12, 0), false},
        {"the Friday after", EncodeDateTime(2027, 1, 8, 12, 0), true},
        {"a Thursday before the origin", EncodeDateTime(1899, 12, 28, 12, 0), true},
        {"the holiday before the origin", EncodeDateTime(1899, 12, 29, 12, 0), false},
        {"far ahead, a Wednesday", EncodeDateTime(2200, 1, 1, 9, 30), true},
    };
    for (const auto& lRow : cRows)
        EXPECT_EQ(lWorking.IsWorkingMoment(lRow.Moment), lRow.Working) << lRow.Name;
}

} // namespace
