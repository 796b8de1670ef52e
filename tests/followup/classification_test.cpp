/*
 * The tests feed ClassifyTickets hand-made tickets and check which ones it lists under each of
 * three rules: no assigned user, no recent update, and the tenExchangesAdded mark. A test starts
 * from a fixture ticket that meets none of the rules, then changes just the fields its case needs,
 * so a wrong result points at one rule. Times are written as text by Stamp, relative to either the
 * extraction time or the report time, because the first rule measures from the former and the
 * second from the latter. Limits are probed to the millisecond on both sides.
 */
#include <gtest/gtest.h>

#include "common/datetime.h"
#include "followup/classification.h"

namespace {

// Local wall-clock text in the service's format, pMs milliseconds after pBase.
std::string Stamp(TDateTime pBase, long long pOffsetMs)
{
    // Wall-clock arithmetic: no daylight-saving shift may creep in.
    const QDateTime lLocal = QDateTimeFromDateTime(pBase);
    // Stamp(cExtraction, -cMinute) gives "2024-03-05T14:06:09.123+02:00". The offset is quoted,
    // fixed text, so it stays the same whatever the time zone of the machine running the tests.
    const QDateTime lValue = QDateTime(lLocal.date(), lLocal.time(), Qt::UTC).addMSecs(pOffsetMs);
    return lValue.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'+02:00'")).toStdString();
}

const TDateTime cExtraction = EncodeDateTime(2024, 3, 5, 14, 7, 9, 123);
const TDateTime cNow = EncodeDateTime(2024, 3, 20, 9, 30, 0, 456);
constexpr long long cMinute = 60000;
constexpr long long cDay = 86400000;

// Baseline that meets no rule. It was created a full day before the extraction, so the user name
// alone keeps it out of the unassigned list. Its update is one minute old and its team 7 is the
// one in cTeams, so ageing lastUpdate is enough to make it stale.
tyRestTicket Ticket(std::int32_t pId)
{
    tyRestTicket lTicket;
    lTicket.id = pId;
    lTicket.creationDate = Stamp(cExtraction, -cDay);
    lTicket.lastUpdate = Stamp(cNow, -cMinute);
    lTicket.assignedUser.name = "Jane Operator";
    lTicket.assignedTeam = {7, "Service desk"};
    lTicket.status._reference = "In progress";
    return lTicket;
}

// The followed team of the fixture tickets.
const tyRestTeams cTeams = {{7, {}, "Service desk", {}, {}}};

// StatusToIgnore, NbMinutes and NbDays keep their defaults. The boundary cases below rely on those
// defaults acting as 15 minutes and 14 days.
tyClassificationParams Params()
{
    tyClassificationParams lParams;
    lParams.ExtractionTickets = cExtraction;
    lParams.ReportTime = cNow;
    lParams.SelectedTeams = cTeams;
    return lParams;
}

bool IsUnassigned(const tyRestTicket& pTicket)
{
    return ClassifyTickets({pTicket}, Params()).NbUnassigned() == 1;
}

struct tyUnassignedCase {
    const char* Name;
    std::string User;
    long long CreatedMsBeforeExtraction;
    bool Expected;
};

TEST(UnassignedRule, BoundariesAndUserNames)
{
    // Age counts in whole minutes and must exceed 15: 15 min 59.999 s still counts as 15, while 16
    // min passes. The sign is dropped, so a creation 17 minutes after the extraction counts as 17
    // and is late.
    const std::vector<tyUnassignedCase> lCases = {
        {"15 min 59 s is not late", "", 15 * cMinute + 59000, false},
        {"15 min 59.999 s is not late", "", 16 * cMinute - 1, false},
        {"16 min is late", "", 16 * cMinute, true},
        {"exactly 15 min is not late", "", 15 * cMinute, false},
        {"created in the future counts by its distance", "", -17 * cMinute, true},
        {"future but close is not late", "", -15 * cMinute, false},
        {"blank user name is no user", " \t ", 20 * cMinute, true},
        {"control characters only is no user", "\r\n", 20 * cMinute, true},
        {"assigned user is never unassigned", "Jane", 300 * cMinute, false},
        {"user with surrounding blanks is assigned", "  Jane  ", 300 * cMinute, false},
    };
    for (const auto& lCase : lCases) {
        tyRestTicket lTicket = Ticket(1);
        lTicket.assignedUser.name = lCase.User;
        // The minus sign turns "before extraction" into an offset; a negative case value therefore
        // lands after the extraction.
        lTicket.creationDate = Stamp(cExtraction, -lCase.CreatedMsBeforeExtraction);
        EXPECT_EQ(IsUnassigned(lTicket), lCase.Expected) << lCase.Name;
    }
}

TEST(UnassignedRule, ComparesWithTheExtractionTimeNotTheReportTime)
{
    tyRestTicket lTicket = Ticket(1);
    lTicket.assignedUser.name.clear();
    lTicket.creationDate = Stamp(cExtraction, -5 * cMinute);
    tyClassificationParams lParams = Params();
    // TDateTime counts in days, so 1.0 is one day. The ticket is 5 minutes old against the
    // extraction time but 1445 minutes old against this report time.
    lParams.ReportTime = cExtraction + 1.0; // a day later: would be late if measured against it
    EXPECT_TRUE(ClassifyTickets({lTicket}, lParams).Unassigned.empty());
}

struct tyNotUpdatedCase {
    const char* Name;
    long long UpdatedMsBeforeNow;
    std::string Status;
    std::int32_t TeamId;
    bool Expected;
};

TEST(NotUpdatedRule, BoundariesStatusesAndTeams)
{
    const std::vector<std::string> lIgnore = {"Planned (without SLA)", "Waiting"};
    const tyRestTeams lTeams = {{7, {}, "Service desk", {}, {}}, {9, {}, "Network", {}, {}}};
    // Unlike the minutes of the unassigned rule, this age is not cut to whole units: a single
    // millisecond beyond 14 days makes a ticket stale. Ignored statuses match as whole texts
    // without regard to letter case, and team id 0 is never a followed team.
    const std::vector<tyNotUpdatedCase> lCases = {
        {"exactly 14 days is not stale", 14 * cDay, "In progress", 7, false},
        {"14 days + 1 ms is stale", 14 * cDay + 1, "In progress", 7, true},
        {"14 days - 1 ms is not stale", 14 * cDay - 1, "In progress", 7, false},
        {"second followed team", 20 * cDay, "New", 9, true},
        {"ignored status", 20 * cDay, "Waiting", 7, false},
        {"ignored status in another letter case", 20 * cDay, "PLANNED (WITHOUT sla)", 7, false},
        {"status that only contains an ignored one", 20 * cDay, "Waiting list", 7, true},
        {"team not followed", 20 * cDay, "In progress", 8, false},
        {"no team", 20 * cDay, "In progress", 0, false},
    };
    tyClassificationParams lParams = Params();
    lParams.StatusToIgnore = lIgnore;
    lParams.SelectedTeams = lTeams;
    for (const auto& lCase : lCases) {
        tyRestTicket lTicket = Ticket(1);
        lTicket.lastUpdate = Stamp(cNow, -lCase.UpdatedMsBeforeNow);
        lTicket.status._reference = lCase.Status;
        lTicket.assignedTeam.id = lCase.TeamId;
        EXPECT_EQ(ClassifyTickets({lTicket}, lParams).NbWithoutUpdate(), lCase.Expected ? 1 : 0)
            << lCase.Name;
    }
}

TEST(NotUpdatedRule, EmptyLastUpdateIsStale)
{
    tyRestTicket lTicket = Ticket(1);
    lTicket.lastUpdate.clear();
    EXPECT_EQ(ClassifyTickets({lTicket}, Params()).NbWithoutUpdate(), 1);
}

TEST(NotUpdatedRule, ComparesWithTheReportTimeNotTheExtractionTime)
{
    tyRestTicket lTicket = Ticket(1);
    // From 4 March 14:07:09 to 20 March 09:30:00 is more than 15 days, past the limit of 14,
    // whereas only one day separates the update from the extraction.
    lTicket.lastUpdate = Stamp(cExtraction, -cDay); // 1 day before extraction, 16 before now
    EXPECT_EQ(ClassifyTickets({lTicket}, Params()).NbWithoutUpdate(), 1);
}

TEST(ClassifyTickets, ListsEachTicketUnderEveryRuleItMeetsInListOrder)
{
    tyRestTickets lTickets;
    tyRestTicket lQuiet = Ticket(10); // meets nothing
    tyRestTicket lAll = Ticket(11);   // meets all three
    lAll.assignedUser.name.clear();
    lAll.creationDate = Stamp(cExtraction, -60 * cMinute);
    lAll.lastUpdate = Stamp(cNow, -30 * cDay);
    lAll.tenExchangesAdded = true;
    tyRestTicket lMarked = Ticket(12); // rule 3 only, though assigned to an unfollowed team
    lMarked.tenExchangesAdded = true;
    lMarked.assignedTeam.id = 99;
    lMarked.lastUpdate = Stamp(cNow, -30 * cDay);
    tyRestTicket lUnassigned = Ticket(13); // rule 1 only: no team, no status test
    lUnassigned.assignedUser.name.clear();
    lUnassigned.assignedTeam = {};
    lUnassigned.status._reference = "Waiting";
    lUnassigned.creationDate = Stamp(cExtraction, -16 * cMinute);
    // The result vectors hold positions in this list, not ticket ids: lQuiet is 0, lAll 1, lMarked
    // 2 and lUnassigned 3.
    lTickets = {lQuiet, lAll, lMarked, lUnassigned};

    tyClassificationParams lParams = Params();
    // Ignoring "Waiting" must not hide lUnassigned from the first rule, since statuses matter to
    // the update rule alone.
    lParams.StatusToIgnore = {"Waiting"};
    const tyClassification lResult = ClassifyTickets(lTickets, lParams);
    EXPECT_EQ(lResult.Unassigned, (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(lResult.WithoutUpdate, (std::vector<std::size_t>{1}));
    EXPECT_EQ(lResult.Gt10Exch, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(lResult.NbUnassigned(), 2);
    EXPECT_EQ(lResult.NbWithoutUpdate(), 1);
    EXPECT_EQ(lResult.NbGt10Exch(), 2);
}

TEST(ClassifyTickets, ThresholdsComeFromTheParameters)
{
    tyRestTicket lTicket = Ticket(1);
    lTicket.assignedUser.name.clear();
    lTicket.creationDate = Stamp(cExtraction, -31 * cMinute);
    // One millisecond over three days: stale with NbDays at 3, not with 4. Likewise the 31 minutes
    // above exceed a limit of 30 but not one of 31, because both comparisons are strict.
    lTicket.lastUpdate = Stamp(cNow, -3 * cDay - 1);
    tyClassificationParams lParams = Params();
    lParams.NbMinutes = 30;
    lParams.NbDays = 3;
    EXPECT_EQ(ClassifyTickets({lTicket}, lParams).NbUnassigned(), 1);
    EXPECT_EQ(ClassifyTickets({lTicket}, lParams).NbWithoutUpdate(), 1);
    lParams.NbMinutes = 31;
    lParams.NbDays = 4;
    EXPECT_EQ(ClassifyTickets({lTicket}, lParams).NbUnassigned(), 0);
    EXPECT_EQ(ClassifyTickets({lTicket}, lParams).NbWithoutUpdate(), 0);
}

} // namespace
