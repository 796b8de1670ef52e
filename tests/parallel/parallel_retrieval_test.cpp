// The same results, run log, trace and progress whether the requests go one
// after the other or several at once, for the paging and failure cases of
// "Get tickets" and of the teams' details.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/datetime.h"
#include "common/regional.h"
#include "common/trace.h"
#include "followup/ticketgridmodel.h"
#include "followup/ticketretrieval.h"
#include "rest/serviceclient.h"
#include "support/recordingprogress.h"
#include "support/suitesimulator.h"
#include "support/ticketingorganizations.h"
#include "support/varnelsim.h"
#include "ticketdigest.h"

namespace {

// Everything a run shows the user or writes to a file.
struct tyRunOutput {
    // Stays true even when pages or whole organizations fail: each row of the bound test expects
    // true, and what went wrong shows in Failures.
    bool Result = false;
    std::vector<std::string> Tickets;
    std::vector<std::string> Log;
    std::vector<std::string> Trace; // kind and text, indentation included
    std::vector<std::string> Progress;
    std::vector<std::string> Failures; // FailureLogText, kind and pages
};

// The kind is printed as its number, so expected texts must build it from the TFailureKind
// enumerator. The last number is 0 when the first page already failed, as no answer has given a
// page count by then.
std::vector<std::string> FailureLines(const tyFailures& pFailures)
{
    std::vector<std::string> lLines;
    for (const auto& lFailure : pFailures)
        lLines.push_back(FailureLogText(lFailure) + " (kind " +
                         std::to_string(static_cast<int>(lFailure.Kind)) + ", of " +
                         std::to_string(lFailure.Pages) + ")");
    return lLines;
}

// Reads whatever the trace holds at that moment, so a caller that wants one run's lines has to
// call SendDebugClear before it.
std::vector<std::string> TraceLines()
{
    std::vector<std::string> lLines;
    for (const auto& lMessage : TraceMessages())
        lLines.push_back(TraceFormatLine(lMessage));
    return lLines;
}

// pFrom must not be empty: an empty text is found at every position and the loop would not end.
void Replace(std::string& pText, const std::string& pFrom, const std::string& pTo)
{
    // The search goes on behind the inserted text, so a pTo that contains pFrom is not replaced
    // again.
    for (size_t lPos = pText.find(pFrom); lPos != std::string::npos;
         lPos = pText.find(pFrom, lPos + pTo.size()))
        pText.replace(lPos, pFrom.size(), pTo);
}

// A rule of the simulator: the ticket page whose body holds pMatch is
// answered with pBody.
std::string PageRule(const std::string& pMatch, const std::string& pBody)
{
    std::string lRule = R"({"path":"/api/ticket/list/open","bodyContains":")";
    // Both parts go through one loop so that their quotes are escaped alike; the \x01 between them
    // becomes the JSON that closes "bodyContains" and opens "body". Thus "page":1 is written as
    // \"page\":1. Only quotes are escaped: neither part may hold a backslash, a line break or \x01
    // itself.
    for (const char c : pMatch + "\x01" + pBody) {
        if (c == '\x01')
            lRule += R"(","action":"status","status":200,"body":")";
        else
            lRule += c == '"' ? std::string("\\\"") : std::string(1, c);
    }
    return lRule + "\"}";
}

// ORG1's second page of the whole list holding 900 tickets.
std::string OverfullPageRule()
{
    // The totals are those of the normal answers, 3 pages and 1234 tickets, so the size of the
    // page is the only thing wrong with it. The ids run from 900000 to 900899.
    std::string lBody = R"({"totalNumberOfPages":3,"totalNumberOfElements":1234,"content":[)";
    for (int i = 0; i < 900; ++i)
        lBody += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(900000 + i) + "}";
    // The match ends in "sort" because a search has "search" at that place of its request; without
    // it the rule could not tell the whole list from the searches. ORG1 is still a placeholder
    // here, so the rule has to pass through Faults.
    return "[" + PageRule(R"("organizationId":ORG1,"page":1,"pageSize":500,"sort)", lBody + "]}") +
           "]";
}

// Three organizations of 1,234 open tickets each: three pages of 500 for
// the whole list, one page for each search.
class ParallelRetrieval : public testing::Test {
protected:
    // One simulator serves all tests of the suite, so faults set by one test would reach the next
    // if SetUp and TearDown did not clear them.
    static void SetUpTestSuite()
    {
        // The expected counts rest on these numbers: 1234 tickets make pages of 500, 500 and 234,
        // and the three organizations together have 3702.
        sSim = StartSuiteSimulator({{}, "organizations=3,tickets=1234,seed=11", 0, {}});
    }
    static void TearDownTestSuite() { StopSuiteSimulator(sSim); }

    // Faults are cleared before the token and the organizations are requested, since a rule left
    // over could fail those requests. Formats and clock are fixed so that texts with dates do not
    // depend on the machine or on the moment of a run.
    void SetUp() override
    {
        sSim->ClearFaults();
        tyRegionalSettings lRegional;
        lRegional.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
        lRegional.ShortTimeFormat = QStringLiteral("HH:mm");
        lRegional.LongTimeFormat = QStringLiteral("HH:mm:ss");
        SetRegional(lRegional);
        SetClock(&FClock);
        sSim->UseFor(FICI);
        TdmRest lRest;
        ASSERT_TRUE(lRest.GetToken(FICI));
        FSelected = TicketingOrganizations(FICI);
        // The tests index FSelected from 0 to 2 and the rules name ORG1 to ORG3, hence a fatal
        // check.
        ASSERT_EQ(FSelected.size(), 3u);
    }
    void TearDown() override
    {
        // The clock is a member of the fixture, so the global pointer to it must be reset before
        // the fixture is destroyed.
        sSim->ClearFaults();
        SetClock(nullptr);
    }

    // The faults with ORG1, ORG2, ORG3 standing for the organizations' ids.
    std::string Faults(std::string pFaults) const
    {
        // Works for up to nine organizations: with ten, replacing ORG1 would also change the start
        // of ORG10.
        for (size_t i = 0; i < FSelected.size(); ++i)
            Replace(pFaults, "ORG" + std::to_string(i + 1), std::to_string(FSelected[i].id));
        return pFaults;
    }

    // "Get tickets" of the selected organizations at pBound, into pTickets.
    bool GetTicketsAt(int pBound, TdmRest& pRest, tyRestTickets& pTickets)
    {
        // The bound stays in FICI after the call, so later queries that are given FICI run with it
        // too; the test of the reference queries depends on this. Log and extraction time are
        // dropped, while pRest belongs to the caller, who can still look at its connections and
        // failures.
        FICI.MaxParallelRequests = pBound;
        std::vector<std::string> lLog;
        TDateTime lExtraction = 0;
        tyGetTicketsData lData{FSelected, FICI, lLog, pTickets, lExtraction};
        TNullProgress lProgress;
        return GetTickets(pRest, lData, lProgress, [] {});
    }

    // Client, progress, tickets and log are new for each run and the trace is cleared first, so a
    // difference between two runs can come only from the bound or from the order in which answers
    // arrive. Faults are left as the test set them.
    tyRunOutput Run(int pBound)
    {
        SendDebugClear();
        FICI.MaxParallelRequests = pBound;
        tyRunOutput lOutput;
        tyRestTickets lTickets;
        TDateTime lExtraction = 0;
        tyGetTicketsData lData{FSelected, FICI, lOutput.Log, lTickets, lExtraction};
        TRecordingProgress lProgress;
        TdmRest lRest;
        {
            // The inner block ends lCommand before TraceLines is called, so that whatever its
            // destructor traces is part of the output.
            const TTraceMethod lCommand("TfrmMain.GetTickets"); // as the command handler does
            lOutput.Result = GetTickets(lRest, lData, lProgress, [] {});
        }
        lOutput.Tickets = TicketDigests(lTickets);
        lOutput.Trace = TraceLines();
        lOutput.Progress = std::move(lProgress.FCalls);
        lOutput.Failures = FailureLines(lRest.TakeFailures());
        return lOutput;
    }

    // Static because SetUpTestSuite runs before any fixture object exists.
    static TVarnelSim* sSim;
    TFixedClock FClock{45658.5};
    // Tests change the bound and the ceiling in here. Each test gets its own fixture object, so
    // such a change does not reach another test.
    tyVarnelITSM FICI;
    tyRestOrganizations FSelected;
};

TVarnelSim* ParallelRetrieval::sSim = nullptr;

// Expectations rather than assertions, so that one difference does not hide the others. The lists
// compare in order: the same lines in another sequence count as a failure.
void ExpectSameRun(const tyRunOutput& pSequential, const tyRunOutput& pParallel)
{
    EXPECT_EQ(pParallel.Result, pSequential.Result);
    EXPECT_EQ(pParallel.Tickets, pSequential.Tickets);
    EXPECT_EQ(pParallel.Log, pSequential.Log);
    EXPECT_EQ(pParallel.Trace, pSequential.Trace);
    EXPECT_EQ(pParallel.Progress, pSequential.Progress);
    EXPECT_EQ(pParallel.Failures, pSequential.Failures);
}

// Counts lines, not occurrences. An empty pPart is found in every line, which is why the callers
// treat "" apart.
size_t CountContaining(const std::vector<std::string>& pLines, const std::string& pPart)
{
    size_t lCount = 0;
    for (const auto& lLine : pLines)
        lCount += lLine.find(pPart) != std::string::npos;
    return lCount;
}

// The sequential run is checked against the numbers of the table, then the parallel runs against
// the sequential one; a mistake common to all bounds is therefore still caught by the table.
TEST_F(ParallelRetrieval, GetTicketsGivesTheSameWithEveryBound)
{
    // Requests number pages from 0 and failure texts from 1, so a rule on "page":1 shows as "page
    // 2". A failed middle page loses only its own tickets: 3702 - 500 = 3202. An empty page that
    // comes as a valid answer ends the query instead, so the last 234 are missing too: 2468 + 500
    // = 2968. In "the cut" the last page announces 1200, and 34 tickets of each organization are
    // dropped: 3600.
    const struct {
        const char* Name;
        std::string Faults;
        // Tickets of the whole lists only: what the two searches find adds nothing to the total,
        // although their requests can add failures.
        size_t Tickets;      // all organizations together
        const char* Trace;   // a line part the trace must hold ("" none)
        const char* Failure; // a part of every failure the run records ("" none)
        // Three arises in two ways: a rule on one page hits the whole list of each of the three
        // organizations, or a rule on one organization hits its whole list and both of its
        // searches.
        size_t Failures = 1; // how many hold it
    } cCases[] = {
        {"three pages each", "[]", 3 * 1234, "", ""},
        {"failed middle page",
         R"([{"bodyContains":"\"organizationId\":ORG2,\"page\":1,","action":"reset"}])",
         3 * 1234 - 500, "Erreur API : ", "/ all tickets / page 2: "},
        {"server error on every middle page",
         R"([{"path":"/api/ticket/list/open","page":1,"action":"status","status":500}])",
         3 * (1234 - 500), "Erreur API : HTTP 500", "/ all tickets / page 2: HTTP 500", 3},
        {"empty middle page",
         R"([{"path":"/api/ticket/list/open","page":1,"bodyContains":"\"organizationId\":ORG1,","action":"empty"}])",
         500 + 2 * 1234, "RESTResponse.Content = \"\"", "/ page 2: empty answer"},
        {"the cut",
         R"([{"path":"/api/ticket/list/open","page":2,"action":"totals","totalNumberOfElements":1200}])",
         3 * 1200, "", "/ all tickets / page 3: 1234 tickets read, 1200 announced", 3},
        {"a later page announces more pages",
         R"([{"path":"/api/ticket/list/open","page":2,"action":"totals","totalNumberOfPages":5}])",
         3 * 1234, "totalNumberOfPages = 5 non atteint : 3 page(s) lue(s)", ""},
        {"a later page announces fewer pages",
         R"([{"path":"/api/ticket/list/open","page":1,"bodyContains":"\"organizationId\":ORG3,","action":"totals","totalNumberOfPages":2}])",
         2 * 1234 + 1000, "", "/ all tickets / page 2: 1000 of 1234 tickets read"},
        {"ticket not an object on a middle page",
         R"([{"path":"/api/ticket/list/open","page":1,"bodyContains":"\"organizationId\":ORG1,","action":"nonObjectElement"}])",
         3 * 1234 - 1, "is not an object", "/ all tickets / page 3: 1233 of 1234 tickets read"},
        {"failed organization",
         R"([{"bodyContains":"\"organizationId\":ORG2,","action":"status","status":503}])",
         2 * 1234, "Erreur API : HTTP 503", "/ page 1: HTTP 503", 3},
        {"refused organization",
         R"([{"bodyContains":"\"organizationId\":ORG1,","action":"status","status":404}])",
         2 * 1234, "Pas de tableau \"content\"", "/ page 1: HTTP 404", 3},
        {"an empty page before the last announced one",
         "[" +
             PageRule(R"("organizationId":ORG2,"page":1,"pageSize":500,"sort)",
                      R"({"totalNumberOfPages":3,"totalNumberOfElements":1234,"content":[]})") +
             "]",
         2 * 1234 + 500, "ContentArray.Count = 0",
         "/ all tickets / page 2: empty page, 500 of 1234 tickets read"},
        {"more tickets announced than delivered",
         R"([{"path":"/api/ticket/list/open","page":2,"bodyContains":"\"organizationId\":ORG3,","action":"totals","totalNumberOfElements":1500}])",
         3 * 1234, "", "/ all tickets / page 3: 1234 of 1500 tickets read"},
        {"values of the wrong kind inside tickets",
         "[" +
             PageRule(
                 R"("organizationId":ORG1,"page":0,"pageSize":500,"sort)",
                 R"({"totalNumberOfPages":1,"totalNumberOfElements":3,"content":[{"id":1,"checks":[1],"title":"a"},{"id":2,"customProperties":[{"customProperty":{"id":3}},"x"],"title":"b"},{"id":3,"status":[],"title":"c"}]})") +
             "]",
         3 + 2 * 1234, "\"customProperties\" : élément 1 ignoré", ""},
        {"a page with more tickets than asked for", OverfullPageRule(), 500 + 500 + 234 + 2 * 1234,
         "seuls les 500 premiers", "/ all tickets / page 2: 900 tickets on a page of 500"},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        // The ids are known only after SetUp, so the placeholders are replaced here and not in the
        // table.
        sSim->SetFaults(Faults(lCase.Faults));
        const tyRunOutput lSequential = Run(1);
        EXPECT_TRUE(lSequential.Result);
        EXPECT_EQ(lSequential.Tickets.size(), lCase.Tickets);
        if (*lCase.Trace) {
            EXPECT_GT(CountContaining(lSequential.Trace, lCase.Trace), 0u)
                << testing::PrintToString(lSequential.Trace);
        }
        if (*lCase.Failure) {
            EXPECT_EQ(CountContaining(lSequential.Failures, lCase.Failure), lCase.Failures)
                << testing::PrintToString(lSequential.Failures);
        } else {
            // A row without a failure text demands that nothing at all was recorded, not just that
            // no text matched.
            EXPECT_TRUE(lSequential.Failures.empty())
                << testing::PrintToString(lSequential.Failures);
        }
        // A normal retrieval asks for 15 ticket pages: three of each whole list, and one for each
        // of the six searches. A bound of 6 makes requests wait for each other, 32 leaves room for
        // all of them.
        for (const int lBound : {6, 32}) {
            SCOPED_TRACE(lBound);
            ExpectSameRun(lSequential, Run(lBound));
        }
    }
}

// The ceiling counts the tickets of every query of the retrieval, the
// searches included: the queries after it read nothing and say so, whatever
// the bound.
TEST_F(ParallelRetrieval, TheCeilingCoversEveryQueryOfTheRetrieval)
{
    // The first organization fits in with its 1234 tickets and its searches. The second still gets
    // its first page of 500, and the ceiling is met on its second page.
    FICI.MaxTickets = 2000;
    const tyRunOutput lSequential = Run(1);
    long long lLogged = 0; // the counts of the run log, every query's
    // The count stands behind the last " : ", so the search goes from the end, as a name before it
    // could hold the same separator; + 3 skips the separator. A line ending in " : 1234" adds
    // 1234.
    for (const auto& lLine : lSequential.Log)
        if (lLine.find(" - * ") != std::string::npos && lLine.find(" : ") != std::string::npos)
            lLogged += std::stoll(lLine.substr(lLine.rfind(" : ") + 3));
    // Exactly the ceiling: the page on which it is met is taken in part, not dropped or kept
    // whole.
    EXPECT_EQ(lLogged, 2000);
    const std::string lLimit = ": limit of 2000 tickets reached (kind " +
                               std::to_string(static_cast<int>(TFailureKind::fkLimitReached)) +
                               ", of ";
    // Only the first entry has a page count, 3, because only that query had read a page. The five
    // after it stop before their first page and report 0. The first organization finished below
    // the ceiling and is absent.
    const std::vector<std::string> lExpected = {
        FSelected[1].name + " / all tickets / page 2" + lLimit + "3)",
        FSelected[1].name + " / English search / page 1" + lLimit + "0)",
        FSelected[1].name + " / French search / page 1" + lLimit + "0)",
        FSelected[2].name + " / all tickets / page 1" + lLimit + "0)",
        FSelected[2].name + " / English search / page 1" + lLimit + "0)",
        FSelected[2].name + " / French search / page 1" + lLimit + "0)",
    };
    EXPECT_EQ(lSequential.Failures, lExpected);
    // No exact number here: tickets found by the searches use up the ceiling but do not add to
    // this list, so it holds fewer than 2000 whenever they find something.
    EXPECT_GT(lSequential.Tickets.size(), 1234u);
    for (const int lBound : {6, 32}) {
        SCOPED_TRACE(lBound);
        ExpectSameRun(lSequential, Run(lBound));
    }
    FICI.MaxTickets = tyVarnelITSM().MaxTickets;
}

TEST_F(ParallelRetrieval, SmallAndLargeBoundsAgree)
{
    sSim->SetFaults(Faults(
        R"([{"path":"/api/ticket/list/open","page":1,"bodyContains":"\"organizationId\":ORG2,","action":"reset"}])"));
    const tyRunOutput lSequential = Run(1);
    // 2 is the smallest bound that allows two requests at once, the other end from 32.
    for (const int lBound : {2, 32}) {
        SCOPED_TRACE(lBound);
        ExpectSameRun(lSequential, Run(lBound));
    }
}

TEST_F(ParallelRetrieval, FailuresAreRecordedInTheSequentialOrder)
{
    sSim->SetFaults(Faults(
        R"([{"bodyContains":"\"organizationId\":ORG1,\"page\":0,\"pageSize\":500,\"search\":\"10 exchanges","action":"invalidJson"},
            {"path":"/api/ticket/list/open","page":1,"bodyContains":"\"organizationId\":ORG2,","action":"status","status":500},
            {"bodyContains":"\"organizationId\":ORG3,\"page\":0,\"pageSize\":500,\"search\":\"10 \\u00e9changes","action":"status","status":404}])"));
    const std::string lKind = " (kind ";
    // The order is by organization, then whole list, English search, French search. The failed
    // second page knows of 3 pages from the first answer; the two failed first pages report 0.
    const std::vector<std::string> lExpected = {
        FSelected[0].name + " / English search / page 1: not JSON" + lKind +
            std::to_string(static_cast<int>(TFailureKind::fkNotJson)) + ", of 0)",
        FSelected[1].name + " / all tickets / page 2: HTTP 500" + lKind +
            std::to_string(static_cast<int>(TFailureKind::fkServerError)) + ", of 3)",
        FSelected[2].name + " / French search / page 1: HTTP 404" + lKind +
            std::to_string(static_cast<int>(TFailureKind::fkClientError)) + ", of 0)",
    };
    const tyRunOutput lSequential = Run(1);
    EXPECT_EQ(lSequential.Failures, lExpected);
    // Only the lost page of the second organization costs tickets, 3702 - 500 = 3202; the two
    // failed searches cost none.
    EXPECT_EQ(lSequential.Tickets.size(), 3 * 1234u - 500u);
    for (const int lBound : {6, 32}) {
        SCOPED_TRACE(lBound);
        ExpectSameRun(lSequential, Run(lBound));
    }
}

// The teams, their members and organizations, one line each.
std::vector<std::string> TeamLines(const tyRestTeams& pTeams)
{
    // Teams, members and organizations keep the order they were read in, so a detail stored with
    // the wrong team or in another order changes the text.
    std::vector<std::string> lLines;
    for (const auto& lTeam : pTeams) {
        std::string lLine =
            std::to_string(lTeam.id) + " " + lTeam.name + " [" + lTeam.remarks + "]";
        for (const auto& lMember : lTeam.members)
            lLine += " m" + std::to_string(lMember.id) + ":" + lMember.name;
        // The mark " o" is what the test below looks for to tell whether a team has organizations.
        for (const auto& lOrganization : lTeam.organizations)
            lLine += " o" + std::to_string(lOrganization.id) + ":" + lOrganization.name;
        lLines.push_back(std::move(lLine));
    }
    return lLines;
}

TEST_F(ParallelRetrieval, TeamDetailsGiveTheSameWithEveryBound)
{
    // Read without details first, because the rules need the ids of real teams in their paths.
    tyRestTeams lTeams;
    {
        TdmRest lRest;
        lRest.FToken = FICI.API.Token;
        lTeams = lRest.GET_Teams(FICI, false);
    }
    // With four teams or more the outcomes differ: a failed third detail would leave at least 3
    // teams with organizations, one that stops the query leaves 2.
    ASSERT_GE(lTeams.size(), 4u);
    const std::string lSecond = "/api/teams/" + std::to_string(lTeams[1].id);
    const std::string lThird = "/api/teams/" + std::to_string(lTeams[2].id);
    // A failed detail, or one with another team's id, costs only the team it was asked for. An
    // empty answer or one that is not an object ends the query, and only the teams before it have
    // organizations: 2 if it is the third, 1 if it is the second. Inside a valid detail the
    // element 7 is skipped and organization 5 stays, so that team still counts.
    const struct {
        std::string Name;
        std::string Faults;
        size_t WithOrganizations; // teams that end up with organizations
    } cCases[] = {
        {"every detail", "[]", lTeams.size()},
        {"a detail fails", R"([{"path":")" + lSecond + R"(","action":"status","status":500}])",
         lTeams.size() - 1},
        {"an empty detail stops the query", R"([{"path":")" + lThird + R"(","action":"empty"}])",
         2},
        {"a detail that is not an object stops the query",
         R"([{"path":")" + lSecond + R"(","action":"wrongKind"}])", 1},
        {"another team's detail",
         R"([{"path":")" + lSecond +
             R"(","action":"status","status":200,"body":"{\"id\":987654,\"organizations\":[{\"id\":1,\"name\":\"x\"}]}"}])",
         lTeams.size() - 1},
        {"a member that is not an object",
         R"([{"path":")" + lThird + R"(","action":"status","status":200,"body":"{\"id\":)" +
             std::to_string(lTeams[2].id) +
             R"(,\"organizations\":[{\"id\":5,\"name\":\"a\"},7]}"}])",
         lTeams.size()},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        sSim->SetFaults(lCase.Faults);
        std::vector<std::vector<std::string>> lRuns;
        std::vector<std::vector<std::string>> lTraces;
        // The order matters below: index 0 is the sequential run, index 1 the parallel one.
        for (const int lBound : {1, 6}) {
            SendDebugClear();
            FICI.MaxParallelRequests = lBound;
            TdmRest lRest;
            lRest.FToken = FICI.API.Token;
            lRuns.push_back(TeamLines(lRest.GET_Teams(FICI, true)));
            lTraces.push_back(TraceLines());
        }
        size_t lWithOrganizations = 0;
        // Looks through the whole line, so this count needs team names, remarks and member names
        // without " o" in them.
        for (const auto& lLine : lRuns[0])
            lWithOrganizations += lLine.find(" o") != std::string::npos;
        EXPECT_EQ(lWithOrganizations, lCase.WithOrganizations);
        EXPECT_EQ(lRuns[1], lRuns[0]);
        EXPECT_EQ(lTraces[1], lTraces[0]);
    }
}

} // namespace

namespace {

// Unlike CountContaining this counts occurrences within one text, as the simulator gives its
// requests in one piece. Matches do not overlap, and pPart must not be empty.
size_t CountOf(const std::string& pText, const std::string& pPart)
{
    size_t lCount = 0;
    for (size_t lPos = pText.find(pPart); lPos != std::string::npos;
         lPos = pText.find(pPart, lPos + pPart.size()))
        ++lCount;
    return lCount;
}

} // namespace

TEST_F(ParallelRetrieval, NoTeamDetailGoesOutOnceAnAnswerEndsTheQuery)
{
    tyRestTeams lTeams;
    {
        TdmRest lRest;
        lRest.FToken = FICI.API.Token;
        lTeams = lRest.GET_Teams(FICI, false);
    }
    // More teams than the larger bound of 2 are needed, or asking for every detail would also stay
    // within the limit checked below.
    ASSERT_GE(lTeams.size(), 4u);
    // The first detail ends the query at once; the others take their time,
    // so that the end is known while they are under way.
    sSim->SetFaults(
        R"([{"path":"/api/teams/)" + std::to_string(lTeams[0].id) +
        R"(","action":"empty"},{"pathPrefix":"/api/teams/","action":"delay","ms":300}])");
    std::vector<std::vector<std::string>> lRuns;
    for (const int lBound : {1, 2}) {
        SCOPED_TRACE(lBound);
        // Forgets the requests of the list above and of the previous bound, so that the count is
        // that of this run.
        sSim->ClearRequests();
        FICI.MaxParallelRequests = lBound;
        TdmRest lRest;
        lRest.FToken = FICI.API.Token;
        lRuns.push_back(TeamLines(lRest.GET_Teams(FICI, true)));
        // At most the details already under way when the end became known.
        const size_t lDetails = CountOf(sSim->Requests(), "\"/api/teams/");
        // Shows that requests are recorded and counted at all; without it a count of 0 would pass
        // the upper limit. With a bound of 1 the two checks together demand exactly one detail.
        EXPECT_GE(lDetails, 1u);
        EXPECT_LE(lDetails, static_cast<size_t>(lBound));
    }
    // A second detail may have been answered with a bound of 2, yet it must leave no mark on the
    // teams.
    EXPECT_EQ(lRuns[1], lRuns[0]);
}

TEST_F(ParallelRetrieval, TicketsAreMovedNotCopiedFromThePagesToTheGrid)
{
    for (const int lBound : {1, 6}) {
        SCOPED_TRACE(lBound);
        tyRestTickets lTickets;
        TdmRest lRest;
        // The counter is not reset, so only the difference between two readings says anything.
        const std::uint64_t lBefore = TCopyCount::Copies();
        ASSERT_TRUE(GetTicketsAt(lBound, lRest, lTickets));
        TTicketGridModel lGrid;
        lGrid.SetTickets(lTickets);
        // Read after SetTickets, so the way from the pages into the list and the handing over to
        // the grid are both covered.
        EXPECT_EQ(TCopyCount::Copies() - lBefore, 0u);
        EXPECT_EQ(lTickets.size(), 3 * 1234u);
        EXPECT_EQ(lGrid.GridRowCount(), 3 * 1234 + 1);
    }
    // The counter does count.
    const tyRestTicket lTicket;
    // Without this check a counter that stays at its value would let the zeros above pass.
    const std::uint64_t lBefore = TCopyCount::Copies();
    const tyRestTicket lCopy = lTicket;
    EXPECT_EQ(TCopyCount::Copies() - lBefore, 1u);
}

namespace {

// The reference queries after "Get tickets" (the report's operators among
// them): with workers they go over a worker's connection, left open by the
// ticket pages, and give the same as one request after the other, a
// connection the service closed meanwhile included.
TEST_F(ParallelRetrieval, ReferenceQueriesAfterTheTicketsGiveTheSameWithEveryBound)
{
    // These rules hold no ORG placeholders and go to the simulator as they are.
    const struct {
        const char* Name;
        const char* Faults;
    } cCases[] = {
        {"connections kept", "[]"},
        {"every ticket page closes its connection",
         R"([{"path":"/api/ticket/list/open","action":"close"}])"},
        {"a failed operators page",
         R"([{"path":"/api/operators/list","action":"status","status":500}])"},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        sSim->SetFaults(lCase.Faults);
        std::vector<std::vector<std::string>> lRuns;
        for (const int lBound : {1, 6}) {
            tyRestTickets lTickets;
            TdmRest lRest;
            // The same lRest serves the tickets and the queries after them; a new one would have
            // no connections to take over.
            ASSERT_TRUE(GetTicketsAt(lBound, lRest, lTickets));
            // Drops what the ticket pages recorded, so that lRun holds the failures of the
            // reference queries only.
            lRest.TakeFailures();
            const long lConnections = lRest.RESTClient.ConnectionsOpened();
            // Done after the retrieval for the same reason: its trace is not part of this
            // comparison.
            SendDebugClear();
            std::vector<std::string> lRun;
            for (const auto& lOperator : lRest.GET_OperatorsList(FICI))
                lRun.push_back("operator " + std::to_string(lOperator.id) + " " +
                               lOperator.notificationEmail);
            for (const auto& lOrganization : lRest.GET_OrganizationsList(FICI))
                lRun.push_back("organization " + lOrganization.name);
            for (const auto& lStatus : lRest.GET_Objects(FICI, "TICKETING", "TICKET_STATUS"))
                lRun.push_back("status " + lStatus._reference);
            // Records, trace and failures go into one list, so a single comparison covers the
            // three.
            const std::vector<std::string> lTrace = TraceLines();
            lRun.insert(lRun.end(), lTrace.begin(), lTrace.end());
            const std::vector<std::string> lFailures = FailureLines(lRest.TakeFailures());
            lRun.insert(lRun.end(), lFailures.begin(), lFailures.end());
            lRuns.push_back(std::move(lRun));
            // With workers this thread's client never connects.
            if (lBound > 1) {
                // Not checked with a bound of 1, where this client sends the requests itself.
                EXPECT_EQ(lRest.RESTClient.ConnectionsOpened(), lConnections);
            }
        }
        // Guards against two runs that agree only because both found nothing; it also shows that
        // the queries after a failed operators page still run.
        EXPECT_GT(CountContaining(lRuns[0], "status "), 0u);
        EXPECT_EQ(lRuns[1], lRuns[0]);
    }
}

} // namespace
