// Reference queries on canned answers: organizations, teams, operators,
// repository objects.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "rest/pagedread.h"
#include "support/fakeservice.h"
#include "support/peakmemory.h"

namespace {

// Runs the reference queries of FRest against canned answers and checks what comes back, what was
// sent and what was reported. A test queues its answers in FService.Answers in the order of the
// requests, calls one query, then compares the returned list, FService.Requests and the trace. Two
// channels carry errors and they do not always agree: the trace, read with TraceErrors and
// TraceWarnings, and the records drained by TakeFailures. Tests that loop over cases share one
// fixture, so what a case counts, whether trace lines, requests or failures, has to be emptied
// between cases.
class QueriesTest : public TFakeServiceTest {};

// The monitoring and password flags are opposite here and in cOrg2, so a reader that swapped the
// two would be noticed. The line break inside the raw string is plain JSON white space.
const char* const cOrg1 = R"({"id":1,"name":"Acme","monitoringAndInfrastructureModuleEnabled":true,
    "passwordModuleEnabled":false,"ticketingModuleEnabled":true})";
const char* const cOrg2 = R"({"id":2,"name":"Beta","monitoringAndInfrastructureModuleEnabled":false,
    "passwordModuleEnabled":true,"ticketingModuleEnabled":true})";

// Builds one page of operators with consecutive ids: Operators(501, 100, 2) holds ids 501 to 600,
// logins op501 to op600, and announces 2 pages. A pCount of 0 gives an empty content array. The
// text starts with the opening brace directly followed by a member, which lets other tests insert
// a further member at position 1.
std::string Operators(int pFirst, int pCount, int pTotalPages)
{
    std::string lJson = "{\"totalNumberOfPages\":" + std::to_string(pTotalPages) + ",\"content\":[";
    for (int i = 0; i < pCount; ++i)
        lJson += (i ? "," : "") + std::string("{\"id\":") + std::to_string(pFirst + i) +
                 ",\"login\":\"op" + std::to_string(pFirst + i) + "\"}";
    return lJson + "]}";
}

// Tells an entry the reader never filled from one it did. The id is the mark: a null or absent id
// is read as -1, so 0 means that the entry still has its initial value. The other fields are
// compared too, so that a half-filled record does not pass as fresh.
bool IsFresh(const tyRestOrganization& pOrganization)
{
    return pOrganization.id == 0 && pOrganization.name.empty() &&
           !pOrganization.monitoringAndInfrastructureModuleEnabled &&
           !pOrganization.passwordModuleEnabled && !pOrganization.ticketingModuleEnabled;
}

} // namespace

TEST_F(QueriesTest, OrganizationsAreReadWithTheirFlags)
{
    // The third record shows the lenient members: a null name becomes an empty string and a null
    // id becomes -1. Its flags are real Booleans because a null flag makes the record fail, as the
    // next test shows.
    FService.Answers = {
        Canned("[" + std::string(cOrg1) + "," + cOrg2 +
               R"(,{"name":null,"id":null,"monitoringAndInfrastructureModuleEnabled":false,
                                  "passwordModuleEnabled":false,"ticketingModuleEnabled":false}])")};
    const tyRestOrganizations lList = FRest.GET_OrganizationsList(FICI);
    ASSERT_EQ(lList.size(), 3u);
    EXPECT_EQ(lList[0].id, 1);
    EXPECT_EQ(lList[0].name, "Acme");
    EXPECT_TRUE(lList[0].monitoringAndInfrastructureModuleEnabled);
    EXPECT_FALSE(lList[0].passwordModuleEnabled);
    EXPECT_TRUE(lList[1].passwordModuleEnabled);
    EXPECT_EQ(lList[2].id, -1); // null id
    EXPECT_EQ(lList[2].name, "");
    EXPECT_EQ(FService.Line(0), "GET https://itsm.test/api/organization/list");
    // The organization list is asked for without a body, unlike GET_Objects, whose GET carries an
    // empty JSON object.
    EXPECT_FALSE(FService.Requests[0].HasBody);
    const auto lLines = TraceLines();
    EXPECT_NE(std::find(lLines.begin(), lLines.end(),
                        "BaseURL = \"https://itsm.test/api/organization/list\""),
              lLines.end());
    EXPECT_NE(std::find(lLines.begin(), lLines.end(), "JSONArray.Count = 3"), lLines.end());
    EXPECT_TRUE(TraceErrors().empty());
}

TEST_F(QueriesTest, OrganizationAnswersThatFail)
{
    // Length and Read differ because the list gets its full length before the records are filled.
    // In "no name" the array has three elements and the second one fails: Length is 3, Read is 1,
    // and entries 1 and 2 stay fresh. Reading ends at the first bad record, so the valid third one
    // is not read either. The failing record keeps nothing, not even its id of 5.
    const struct {
        const char* Name;
        tyCannedAnswer Answer;
        const char* Error; // prefix of the only error
        size_t Length;     // of the result
        size_t Read;       // records read before the failure
    } cCases[] = {
        {"empty", Canned(""), "Réponse API vide.", 0, 0},
        {"blanks", Canned(" \r\n "), "Réponse API vide.", 0, 0},
        {"not JSON", Canned("{not json"), "Réponse JSON invalide.", 0, 0},
        {"object", Canned(R"({"content":[]})"), "Format JSON incorrect, tableau attendu.", 0, 0},
        {"401 error object", Canned(R"({"error":"invalid_token"})", 401, "Unauthorized"),
         "Format JSON incorrect, tableau attendu.", 0, 0},
        {"empty array", Canned("[]"), "Le tableau JSON est vide.", 0, 0},
        {"no name",
         Canned("[" + std::string(cOrg1) + R"(,{"id":5,"passwordModuleEnabled":true},)" + cOrg2 +
                "]"),
         "Erreur API : ", 3, 1},
        {"null Boolean",
         Canned(R"([{"id":5,"name":"x","monitoringAndInfrastructureModuleEnabled":null,
            "passwordModuleEnabled":true,"ticketingModuleEnabled":true}])"),
         "Erreur API : ", 1, 0},
        {"element not object", Canned("[" + std::string(cOrg1) + ",\"x\"," + cOrg2 + "]"),
         "Erreur API : ", 3, 1},
        {"transport", TransportFailure("Connection refused"), "Erreur API : Connection refused", 0,
         0},
        {"server error", Canned("{}", 502, "Bad Gateway"), "Erreur API : HTTP 502 Bad Gateway", 0,
         0},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        // The check below expects exactly one error, so the trace of the previous case must be
        // gone first.
        SendDebugClear();
        FService.Answers = {lCase.Answer};
        const tyRestOrganizations lList = FRest.GET_OrganizationsList(FICI);
        ASSERT_EQ(lList.size(), lCase.Length);
        // With Length 3 and Read 1, entry 0 must be filled and entries 1 and 2 fresh. For an empty
        // list the loop checks nothing, and the length test above is what counts.
        for (size_t i = 0; i < lList.size(); ++i)
            EXPECT_EQ(IsFresh(lList[i]), i >= lCase.Read) << i;
        const auto lErrors = TraceErrors();
        ASSERT_EQ(lErrors.size(), 1u);
        // rfind with position 0 can match only at the start, so this is a prefix test: 0 on a
        // match, npos otherwise. The rest of the message is left open, since after "Erreur API : "
        // it may hold the text of an exception.
        EXPECT_EQ(lErrors[0].rfind(lCase.Error, 0), 0u) << lErrors[0];
        // The exit line comes last even after a failure: the error is handled inside the query and
        // does not reach the caller.
        EXPECT_EQ(TraceLines().back(), "Exiting TdmRest.GET_OrganizationsList");
    }
}

TEST_F(QueriesTest, TeamsWithOrganizationsAskOncePerTeam)
{
    // The first answer is the team list, the next three are the details in list order. A detail
    // counts only if its id equals the id of the team asked for. Team 11 receives id 99 and so
    // stays without organizations. The third team has no id and is read as -1, as is its detail,
    // so the two match and Gamma is taken.
    FService.Answers = {
        Canned(
            R"([{"id":10,"name":"Desk","remarks":"r","members":[{"id":1,"name":"A"},{"name":"B"}]},
                   {"id":11,"name":"Net"},{"name":"NoId"}])"),
        Canned(R"({"id":10,"organizations":[{"id":1,"name":"Acme"},{"id":2,"name":"Beta"}]})"),
        Canned(R"({"id":99,"organizations":[{"id":3,"name":"Other"}]})"), // another team's answer
        Canned(R"({"organizations":[{"id":4,"name":"Gamma"}]})"),         // no id: -1 like the team
    };
    const tyRestTeams lTeams = FRest.GET_Teams(FICI, true);
    ASSERT_EQ(lTeams.size(), 3u);
    ASSERT_EQ(FService.Requests.size(), 4u);
    EXPECT_EQ(FService.Line(0), "POST https://itsm.test/api/teams");
    EXPECT_EQ(FService.Line(1), "GET https://itsm.test/api/teams/10");
    EXPECT_EQ(FService.Line(2), "GET https://itsm.test/api/teams/11");
    EXPECT_EQ(FService.Line(3), "GET https://itsm.test/api/teams/-1");
    EXPECT_EQ(lTeams[0].remarks, "r");
    ASSERT_EQ(lTeams[0].members.size(), 2u);
    EXPECT_EQ(lTeams[0].members[1].id, 0); // a member without id: 0, not -1
    EXPECT_EQ(lTeams[0].members[1].name, "B");
    ASSERT_EQ(lTeams[0].organizations.size(), 2u);
    EXPECT_EQ(lTeams[0].organizations[1].name, "Beta");
    EXPECT_TRUE(lTeams[1].members.empty());
    EXPECT_TRUE(lTeams[1].organizations.empty());
    EXPECT_EQ(lTeams[2].id, -1);
    ASSERT_EQ(lTeams[2].organizations.size(), 1u);
    // The detail that belonged to another team leaves no error in the trace. It is recorded as a
    // failure instead, which EveryFailedReferenceAnswerIsRecorded checks.
    EXPECT_TRUE(TraceErrors().empty());

    // Without organizations: the list request only.
    FService.Requests.clear();
    FService.Answers = {Canned(R"([{"id":10}])")};
    EXPECT_EQ(FRest.GET_Teams(FICI, false).size(), 1u);
    EXPECT_EQ(FService.Requests.size(), 1u);
}

TEST_F(QueriesTest, TeamDetailAnswersThatEndOrSkip)
{
    const std::string cList = R"([{"id":1},{"id":2},{"id":3}])";
    // The failures fall into two groups. An answer that is empty, not JSON or not an object ends
    // the detail loop, so team 3 is not asked for. A transport failure or a bad element costs only
    // team 2, and the loop goes on.
    const struct {
        const char* Name;
        tyCannedAnswer Second; // the detail answer for team 2
        const char* Error;
        // Counts the list request as well: 3 means the list, team 1 and team 2, while 4 means that
        // team 3 was also asked for.
        size_t Requests;
        bool ThirdHasOrganizations;
    } cCases[] = {
        {"empty", Canned(""), "Réponse API vide.", 3, false},
        {"not JSON", Canned("{"), "Réponse JSON invalide.", 3, false},
        {"array", Canned("[]"), "Format JSON incorrect, objet attendu.", 3, false},
        {"transport", TransportFailure("reset"), "Erreur API : reset", 4, true},
        {"element not object", Canned(R"({"id":2,"organizations":[1]})"), "Erreur API : ", 4, true},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        SendDebugClear();
        FService.Requests.clear();
        // Assigning the whole queue also discards what the previous case left over. Where the loop
        // stops at team 2, the answer for team 3 is never consumed and would otherwise be served
        // as the next team list.
        FService.Answers = {Canned(cList), Canned(R"({"id":1,"organizations":[{"id":7}]})"),
                            lCase.Second, Canned(R"({"id":3,"organizations":[{"id":8}]})")};
        const tyRestTeams lTeams = FRest.GET_Teams(FICI, true);
        ASSERT_EQ(lTeams.size(), 3u);
        EXPECT_EQ(FService.Requests.size(), lCase.Requests);
        EXPECT_EQ(lTeams[0].organizations.size(), 1u);
        // Holds for the bad element too: the detail has an organizations array of length 1, yet
        // the team keeps no entry from it.
        EXPECT_TRUE(lTeams[1].organizations.empty());
        EXPECT_EQ(lTeams[2].organizations.size(), lCase.ThirdHasOrganizations ? 1u : 0u);
        const auto lErrors = TraceErrors();
        ASSERT_EQ(lErrors.size(), 1u);
        EXPECT_EQ(lErrors[0].rfind(lCase.Error, 0), 0u) << lErrors[0];
    }
}

TEST_F(QueriesTest, TeamListFailuresSkipTheDetails)
{
    // None of these answers yields a team, so there is nothing to ask details for and the list
    // request must stay the only one.
    const struct {
        const char* Answer;
        const char* Error;
    } cCases[] = {{"", "Réponse API vide."},
                  {"nope", "Réponse JSON invalide."},
                  {"{}", "Format JSON incorrect, tableau attendu."},
                  {"[]", "Le tableau JSON est vide."}};
    for (const auto& lCase : cCases) {
        SendDebugClear();
        FService.Requests.clear();
        FService.Answers = {Canned(lCase.Answer)};
        EXPECT_TRUE(FRest.GET_Teams(FICI, true).empty());
        EXPECT_EQ(FService.Requests.size(), 1u);
        EXPECT_EQ(TraceErrors(), std::vector<std::string>{lCase.Error});
    }
    // A failure inside the list still asks for the teams as far as read.
    SendDebugClear();
    FService.Requests.clear();
    // Team 1 fails at the member "x", after its id was read, so its detail can still be requested
    // and its organization is found. Team 2 was never reached but already has its place in the
    // list with id 0, which leads to a request for teams/0. The third answer carries the same id 0
    // and no organizations.
    FService.Answers = {Canned(R"([{"id":1,"members":[{"id":1},"x"]},{"id":2}])"),
                        Canned(R"({"id":1,"organizations":[{"id":5}]})"), Canned(R"({"id":0})")};
    const tyRestTeams lTeams = FRest.GET_Teams(FICI, true);
    ASSERT_EQ(lTeams.size(), 2u);
    EXPECT_EQ(lTeams[0].organizations.size(), 1u);
    EXPECT_EQ(lTeams[1].id, 0); // not reached: fresh
    EXPECT_EQ(FService.Line(2), "GET https://itsm.test/api/teams/0");
}

TEST_F(QueriesTest, OperatorsAreReadOverEveryPage)
{
    // A full page of 500 and a rest of 100 make 600 operators. The announced count of 2 pages is
    // what brings the second request.
    FService.Answers = {
        Canned(Operators(1, 500, 2)),
        Canned(Operators(501, 100, 2)),
    };
    const tyRestOperators lList = FRest.GET_OperatorsList(FICI);
    ASSERT_EQ(lList.size(), 600u);
    EXPECT_EQ(lList[0].id, 1);
    EXPECT_EQ(lList[599].id, 600);
    EXPECT_EQ(lList[599].login, "op600");
    ASSERT_EQ(FService.Requests.size(), 2u);
    EXPECT_EQ(FService.Line(1), "POST https://itsm.test/api/operators/list");
    // Pages are numbered from 0 in the request. The failure records number them from 1, so the
    // request for page 1 here would be reported as page 2.
    EXPECT_EQ(FService.Requests[0].Body, R"({"pageRequest":{"page":0,"pageSize":500}})");
    EXPECT_EQ(FService.Requests[1].Body, R"({"pageRequest":{"page":1,"pageSize":500}})");
    EXPECT_EQ(FService.Header(0, "Content-Type"), "application/json");
}

TEST_F(QueriesTest, OperatorFieldsAndDefaults)
{
    // The second operator has almost nothing, to show the defaults: an absent id or hourFormat
    // becomes -1 and an absent flag false. A null department is different, since the nested record
    // is left untouched and its id stays 0 rather than -1.
    FService.Answers = {Canned(R"({"content":[
        {"id":7,"firstName":"Léa","lastName":"Roux","notificationEmail":"lea@x","status":"ACTIVE",
         "hourFormat":24,"twoFactorAuthActive":true,"department":{"id":3,"name":"IT"},
         "profile":{"id":4,"description":"Admin"},"teams":[{"id":10,"name":"Desk"},{"id":11}]},
        {"department":null,"email":null}]})")};
    const tyRestOperators lList = FRest.GET_OperatorsList(FICI);
    ASSERT_EQ(lList.size(), 2u);
    EXPECT_EQ(lList[0].firstName, "Léa");
    EXPECT_EQ(lList[0].notificationEmail, "lea@x");
    EXPECT_EQ(lList[0].hourFormat, 24);
    EXPECT_TRUE(lList[0].twoFactorAuthActive);
    EXPECT_EQ(lList[0].department.name, "IT");
    EXPECT_EQ(lList[0].profile.description, "Admin");
    ASSERT_EQ(lList[0].teams.size(), 2u);
    EXPECT_EQ(lList[0].teams[1].id, 11);
    EXPECT_EQ(lList[1].id, -1);
    EXPECT_EQ(lList[1].hourFormat, -1);
    EXPECT_FALSE(lList[1].twoFactorAuthActive);
    EXPECT_EQ(lList[1].department.id, 0);
    EXPECT_EQ(lList[1].department.name, "");
    // One page only: the answer gave no page count.
    EXPECT_EQ(FService.Requests.size(), 1u);
}

TEST_F(QueriesTest, OperatorAnswersThatFail)
{
    const struct {
        const char* Name;
        tyCannedAnswer Answer;
        // Silent refers to the trace only. An answer without a content array, for example, is
        // still recorded as a failure with the text: no "content" array.
        const char* Error; // "" when silent
    } cCases[] = {
        {"empty", Canned(""), "Réponse API vide."},
        {"not JSON", Canned("{x"), "Réponse JSON invalide."},
        {"array", Canned("[]"), "Erreur API : "},
        {"no content", Canned(R"({"totalNumberOfPages":1})"), ""},
        {"empty content", Canned(R"({"content":[]})"), ""},
        {"401 error object", Canned(R"({"error":"invalid_token"})", 401, "Unauthorized"), ""},
        {"transport", TransportFailure("timeout"), "Erreur API : timeout"},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        SendDebugClear();
        FService.Answers = {lCase.Answer};
        EXPECT_TRUE(FRest.GET_OperatorsList(FICI).empty());
        const auto lErrors = TraceErrors();
        // Looks at the first character, which is the terminator for an empty string, so "" selects
        // the branch that expects no error.
        if (*lCase.Error) {
            ASSERT_EQ(lErrors.size(), 1u);
            EXPECT_EQ(lErrors[0].rfind(lCase.Error, 0), 0u) << lErrors[0];
        } else {
            EXPECT_TRUE(lErrors.empty());
        }
    }
    // A failed page among several: the others are still read.
    SendDebugClear();
    FService.Requests.clear();
    // Page 2 of 3 fails in transport. The query skips it and goes on to page 3, which gives 500 +
    // 5 = 505 operators from three requests. A page that is read but turns out empty ends the
    // query instead, as OperatorPagesAreBoundedAndShortReadsRecorded shows.
    FService.Answers = {Canned(Operators(1, 500, 3)), TransportFailure("reset"),
                        Canned(Operators(1001, 5, 3))};
    EXPECT_EQ(FRest.GET_OperatorsList(FICI).size(), 505u);
    EXPECT_EQ(FService.Requests.size(), 3u);
}

TEST_F(QueriesTest, ObjectsOfOneModuleAndType)
{
    FService.Answers = {Canned(R"([{"id":1,"module":"TICKETING","organization":{"id":2,"name":"O"},
        "reference":"New","subType":"s","type":"TICKET_STATUS","Text":"no","BgColor":5},
        {"reference":"Closed"}])")};
    const tyRestObjects lList = FRest.GET_Objects(FICI, "TICKETING", "TICKET_STATUS");
    ASSERT_EQ(lList.size(), 2u);
    EXPECT_EQ(lList[0]._reference, "New");
    EXPECT_EQ(lList[0]._type, "TICKET_STATUS");
    EXPECT_EQ(lList[0].organization.name, "O");
    // The answer does contain members named Text and BgColor, but the reader ignores them: the
    // fields keep their initial values, not "no" and 5.
    EXPECT_EQ(lList[0].Text, "");
    EXPECT_EQ(lList[0].BgColor, 0);
    EXPECT_EQ(lList[1].id, -1);
    EXPECT_EQ(FService.Line(0),
              "GET https://itsm.test/api/repository/objects?module=TICKETING&types=TICKET_STATUS");
    // This GET sends an empty JSON object as its body, although the selection is in the URL.
    EXPECT_EQ(FService.Requests[0].Body, "{}");
    const auto lLines = TraceLines();
    EXPECT_NE(std::find(lLines.begin(), lLines.end(), "module = TICKETING"), lLines.end());
    EXPECT_NE(std::find(lLines.begin(), lLines.end(), "types = TICKET_STATUS"), lLines.end());

    // Only an empty answer is reported.
    for (const char* lSilent : {"{x", "{\"a\":[]}", "[]"}) {
        // Broken JSON, an object instead of an array and an empty array all give an empty list
        // without a traced error. The first two are recorded as failures all the same, as the next
        // test shows for statuses and priorities.
        SendDebugClear();
        FService.Answers = {Canned(lSilent)};
        EXPECT_TRUE(FRest.GET_Objects(FICI, "TICKETING", "TICKET_PRIORITY").empty());
        EXPECT_TRUE(TraceErrors().empty()) << lSilent;
    }
    SendDebugClear();
    FService.Answers = {Canned("")};
    FRest.GET_Objects(FICI, "TICKETING", "TICKET_PRIORITY");
    EXPECT_EQ(TraceErrors(), std::vector<std::string>{"Réponse API vide."});
}

TEST_F(QueriesTest, EveryFailedReferenceAnswerIsRecorded)
{
    const std::string cOrg = std::string("[") + cOrg1 + "]";
    const auto lOrganizations = [this] { FRest.GET_OrganizationsList(FICI); };
    const auto lTeams = [this] { FRest.GET_Teams(FICI, true); };
    const auto lOperators = [this] { FRest.GET_OperatorsList(FICI); };
    // Statuses and priorities go through the same method. The type passed to it decides the name
    // in the failure record, "statuses" or "priorities".
    const auto lStatuses = [this] { FRest.GET_Objects(FICI, "TICKETING", "TICKET_STATUS"); };
    const auto lPriorities = [this] { FRest.GET_Objects(FICI, "TICKETING", "TICKET_PRIORITY"); };
    const std::string cTeams = R"([{"id":4,"name":"Desk"},{"id":5,"name":"Field"}])";
    const struct {
        const char* Name;
        std::function<void()> Query;
        std::vector<tyCannedAnswer> Answers;
        // The lines are compared whole. The two numbers in them are the page and the page count: 0
        // / 0 for queries that do not page, 2 / 2 for the second of two operator pages. An empty
        // list means that nothing may be recorded, which includes the organization answer "[]",
        // although that one does put an error in the trace.
        std::vector<std::string> Failures;
    } cCases[] = {
        {"organizations", lOrganizations, {Canned(cOrg)}, {}},
        {"no organization at all", lOrganizations, {Canned("[]")}, {}},
        {"organizations unreachable",
         lOrganizations,
         {TransportFailure("Connection refused")},
         {"organizations /  / 0 / 0 / " + Kind(TFailureKind::fkTransport) +
          " / Connection refused"}},
        {"organizations refused",
         lOrganizations,
         {Canned(R"({"error":"Unauthorized"})", 401, "Unauthorized")},
         {"organizations /  / 0 / 0 / " + Kind(TFailureKind::fkUnauthorized) + " / HTTP 401"}},
        {"organizations not JSON",
         lOrganizations,
         {Canned("<html>")},
         {"organizations /  / 0 / 0 / " + Kind(TFailureKind::fkNotJson) + " / not JSON"}},
        {"organization without name",
         lOrganizations,
         {Canned(R"([{"id":1}])")},
         {"organizations /  / 0 / 0 / " + Kind(TFailureKind::fkWrongAnswer) +
          " / JSON member \"name\" missing or not a string"}},
        {"teams with details",
         lTeams,
         {Canned(cTeams), Canned(R"({"id":4,"organizations":[]})"),
          Canned(R"({"id":5,"organizations":[]})")},
         {}},
        {"team list empty answer",
         lTeams,
         {Canned("")},
         {"teams /  / 0 / 0 / " + Kind(TFailureKind::fkNotJson) + " / empty answer"}},
        {"a detail fails, the next is read",
         lTeams,
         {Canned(cTeams), Canned("", 500, "Internal Server Error"),
          Canned(R"({"id":5,"organizations":[]})")},
         {"teams /  / 0 / 0 / " + Kind(TFailureKind::fkServerError) + " / HTTP 500"}},
        {"another team's detail",
         lTeams,
         {Canned(cTeams), Canned(R"({"id":9})"), Canned(R"({"id":5,"organizations":[]})")},
         {"teams /  / 0 / 0 / " + Kind(TFailureKind::fkWrongAnswer) + " / detail of another team"}},
        {"operators page 2 of 2 refused",
         lOperators,
         {Canned(Operators(1, 500, 2)), Canned(R"({"error":"Forbidden"})", 403, "Forbidden")},
         {"operators /  / 2 / 2 / " + Kind(TFailureKind::fkUnauthorized) + " / HTTP 403"}},
        {"operators without content",
         lOperators,
         {Canned(R"({"totalNumberOfPages":1})")},
         {"operators /  / 1 / 1 / " + Kind(TFailureKind::fkWrongAnswer) +
          " / no \"content\" array"}},
        {"statuses not JSON",
         lStatuses,
         {Canned("{oops")},
         {"statuses /  / 0 / 0 / " + Kind(TFailureKind::fkNotJson) + " / not JSON"}},
        {"priorities of the wrong kind",
         lPriorities,
         {Canned(R"({"a":1})")},
         {"priorities /  / 0 / 0 / " + Kind(TFailureKind::fkWrongAnswer) + " / unexpected JSON"}},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        FService.Answers = {lCase.Answers.begin(), lCase.Answers.end()};
        lCase.Query();
        // TakeFailures has to empty the record as it hands it over. Nothing else resets it in this
        // loop, and a failure left behind would appear in the next case, whose lines must match
        // exactly.
        EXPECT_EQ(FailureLines(FRest.TakeFailures()), lCase.Failures);
    }
}

TEST_F(QueriesTest, LyingOperatorTotalsEndTheQuery)
{
    // Every page claims a million pages but only 600 operators. At 500 a page, 600 operators need
    // 2 pages, and one more is allowed, so the query stops after 3 requests whatever the page
    // count says.
    std::string lPage = Operators(1, 500, 1000000);
    lPage.insert(1, "\"totalNumberOfElements\":600,");
    // The fourth answer is there for a query that would go on too long, so that it shows up as a
    // fourth request.
    FService.Answers = {Canned(lPage), Canned(lPage), Canned(lPage), Canned(lPage)};
    // Three times the same page gives 1500 entries: the operators are neither compared by id nor
    // cut at the announced 600.
    EXPECT_EQ(FRest.GET_OperatorsList(FICI).size(), 1500u);
    EXPECT_EQ(FService.Requests.size(), 3u); // 600 fill 2 pages, and one of slack
    EXPECT_EQ(TraceWarnings(), std::vector<std::string>{
                                   "totalNumberOfPages = 1000000 non atteint : 3 page(s) lue(s)"});
}

// The operators' pages as the ticket pages: bounded by the page size, the
// first page's figures and the ceiling, and a short read is named.
TEST_F(QueriesTest, OperatorPagesAreBoundedAndShortReadsRecorded)
{
    // A page with the element count too (-1: left out).
    const auto Page = [](int pFirst, int pCount, int pTotalPages, int pTotalElements) {
        std::string lPage = Operators(pFirst, pCount, pTotalPages);
        if (pTotalElements >= 0)
            lPage.insert(1, "\"totalNumberOfElements\":" + std::to_string(pTotalElements) + ",");
        return lPage;
    };
    const std::string cWhere = "operators /  / ";
    const std::string cWrong = Kind(TFailureKind::fkWrongAnswer) + " / ";
    const std::string cLimit = Kind(TFailureKind::fkLimitReached) + " / ";
    const struct {
        const char* Name;
        std::vector<tyCannedAnswer> Answers;
        // The expected length follows from two cuts. A page gives at most 500 operators, so pages
        // of 700 and 300 yield 500 + 300 = 800. The ceiling then limits the whole list: with 600,
        // page 1 gives 500 and page 2 only 100.
        size_t Length;
        // The first page fixes how many pages are read. When it says 2 and page 2 then says 50,
        // the query still ends after 2 requests, but the recorded total is the later one: 1000 of
        // 25000.
        size_t Requests;
        // Each line begins with the page and the page count. When the ceiling of 500 is met
        // exactly at the end of page 1, the record names page 2 of 3, the first page left out,
        // although it was never requested.
        std::vector<std::string> Failures; // after cWhere
        // Cases that do not name a ceiling get this value, which is well above the number of
        // operators their answers hold.
        std::int32_t MaxOperators = 20000;
    } cCases[] = {
        {"complete", {Canned(Page(1, 500, 2, 600)), Canned(Page(501, 100, 2, 600))}, 600, 2, {}},
        {"an empty page before the last announced one",
         {Canned(Page(1, 500, 3, 1200)), Canned(Page(501, 0, 3, 1200))},
         500,
         2,
         {"2 / 3 / " + cWrong + "empty page, 500 of 1200 operators read"}},
        {"the first page empty while operators are announced",
         {Canned(Page(1, 0, 2, 700))},
         0,
         1,
         {"1 / 2 / " + cWrong + "empty page, 0 of 700 operators read"}},
        {"fewer operators than announced",
         {Canned(Page(1, 500, 2, 1000)), Canned(Page(501, 3, 2, 1000))},
         503,
         2,
         {"2 / 2 / " + cWrong + "503 of 1000 operators read"}},
        {"a later page announces more pages than the first",
         {Canned(Page(1, 500, 2, 1000)), Canned(Page(501, 500, 50, 25000)),
          Canned(Page(1001, 500, 50, 25000))},
         1000,
         2,
         {"2 / 2 / " + cWrong + "1000 of 25000 operators read"}},
        {"more operators on a page than asked for",
         {Canned(Page(1, 700, 2, 1000)), Canned(Page(701, 300, 2, 1000))},
         800,
         2,
         {"1 / 2 / " + cWrong + "700 operators on a page of 500"}},
        {"the ceiling in the middle of a page",
         {Canned(Page(1, 500, 3, 1500)), Canned(Page(501, 500, 3, 1500)),
          Canned(Page(1001, 500, 3, 1500))},
         600,
         2,
         {"2 / 3 / " + cLimit + "limit of 600 operators reached"},
         600},
        {"the ceiling at the end of a page",
         {Canned(Page(1, 500, 3, 1500)), Canned(Page(501, 500, 3, 1500))},
         500,
         1,
         {"2 / 3 / " + cLimit + "limit of 500 operators reached"},
         500},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        FService.Requests.clear();
        FService.Answers = {lCase.Answers.begin(), lCase.Answers.end()};
        // Set for every case, because FICI is shared and a low ceiling from one case would cut the
        // lists of the next.
        FICI.MaxOperators = lCase.MaxOperators;
        const tyRestOperators lList = FRest.GET_OperatorsList(FICI);
        ASSERT_EQ(lList.size(), lCase.Length);
        // Ids normally run from 1 without a gap. In the case of length 800 the operators 501 to
        // 700 were cut from the first page, so index 500 holds the first operator of page 2: 500 +
        // 1 + 200 = 701.
        for (size_t i = 0; i < lList.size(); ++i)
            ASSERT_EQ(lList[i].id,
                      static_cast<int>(i) + 1 + (i >= 500 && lCase.Length == 800 ? 200 : 0));
        EXPECT_EQ(FService.Requests.size(), lCase.Requests);
        std::vector<std::string> lExpected;
        for (const auto& lFailure : lCase.Failures)
            lExpected.push_back(cWhere + lFailure);
        EXPECT_EQ(FailureLines(FRest.TakeFailures()), lExpected);
    }
}

// A list answer of a million bare elements gives a bounded list, costs no
// more than a small multiple of its size, and says that entries were left.
TEST_F(QueriesTest, ListsOfMillionsOfElementsAreBounded)
{
    // Gives an array of pCount empty objects, 3 * pCount + 1 characters long: Bare(2) is [{},{}].
    // Such elements cost very little in the answer and far more as records, which makes them the
    // hard case for memory.
    const auto Bare = [](size_t pCount) {
        std::string lList = "[";
        for (size_t i = 0; i < pCount; ++i)
            lList += i ? ",{}" : "{}";
        return lList + "]";
    };
    const std::string cMillion = Bare(1000000);
    // Spells out 20000, while the number of entries is compared with cMostListEntries further
    // down. A change of the limit touches both.
    const std::string lLimit = Kind(TFailureKind::fkLimitReached) + " / limit of 20000 ";
    const struct {
        const char* Name;
        std::string Answer;
        std::function<size_t()> Query; // the entries read
        // Lists cut at the top level of these queries are recorded as failures. The servers of an
        // organization and the nested members and teams are cut with a trace warning only.
        // Organizations record two failures, since an empty object also lacks the required name.
        // The list keeps its bounded length all the same.
        std::vector<std::string> Failures;
        const char* Warning; // the start of the trace's warning
    } cCases[] = {
        {"organizations",
         cMillion,
         [this] { return FRest.GET_OrganizationsList(FICI).size(); },
         {"organizations /  / 0 / 0 / " + Kind(TFailureKind::fkWrongAnswer) +
              " / JSON member \"name\" missing or not a string",
          "organizations /  / 0 / 0 / " + lLimit + "organizations reached"},
         "organizations : 1000000 éléments"},
        {"teams",
         cMillion,
         [this] { return FRest.GET_Teams(FICI, false).size(); },
         {"teams /  / 0 / 0 / " + lLimit + "teams reached"},
         "teams : 1000000 éléments"},
        {"statuses",
         cMillion,
         [this] { return FRest.GET_Objects(FICI, "TICKETING", "TICKET_STATUS").size(); },
         {"statuses /  / 0 / 0 / " + lLimit + "objects reached"},
         "statuses : 1000000 éléments"},
        {"an organization's servers",
         R"({"content":)" + cMillion + "}",
         [this] { return FRest.GET_ServersFromOrganization(FICI, 9).size(); },
         {},
         "content : 1000000 éléments"},
        {"a team's members",
         R"([{"id":1,"members":)" + Bare(30000) + "}]",
         [this] {
             const tyRestTeams lTeams = FRest.GET_Teams(FICI, false);
             // If the query returned nothing, 0 makes the count check fail instead of reading past
             // the end of an empty list. The operator case does the same.
             return lTeams.empty() ? 0 : lTeams[0].members.size();
         },
         {},
         "members : 30000 éléments"},
        {"an operator's teams",
         R"({"content":[{"id":1,"teams":)" + Bare(30000) + "}]}",
         [this] {
             const tyRestOperators lOperators = FRest.GET_OperatorsList(FICI);
             return lOperators.empty() ? 0 : lOperators[0].teams.size();
         },
         {},
         "teams : 30000 éléments"},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        SendDebugClear();
        // The answer is queued before the baseline is taken, so that this copy does not count as
        // growth of the query.
        FService.Answers = {Canned(lCase.Answer)};
        // Without the reset, the peak left by an earlier case with a million elements would hide
        // the growth of the smaller cases after it.
        ResetPeakMemory();
        const long lBefore = PeakMemoryKiB();
        EXPECT_EQ(lCase.Query(), cMostListEntries);
        const long lGrowth = (PeakMemoryKiB() - lBefore) * 1024;
        // Both sides are in bytes, hence the factor 1024 above. A million elements make 3000001
        // characters, so the query may grow by about 60 million bytes. The bound scales with the
        // answer and is much tighter for the nested lists of 30000.
        EXPECT_LT(lGrowth, 20 * static_cast<long>(lCase.Answer.size()));
        EXPECT_EQ(FailureLines(FRest.TakeFailures()), lCase.Failures);
        const std::vector<std::string> lWarnings = TraceWarnings();
        ASSERT_FALSE(lWarnings.empty());
        EXPECT_EQ(lWarnings[0].rfind(lCase.Warning, 0), 0u) << lWarnings[0];
    }
}

TEST_F(QueriesTest, IdleHookRunsAfterEachRecordOnItsOwnThreadOnly)
{
    // A plain int is enough: the hook is expected to run on this thread only, and the count is
    // read again only after the worker has been joined.
    int lCalls = 0;
    TRESTClient::SetIdleHook([&] { ++lCalls; });
    FService.Answers = {Canned("[" + std::string(cOrg1) + "," + cOrg2 + "]")};
    EXPECT_EQ(FRest.GET_OrganizationsList(FICI).size(), 2u);
    EXPECT_EQ(lCalls, 2);

    // The worker has its own client and service, so the hook is the only thing under test that
    // could be shared. If it applied to all threads, the one record read here would raise the
    // count from 2 to 3.
    std::thread lWorker([&] {
        TdmRest lRest;
        TFakeService lService;
        lService.Attach(lRest);
        lService.Answers = {Canned("[" + std::string(cOrg1) + "]")};
        EXPECT_EQ(lRest.GET_OrganizationsList(FICI).size(), 1u);
    });
    lWorker.join();
    // The hook holds a reference to the local lCalls and has to be removed before the test
    // returns. A query in a later test on this thread would otherwise write to a variable that no
    // longer exists.
    TRESTClient::SetIdleHook({});
    EXPECT_EQ(lCalls, 2);
}
