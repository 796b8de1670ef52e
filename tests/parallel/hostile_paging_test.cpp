// "Get tickets" and the operators list against a simulator whose answers never
// run out or hold far more than asked for: each ends by itself, in bounded
// memory, with what it read and the failures that say why it is incomplete,
// whatever the bound on parallel requests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "common/datetime.h"
#include "common/trace.h"
#include "followup/ticketretrieval.h"
#include "rest/serviceclient.h"
#include "support/peakmemory.h"
#include "support/suitesimulator.h"
#include "support/ticketingorganizations.h"
#include "support/varnelsim.h"

namespace {

using TClock = std::chrono::steady_clock;
constexpr long cGiB = 1024L * 1024 * 1024;

// pText as a JSON string's content.
std::string Escaped(const std::string& pText)
{
    // Only quotes and backslashes are escaped, so {"id":1} becomes {\"id\":1}. Line breaks and
    // other control characters pass through as they are and would make the JSON invalid; callers
    // must not pass any.
    std::string lOut;
    for (const char c : pText) {
        if (c == '"' || c == '\\')
            lOut += '\\';
        lOut += c;
    }
    return lOut;
}

// A simulator rule: requests of pPath whose body holds pMatch get pBody.
std::string Rule(const std::string& pPath, const std::string& pMatch, const std::string& pBody)
{
    // pMatch and pBody are JSON fragments set inside JSON strings, hence the escaping; pPath goes
    // in as it stands. The answer has status 200, so the client sees a success whose content alone
    // is wrong.
    return R"({"path":")" + pPath + R"(","bodyContains":")" + Escaped(pMatch) +
           R"(","action":"status","status":200,"body":")" + Escaped(pBody) + R"("})";
}

// A page object with the totals given and pElements as its content.
std::string PageObject(long long pTotalPages, long long pTotalElements,
                       const std::string& pElements)
{
    // The totals are not checked against pElements. The cases rely on that to announce 2147483647
    // pages or to put millions of elements on one page. pElements must already be separated by
    // commas.
    return R"({"totalNumberOfPages":)" + std::to_string(pTotalPages) +
           R"(,"totalNumberOfElements":)" + std::to_string(pTotalElements) + R"(,"content":[)" +
           pElements + "]}";
}

// pCount tickets with the members a real one has, ids from pFirst.
std::string FullTickets(int pFirst, int pCount)
{
    // Ids run from pFirst to pFirst + pCount - 1. The 200 letters of description give each ticket
    // some weight, so that the memory bounds mean something.
    std::string lList;
    for (int i = 0; i < pCount; ++i) {
        const std::string lId = std::to_string(pFirst + i);
        lList +=
            (i ? "," : "") + std::string(R"({"id":)") + lId +
            R"(,"type":"INCIDENT","title":"Printer )" + lId + R"( out of paper","description":")" +
            std::string(200, 'd') +
            R"(","creationDate":"2024-03-05T14:07:09.123+01:00","lastUpdate":"2024-03-06T10:00:00.000+01:00","organization":{"id":1,"name":"Acme"},"assignedTeam":{"id":10,"name":"Desk"},"assignedUser":{"id":5,"name":"Bob"},"priority":{"id":2,"reference":"P2"},"status":{"id":4,"reference":"In progress","category":"IN_PROGRESS"},"checks":[{"id":1,"description":"c"}]})";
    }
    return lList;
}

// pCount bare elements.
std::string BareElements(size_t pCount)
{
    std::string lList;
    // Each element takes two characters and all but the first a comma: 3,000,000 elements make
    // 8,999,999 bytes. Reserving avoids repeated growth of a string this large.
    lList.reserve(3 * pCount);
    for (size_t i = 0; i < pCount; ++i)
        lList += i ? ",{}" : "{}";
    return lList;
}

// The kind is appended as a number, so that one comparison of texts checks the message and the
// kind together.
std::vector<std::string> FailureLines(const tyFailures& pFailures)
{
    std::vector<std::string> lLines;
    for (const auto& lFailure : pFailures)
        lLines.push_back(FailureLogText(lFailure) + " (kind " +
                         std::to_string(static_cast<int>(lFailure.Kind)) + ")");
    return lLines;
}

// Must spell the suffix exactly as FailureLines does, since expected texts are built with it.
std::string KindText(TFailureKind pKind)
{
    return " (kind " + std::to_string(static_cast<int>(pKind)) + ")";
}

// One simulator serves the whole suite, while the settings, token, clock and selection are made
// anew for each test. A test sets its faults after SetUp, then runs the command at several bounds
// and expects the same result from each.
class HostilePaging : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sSim = StartSuiteSimulator({{}, "organizations=2,tickets=30,seed=5", 0, {}});
    }
    static void TearDownTestSuite() { StopSuiteSimulator(sSim); }
    void SetUp() override
    {
        // Faults are cleared first, because the token and the organizations below must come from
        // the simulator's ordinary answers.
        sSim->ClearFaults();
        SetClock(&FClock);
        sSim->UseFor(FICI);
        TdmRest lRest;
        ASSERT_TRUE(lRest.GetToken(FICI));
        SelectBoth();
        // Two are required here even though one is kept, so that a test may call SelectBoth again
        // to get both.
        ASSERT_EQ(FSelected.size(), 2u);
        FSelected.resize(1); // both only where a case says so
    }
    void SelectBoth() { FSelected = TicketingOrganizations(FICI); }
    void TearDown() override
    {
        sSim->ClearFaults();
        // The clock is a member of the fixture, so the global pointer must be reset before the
        // fixture is destroyed.
        SetClock(nullptr);
    }

    // Pages count from 0 in requests and from 1 in failure texts: OrgMatch(1) picks what is
    // reported as page 2. The part after the number singles out the query for the whole list from
    // the searches, and keeps page 1 from matching page 10. The text stops inside the sort key on
    // purpose; it only has to be found in the body.
    std::string OrgMatch(int pPage, bool pAllTickets = true) const
    {
        return "\"organizationId\":" + std::to_string(FSelected[0].id) +
               ",\"page\":" + std::to_string(pPage) +
               (pAllTickets ? ",\"pageSize\":500,\"sort" : "");
    }

    struct tyOutcome {
        size_t Tickets = 0;
        std::vector<std::string> Failures;
        double Seconds = 0;
        long PeakGrowth = 0; // bytes above the resident memory at the start
    };
    // Runs the command once at the given bound and keeps only the count, the failure texts, the
    // time and the memory growth, so that no run holds its tickets while the next is measured.
    tyOutcome GetTicketsAt(int pBound)
    {
        SendDebugClear();
        FICI.MaxParallelRequests = pBound;
        tyOutcome lOutcome;
        // The peak is reset before it is read, so lBefore is the memory in use now and not the
        // peak of an earlier run.
        ResetPeakMemory();
        const long lBefore = PeakMemoryKiB();
        const auto lStart = TClock::now();
        {
            // The tickets and the client are released at the end of this block, and that time is
            // counted too. The peak is a high-water mark, so reading it after the release loses
            // nothing.
            std::vector<std::string> lLog;
            tyRestTickets lTickets;
            TDateTime lExtraction = 0;
            tyGetTicketsData lData{FSelected, FICI, lLog, lTickets, lExtraction};
            TNullProgress lProgress;
            TdmRest lRest;
            EXPECT_TRUE(GetTickets(lRest, lData, lProgress, [] {}));
            lOutcome.Tickets = lTickets.size();
            lOutcome.Failures = FailureLines(lRest.TakeFailures());
        }
        lOutcome.Seconds = std::chrono::duration<double>(TClock::now() - lStart).count();
        // PeakMemoryKiB counts in KiB; the limits in the tests are in bytes.
        lOutcome.PeakGrowth = (PeakMemoryKiB() - lBefore) * 1024;
        SendDebugClear();
        return lOutcome;
    }

    static TVarnelSim* sSim;
    TFixedClock FClock{45658.5};
    tyVarnelITSM FICI;
    tyRestOrganizations FSelected;
};

TVarnelSim* HostilePaging::sSim = nullptr;

TEST_F(HostilePaging, AnswersThatNeverRunOutOrHoldTooMuchEndInBoundedMemory)
{
    const std::string lPath = "/api/ticket/list/open";
    const std::string lName = FSelected[0].name;
    const std::string lMost = std::to_string(0x7FFFFFFF);
    const std::string lLimit =
        ": limit of 200000 tickets reached" + KindText(TFailureKind::fkLimitReached);
    const std::string lWrong = KindText(TFailureKind::fkWrongAnswer);
    const std::string lMillions = BareElements(3000000);     // 9 MB
    const std::string lMoreMillions = BareElements(6000000); // 18 MB
    // Each page of the whole list gives its 500, up to a ceiling of 5,000.
    std::vector<std::string> lEndlessOverfull;
    // Ten pages of 500 fill the ceiling of 5,000. Each overfull page gives its first 500 tickets
    // and one failure; the eleventh page is refused.
    for (int lPage = 1; lPage <= 10; ++lPage)
        lEndlessOverfull.push_back(lName + " / all tickets / page " + std::to_string(lPage) +
                                   ": 6000000 tickets on a page of 500" + lWrong);
    // With the ceiling used up by the whole list, both searches stop at their first page.
    for (const char* lWhere :
         {" / all tickets / page 11", " / English search / page 1", " / French search / page 1"})
        lEndlessOverfull.push_back(lName + lWhere + ": limit of 5000 tickets reached" +
                                   KindText(TFailureKind::fkLimitReached));
    // Faults is a JSON array of rules in which the first match wins: the rule for a single page
    // must stand before a broader one that would match it too.
    const struct {
        const char* Name;
        std::string Faults;
        size_t Tickets;
        std::vector<std::string> Failures;
        // Bytes of the one large answer the memory is bounded by; 0: several
        // answers, or the ceiling alone, make the peak.
        size_t Answer;
        std::int32_t MaxTickets = 200000;
    } cCases[] = {
        {"every page full, 2^31-1 pages and tickets announced, for every query",
         "[" +
             Rule(lPath,
                  "\"organizationId\":", PageObject(0x7FFFFFFF, 0x7FFFFFFF, FullTickets(1, 500))) +
             "]",
         200000,
         {lName + " / all tickets / page 401" + lLimit,
          lName + " / English search / page 1" + lLimit,
          lName + " / French search / page 1" + lLimit},
         0},
        {"an honest first page, then pages that never run out",
         "[" + Rule(lPath, OrgMatch(0), PageObject(3, 1234, FullTickets(1, 500))) + "," +
             Rule(lPath, "\"pageSize\":500,\"sort",
                  PageObject(0x7FFFFFFF, 0x7FFFFFFF, FullTickets(501, 500))) +
             "]",
         1500,
         {lName + " / all tickets / page 3: 1500 of " + lMost + " tickets read" + lWrong},
         0},
        {"every page of every query six million bare elements, pages that never run out",
         "[" +
             Rule(lPath, "\"organizationId\":", PageObject(0x7FFFFFFF, 0x7FFFFFFF, lMoreMillions)) +
             "]",
         5000, lEndlessOverfull, 0, 5000},
        {"a first page of three million bare elements",
         "[" + Rule(lPath, OrgMatch(0), PageObject(1, 3000000, lMillions)) + "]",
         500,
         {lName + " / all tickets / page 1: 3000000 tickets on a page of 500" + lWrong},
         lMillions.size()},
        {"a middle page of six million bare elements",
         "[" + Rule(lPath, OrgMatch(0), PageObject(3, 1100, FullTickets(1, 500))) + "," +
             Rule(lPath, OrgMatch(1), PageObject(3, 1100, lMoreMillions)) + "," +
             Rule(lPath, OrgMatch(2), PageObject(3, 1100, FullTickets(2001, 100))) + "]",
         1100,
         {lName + " / all tickets / page 2: 6000000 tickets on a page of 500" + lWrong},
         lMoreMillions.size()},
    };
    // At 500 a page, 200000 tickets fill 400 pages, so page 401 is the first refused. After an
    // honest first page its 3 pages hold, whatever later pages announce: 3 x 500 = 1500 tickets
    // are read, then the mismatch is reported. An overfull middle page gives 500 and the reading
    // goes on: 500 + 500 + 100 = 1100.
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        sSim->SetFaults(lCase.Faults);
        FICI.MaxTickets = lCase.MaxTickets;
        // One request at a time, then six: tickets and failures must be the same, in the same
        // order.
        for (const int lBound : {1, 6}) {
            SCOPED_TRACE(lBound);
            const tyOutcome lOutcome = GetTicketsAt(lBound);
            EXPECT_EQ(lOutcome.Tickets, lCase.Tickets);
            EXPECT_EQ(lOutcome.Failures, lCase.Failures);
            EXPECT_LT(lOutcome.Seconds, 120.0);
            EXPECT_LT(lOutcome.PeakGrowth, cGiB);
            // Where one answer makes the peak, the limit is tighter than 1 GiB: 20 times 9 MB is
            // about 180 MB, 20 times 18 MB about 360 MB.
            if (lCase.Answer > 0) {
                EXPECT_LT(lOutcome.PeakGrowth, 20 * static_cast<long>(lCase.Answer));
            }
        }
    }
}

// Every query of several organizations pages for ever: what the workers read
// ahead stays within what the ceiling leaves, at the largest bound too.
TEST_F(HostilePaging, TheReadAheadOfEveryQueryStaysWithinTheCeiling)
{
    // SetUp kept only the first organization; this test needs the queries of both.
    SelectBoth();
    ASSERT_EQ(FSelected.size(), 2u);
    sSim->SetFaults("[" +
                    Rule("/api/ticket/list/open", "\"organizationId\":",
                         PageObject(0x7FFFFFFF, 0x7FFFFFFF, FullTickets(1, 500))) +
                    "]");
    const std::string lLimit =
        ": limit of 200000 tickets reached" + KindText(TFailureKind::fkLimitReached);
    // The first organization's whole list uses up the ceiling and fails at page 401. The other
    // five of the six queries (2 organizations x 3) are then refused at page 1, reported in query
    // order.
    std::vector<std::string> lExpected = {FSelected[0].name + " / all tickets / page 401" + lLimit};
    for (const auto& lOrganization : FSelected)
        for (const std::string lQuery : {"all tickets", "English search", "French search"})
            if (lOrganization.id != FSelected[0].id || lQuery != "all tickets")
                lExpected.push_back(lOrganization.name + " / " + lQuery + " / page 1" + lLimit);
    // 32 is the largest bound the settings accept. Every query could be read ahead without end, so
    // the memory limit shows that the pages held in advance stay bounded.
    for (const int lBound : {1, 32}) {
        SCOPED_TRACE(lBound);
        const tyOutcome lOutcome = GetTicketsAt(lBound);
        EXPECT_EQ(lOutcome.Tickets, 200000u);
        EXPECT_EQ(lOutcome.Failures, lExpected);
        EXPECT_LT(lOutcome.Seconds, 120.0);
        EXPECT_LT(lOutcome.PeakGrowth, cGiB);
    }
}

TEST_F(HostilePaging, OperatorsThatNeverRunOutOrHoldTooMuchEndBounded)
{
    // Every page repeats the same 500 ids. The expected 20000 shows that operators are counted as
    // read and not merged by id.
    std::string lOperators;
    for (int i = 0; i < 500; ++i)
        lOperators +=
            (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i + 1) +
            R"(,"login":"op","notificationEmail":"op@example.test","teams":[{"id":1,"name":"Desk"}]})";
    const std::string lMillions = BareElements(3000000);
    const struct {
        const char* Name;
        std::string Faults;
        size_t Operators;
        std::string Failure;
        size_t Answer; // bytes of the largest answer (0: memory bounded by the ceiling only)
    } cCases[] = {
        {"every page full, 2^31-1 pages announced",
         "[" +
             Rule("/api/operators/list", "pageRequest",
                  PageObject(0x7FFFFFFF, 0x7FFFFFFF, lOperators)) +
             "]",
         20000,
         "operators / page 41: limit of 20000 operators reached" +
             KindText(TFailureKind::fkLimitReached),
         0},
        {"a page of three million bare elements",
         "[" + Rule("/api/operators/list", "pageRequest", PageObject(1, 3000000, lMillions)) + "]",
         500,
         "operators / page 1: 3000000 operators on a page of 500" +
             KindText(TFailureKind::fkWrongAnswer),
         lMillions.size()},
    };
    // 20000 operators fill 40 pages of 500, hence the failure at page 41. The overfull page gives
    // its first 500 and one failure.
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        sSim->SetFaults(lCase.Faults);
        for (const int lBound : {1, 6}) {
            SCOPED_TRACE(lBound);
            FICI.MaxParallelRequests = lBound;
            ResetPeakMemory();
            const long lBefore = PeakMemoryKiB();
            const auto lStart = TClock::now();
            TdmRest lRest;
            // The token that SetUp obtained is set directly, so no login is part of the measured
            // run.
            lRest.FToken = FICI.API.Token;
            EXPECT_EQ(lRest.GET_OperatorsList(FICI).size(), lCase.Operators);
            EXPECT_LT(std::chrono::duration<double>(TClock::now() - lStart).count(), 60.0);
            const long lGrowth = (PeakMemoryKiB() - lBefore) * 1024;
            EXPECT_LT(lGrowth, cGiB / 4);
            // 20 times 9 MB is about 180 MB, below the general limit of 256 MiB.
            if (lCase.Answer > 0) {
                EXPECT_LT(lGrowth, 20 * static_cast<long>(lCase.Answer));
            }
            // Exactly one failure is expected, so a repeated or additional one fails the test as
            // well.
            EXPECT_EQ(FailureLines(lRest.TakeFailures()), std::vector<std::string>{lCase.Failure});
        }
    }
}

} // namespace
