// The REST client against the service simulator over real TLS.
#include <gtest/gtest.h>

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "common/trace.h"
#include "rest/ensuretoken.h"
#include "rest/jsonread.h"
#include "rest/pagedread.h"
#include "support/fakeservice.h"
#include "support/simrequests.h"
#include "support/suitesimulator.h"
#include "support/varnelsim.h"

namespace {

// Number of entries of one section of the simulator's data.
size_t ScenarioCount(const TVarnelSim& pSim, const char* pSection)
{
    // The text and the parser are locals that must outlive lArray, because simdjson elements are
    // views into the parser's storage. Counting has to end before this function returns.
    const std::string lJson = pSim.Scenario();
    simdjson::dom::parser lParser;
    TJsonElement lRoot;
    TJsonArray lArray;
    // The short-circuit makes value_unsafe() legal: it runs only after the answer is known to be
    // an object. JSON that can't be read and a section that is no array both count as 0.
    if (ParseJsonAnswer(lParser, lJson, lRoot) != TJsonAnswerKind::Object ||
        !ReadArray(lRoot.get_object().value_unsafe(), pSection, lArray))
        return 0;
    return lArray.size();
}

// The one simulator of this test program, with two organizations of 1,234
// open tickets each and 600 operators.
class RestSim : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the tests share one simulator and its data.
    // What a test leaves behind in it, the faults and the recorded requests, is cleared in
    // SetUp().
    static void SetUpTestSuite()
    {
        // Tests below rely on these numbers. With pages of 500, 1,234 tickets need three pages
        // (500 + 500 + 234) and 600 operators need two (500 + 100), so a change here also changes
        // the expected request counts.
        gSim =
            StartSuiteSimulator({{}, "organizations=2,tickets=1234,seed=3,operators=600", 0, {}});
    }
    static void TearDownTestSuite() { StopSuiteSimulator(gSim); }
    // googletest builds a new fixture object per test, so FICI and FRest start fresh, while the
    // simulator and the trace carry over and have to be emptied here.
    void SetUp() override
    {
        gSim->ClearFaults();
        gSim->ClearRequests();
        SendDebugClear();
        gSim->UseFor(FICI);
    }
    // Also runs after a failed ASSERT, so a test that stops early doesn't leave its faults to the
    // next one.
    void TearDown() override { gSim->ClearFaults(); }

    // A client holding a token of the simulator.
    void Login()
    {
        // A failed ASSERT returns from Login() only; the calling test goes on. The request log and
        // the trace are cleared afterwards, so a test counts just what it sends itself:
        // OperatorsOfEveryPage expects exactly two requests, without the token request.
        ASSERT_TRUE(FRest.GetToken(FICI));
        gSim->ClearRequests();
        SendDebugClear();
    }
    // Sends a real list query and then wipes its traces, so call it before the requests a test
    // wants to count. It needs a token, hence Login() first.
    int FirstOrganization()
    {
        const tyRestOrganizations lList = FRest.GET_OrganizationsList(FICI);
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        // An empty list therefore marks the test as failed and continues with the id 0.
        EXPECT_FALSE(lList.empty());
        gSim->ClearRequests();
        SendDebugClear();
        return lList.empty() ? 0 : lList[0].id;
    }
    // For tests in which one failure must give one error line: none or several fail the test here,
    // while the returned text, "" when there is none, lets the caller's comparison still run.
    static std::string OnlyError()
    {
        const auto lErrors = TraceErrors();
        EXPECT_EQ(lErrors.size(), 1u);
        return lErrors.empty() ? "" : lErrors[0];
    }

    // Static, as the simulator must outlive the fixture object of a single test.
    static TVarnelSim* gSim;
    tyVarnelITSM FICI;
    TdmRest FRest;
};
TVarnelSim* RestSim::gSim = nullptr;

} // namespace

// Works without Login(), since the token request itself is the first thing examined.
TEST_F(RestSim, TokenRequestAndReferenceQueries)
{
    // Counts the calls of the callback given to EnsureToken; fetching one new token must call it
    // exactly once.
    int lSaved = 0;
    ASSERT_TRUE(EnsureToken(FRest, FICI, [&] { ++lSaved; }));
    EXPECT_EQ(lSaved, 1);
    EXPECT_FALSE(FICI.API.Token.empty());
    auto lRequests = SimRequests(*gSim);
    ASSERT_EQ(lRequests.size(), 1u);
    EXPECT_EQ(lRequests[0].Method, "POST");
    EXPECT_EQ(lRequests[0].Path, "/oauth/token");
    // Header names are looked up in lower case. The lookup by [] adds an empty entry for a header
    // that was not sent, so a missing one shows up as a failed comparison.
    EXPECT_EQ(lRequests[0].Headers["content-type"], "application/x-www-form-urlencoded");
    // The whole form body is compared, so the order of the fields counts as well as their values.
    EXPECT_EQ(lRequests[0].Body,
              "grant_type=password&client_id=demo-client&client_secret=demo-"
              "secret&username=supervisor&password=demo-password&scope=public-api");
    // Drops the token request, so that the indexes and the count further down start with the
    // organization list.
    gSim->ClearRequests();

    const tyRestOrganizations lOrganizations = FRest.GET_OrganizationsList(FICI);
    ASSERT_EQ(lOrganizations.size(), ScenarioCount(*gSim, "organizations"));
    EXPECT_FALSE(lOrganizations[0].name.empty());
    const tyRestTeams lTeams = FRest.GET_Teams(FICI, true);
    ASSERT_EQ(lTeams.size(), ScenarioCount(*gSim, "teams"));
    size_t lWithOrganizations = 0;
    // Not each team needs organizations, but if none had one, the details asked for team by team
    // would not have reached the records.
    for (const auto& lTeam : lTeams)
        lWithOrganizations += lTeam.organizations.empty() ? 0 : 1;
    EXPECT_GT(lWithOrganizations, 0u);
    const tyRestObjects lStatus = FRest.GET_Objects(FICI, "TICKETING", "TICKET_STATUS");
    ASSERT_FALSE(lStatus.empty());
    EXPECT_EQ(lStatus[0]._type, "TICKET_STATUS");
    EXPECT_TRUE(TraceErrors().empty());

    lRequests = SimRequests(*gSim);
    // Two list requests, then one request per team because of the true given to GET_Teams, then
    // the object query. With 3 teams that makes 6 requests, of which 2 to 4 (counted from 0) are
    // for the teams.
    ASSERT_EQ(lRequests.size(), 2 + lTeams.size() + 1);
    EXPECT_EQ(lRequests[0].Method + " " + lRequests[0].Path, "GET /api/organization/list");
    EXPECT_EQ(lRequests[1].Method + " " + lRequests[1].Path, "POST /api/teams");
    EXPECT_EQ(lRequests[2].Path, "/api/teams/" + std::to_string(lTeams[0].id));
    // A non-const reference, because reading a header by [] below may insert into the map.
    tySimRequest& lObjects = lRequests.back();
    EXPECT_EQ(lObjects.Method + " " + lObjects.Path, "GET /api/repository/objects");
    EXPECT_EQ(lObjects.Query, "module=TICKETING&types=TICKET_STATUS");
    // Even this GET carries a JSON body, an empty object, next to its query string.
    EXPECT_EQ(lObjects.Body, "{}");
    EXPECT_EQ(lObjects.Headers["content-type"], "application/json");
    for (auto& lRequest : lRequests) {
        EXPECT_EQ(lRequest.Headers["authorization"], "Bearer " + FRest.FToken) << lRequest.Path;
        // libcurl can add "Expect: 100-continue" to a request with a body and then hold the body
        // back until the server agrees; none of these queries may do so.
        EXPECT_EQ(lRequest.Headers.count("expect"), 0u);
    }
}

TEST_F(RestSim, OperatorsOfEveryPage)
{
    Login();
    const tyRestOperators lOperators = FRest.GET_OperatorsList(FICI);
    EXPECT_EQ(lOperators.size(), 600u);
    // Looks at the last record, so that a record from the end of the list is checked for content
    // and not only counted.
    EXPECT_FALSE(lOperators.back().login.empty());
    const auto lRequests = SimRequests(*gSim);
    // Page 0 brings 500 operators and page 1 the remaining 100; no third request may follow to
    // find out that the list has ended.
    ASSERT_EQ(lRequests.size(), 2u);
    EXPECT_EQ(lRequests[1].Body, R"({"pageRequest":{"page":1,"pageSize":500}})");
}

// Two kinds of failure: those in the table make GetToken return false and trace one error, while
// the two after the loop leave it as exceptions.
TEST_F(RestSim, TokenEndpointFailures)
{
    // "[]" sets no fault, so the first case is refused by the simulator because of the password
    // alone. The other cases send the right password and fail through their rule.
    const struct {
        const char* Name;
        const char* Faults;
        const char* Password;
        const char* Error;
    } cCases[] = {
        {"bad password", "[]", "wrong", "Erreur OAuth2: 401 - Unauthorized"},
        {"server error", R"([{"path":"/oauth/token","action":"status","status":500}])",
         TVarnelSim::cPassword, "Erreur OAuth2: 500 - Internal Server Error"},
        {"not JSON", R"([{"path":"/oauth/token","action":"invalidJson"}])", TVarnelSim::cPassword,
         "Erreur : Token non trouvé dans la réponse"},
        {"empty", R"([{"path":"/oauth/token","action":"empty"}])", TVarnelSim::cPassword,
         "Erreur : Token non trouvé dans la réponse"},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        SendDebugClear();
        gSim->SetFaults(lCase.Faults);
        FICI.API.Password = lCase.Password;
        // A recognizable token and a zeroed TokenRequest make both effects visible: a failed
        // request must keep the token held before, yet record that an answer came.
        FICI.API.Token = "older";
        FICI.API.TokenRequest = 0;
        EXPECT_FALSE(FRest.GetToken(FICI));
        EXPECT_EQ(FICI.API.Token, "older");
        EXPECT_GT(FICI.API.TokenRequest, 0.0);
        EXPECT_EQ(OnlyError(), lCase.Error);
    }

    // The right password again, so that the failures below come from the faults and not from the
    // login. An answer of the wrong kind ends in a JSON read error, a broken connection in a REST
    // error.
    FICI.API.Password = TVarnelSim::cPassword;
    FICI.API.TokenRequest = 0;
    gSim->SetFaults(R"([{"path":"/oauth/token","action":"wrongKind"}])");
    EXPECT_THROW(FRest.GetToken(FICI), EJsonReadError);
    gSim->SetFaults(R"([{"path":"/oauth/token","action":"reset"}])");
    // Zeroed again, so that the last check shows what this call did and not what the one before it
    // left.
    FICI.API.TokenRequest = 0;
    EXPECT_THROW(FRest.GetToken(FICI), ERestError);
    EXPECT_EQ(FICI.API.TokenRequest, 0.0); // no answer came
}

// GET_OrganizationsList lets no exception out in these cases: each failure has to end as exactly
// one error in the trace.
TEST_F(RestSim, OrganizationAnswersThatFail)
{
    Login();
    // The two status cases differ: 503 is raised by the client and traced with its status, while
    // 401 is delivered like a normal answer. Its body, an error object, then fails the check for
    // an array.
    const struct {
        const char* Action;
        const char* Error; // prefix
    } cCases[] = {
        {R"("action":"empty")", "Réponse API vide."},
        {R"("action":"invalidJson")", "Réponse JSON invalide."},
        {R"("action":"wrongKind")", "Format JSON incorrect, tableau attendu."},
        {R"("action":"nonObjectElement")", "Erreur API : JSON array element 1 is not an object"},
        {R"("action":"wrongTypes")", "Erreur API : "},
        {R"("action":"status","status":503)", "Erreur API : HTTP 503 Service Unavailable"},
        {R"("action":"status","status":401,"body":"{\"error\":\"invalid_token\"}")",
         "Format JSON incorrect, tableau attendu."},
        {R"("action":"reset")", "Erreur API : "},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Action);
        SendDebugClear();
        // Action holds only the members after the path. For the first case the rule becomes
        // [{"path":"/api/organization/list","action":"empty"}].
        gSim->SetFaults(std::string(R"([{"path":"/api/organization/list",)") + lCase.Action + "}]");
        FRest.GET_OrganizationsList(FICI);
        const std::string lError = OnlyError();
        // rfind with position 0 can match only at the start, so this tests for a prefix. Later
        // tests use the same form where the end of the message varies.
        EXPECT_EQ(lError.rfind(lCase.Error, 0), 0u) << lError;
    }
    // A large valid answer is read whole.
    SendDebugClear();
    gSim->SetFaults(R"([{"path":"/api/organization/list","action":"huge","bytes":8000000}])");
    // The size of the answer must not change what is read from it: the same number of
    // organizations as without the fault, though at least 8,000,000 bytes were received.
    EXPECT_EQ(FRest.GET_OrganizationsList(FICI).size(), ScenarioCount(*gSim, "organizations"));
    EXPECT_TRUE(TraceErrors().empty());
    EXPECT_GE(FRest.RESTResponse.Content().size(), 8000000u);

    // After the faults the same client still works (the connection is rebuilt).
    gSim->ClearFaults();
    EXPECT_EQ(FRest.GET_OrganizationsList(FICI).size(), ScenarioCount(*gSim, "organizations"));
}

TEST_F(RestSim, EveryQueryUnderTheCommonFaults)
{
    Login();
    // The ids the queries need are fetched while the service still answers normally; once the loop
    // sets its faults, these lists could not be read.
    const int lOrgId = FirstOrganization();
    const tyRestSAPSystems lSaps = FRest.GET_SapSystemsFromOrganization(FICI, lOrgId);
    ASSERT_FALSE(lSaps.empty());
    const tyRestSecuredDatas lSecured = FRest.GET_SecDataFromSapSystem(FICI, lSaps[0].id, "");
    ASSERT_FALSE(lSecured.empty());
    // The two members are cleared together, here and in the tests below. Starting empty,
    // GET_SapSystem has to ask the service, and the check at the end sees only what the failing
    // queries stored.
    FRest.FslCacheSapSystem.clear();
    FRest.FCacheSapSystem.clear();

    // Per query: the first error traced under each fault ("" when silent),
    // for empty, invalidJson, wrongKind, status 503 and reset.
    const struct {
        const char* Name;
        const char* Path;
        std::function<void()> Run;
        // Matched by position with cFaults below: index 0 is the empty answer, index 4 the reset.
        // The two lists and the 5 of the loop have to change together.
        std::array<const char*, 5> Errors;
    } cCases[] = {
        {"teams",
         "/api/teams",
         [&] { FRest.GET_Teams(FICI, false); },
         {"Réponse API vide.", "Réponse JSON invalide.", "Format JSON incorrect, tableau attendu.",
          "Erreur API : HTTP 503", "Erreur API : "}},
        {"operators",
         "/api/operators/list",
         [&] { FRest.GET_OperatorsList(FICI); },
         {"Réponse API vide.", "Réponse JSON invalide.", "Erreur API : ", "Erreur API : HTTP 503",
          "Erreur API : "}},
        {"objects",
         "/api/repository/objects",
         [&] { FRest.GET_Objects(FICI, "TICKETING", "TICKET_PRIORITY"); },
         {"Réponse API vide.", "", "", "Erreur API : HTTP 503", "Erreur API : "}},
        {"servers",
         "/api/infrastructure/server/list",
         [&] { FRest.GET_ServersFromOrganization(FICI, lOrgId); },
         {"", "", "", "Erreur API : HTTP 503", "Erreur API : "}},
        {"SAP system",
         "/api/infrastructure/sap/system/",
         [&] { FRest.GET_SapSystem(FICI, lSaps[0].id); },
         {"Réponse API vide.", "Réponse JSON invalide.", "Format JSON incorrect, objet attendu.",
          "Erreur API : HTTP 503", "Erreur API : "}},
        {"databases",
         "/api/infrastructure/db/list",
         [&] { FRest.GET_DatabasesFromOrganization(FICI, lOrgId); },
         {"Réponse API vide.", "Réponse JSON invalide.", "Format JSON incorrect, objet attendu.",
          "Erreur API : HTTP 503", "Erreur API : "}},
        {"secured data",
         "/api/secured-data/",
         [&] { FRest.GET_SecuredData(FICI, lSecured[0].id, false); },
         {"Réponse API vide.", "Réponse JSON invalide.", "Format JSON incorrect, objet attendu.",
          "Erreur API : HTTP 503", "Erreur API : "}},
    };
    const char* const cFaults[] = {R"("action":"empty")", R"("action":"invalidJson")",
                                   R"("action":"wrongKind")", R"("action":"status","status":503)",
                                   R"("action":"reset")"};
    for (const auto& lCase : cCases)
        for (size_t f = 0; f < 5; ++f) {
            SCOPED_TRACE(std::string(lCase.Name) + " " + cFaults[f]);
            SendDebugClear();
            // The rule matches by prefix because some queries append an id: the path of the SAP
            // system query ends in a slash and the id follows it.
            gSim->SetFaults(std::string(R"([{"pathPrefix":")") + lCase.Path + "\"," + cFaults[f] +
                            "}]");
            lCase.Run();
            const auto lErrors = TraceErrors();
            // Tests the first character: "" stands for a query that must stay silent under this
            // fault, as the server list does for the first three.
            if (*lCase.Errors[f]) {
                // ASSERT, since lErrors[0] in the next line needs an entry. When it fails, the
                // test ends and the remaining combinations are not run.
                ASSERT_FALSE(lErrors.empty());
                EXPECT_EQ(lErrors[0].rfind(lCase.Errors[f], 0), 0u) << lErrors[0];
            } else {
                // lErrors[0] is evaluated only if the expectation fails, which means the list has
                // an entry, so the index is valid.
                EXPECT_TRUE(lErrors.empty()) << lErrors[0];
            }
        }
    // Nothing read from a failed answer was cached.
    EXPECT_TRUE(FRest.FslCacheSapSystem.empty());
}

namespace {

// Reduces a list to its ids in their order, so that one comparison with a plain vector covers the
// length, the order and which entries were read.
template <typename TRecord> std::vector<std::int32_t> Ids(const std::vector<TRecord>& pList)
{
    std::vector<std::int32_t> lIds;
    for (const TRecord& lRecord : pList)
        lIds.push_back(lRecord.id);
    return lIds;
}

// A simulator rule answering every request of pPath with pBody.
std::string AnswerRule(const std::string& pPath, const std::string& pBody)
{
    // The body travels as a string inside the JSON of the rule. Only quotes and backslashes are
    // escaped, so pBody must hold no line breaks or other control characters, and pPath goes in as
    // it is.
    std::string lRule = R"([{"path":")" + pPath + R"(","action":"status","status":200,"body":")";
    for (const char c : pBody) {
        // The backslash is put in before the character itself: {"id":41} becomes {\"id\":41},
        // which the simulator's JSON reading turns back into the original body.
        if (c == '"' || c == '\\')
            lRule += '\\';
        lRule += c;
    }
    return lRule + "\"}]";
}

} // namespace

// Every inventory and vault list, through the one list reading: the entries
// of "content" read in order, no more of them than the bound on list
// entries, and a failure traced with what was read kept (a vault list that
// failed is not kept for the rest of the run).
TEST_F(RestSim, EveryInventoryListReadsBoundsAndTracesFailures)
{
    Login();
    const int lOrgId = FirstOrganization();
    // The inventory lists name the organization in the query string; the vault lists send an empty
    // one.
    const std::string lByOrganization = "organizationId=" + std::to_string(lOrgId);
    // The rules below supply the answers, so the ids 5, 6 and 7 of the vault queries need not
    // exist in the simulator's data.
    const struct {
        const char* Name;
        const char* Path;
        std::string Query;
        std::function<std::vector<std::int32_t>()> Run; // the ids read
        bool Traced; // an empty "content" is an error in the trace
    } cCases[] = {
        {"servers", "/api/infrastructure/server/list", lByOrganization,
         [&] { return Ids(FRest.GET_ServersFromOrganization(FICI, lOrgId)); }, false},
        {"storages", "/api/infrastructure/storage/list", lByOrganization,
         [&] { return Ids(FRest.GET_StoragesFromOrganization(FICI, lOrgId)); }, false},
        {"networks", "/api/infrastructure/network/list", lByOrganization,
         [&] { return Ids(FRest.GET_NetworksFromOrganization(FICI, lOrgId)); }, false},
        {"SAP systems", "/api/infrastructure/sap/list", lByOrganization,
         [&] { return Ids(FRest.GET_SapSystemsFromOrganization(FICI, lOrgId)); }, false},
        {"databases", "/api/infrastructure/db/list", lByOrganization,
         [&] { return Ids(FRest.GET_DatabasesFromOrganization(FICI, lOrgId)); }, true},
        {"secured data of a server", "/api/secured-data/list", "",
         [&] { return Ids(FRest.GET_SecDataFromServer(FICI, 5, "")); }, false},
        {"secured data of a database", "/api/secured-data/list", "",
         [&] { return Ids(FRest.GET_SecDataFromDatabase(FICI, 6, "root")); }, false},
        {"secured data of a SAP system", "/api/secured-data/list", "",
         [&] { return Ids(FRest.GET_SecDataFromSapSystem(FICI, 7, "")); }, false},
    };
    // Holds the ids 1 to cMostListEntries + 1. With a bound of 3 it would be
    // {"id":1},{"id":2},{"id":3},{"id":4}, and only the last one must be missing from the result.
    std::string lMost; // one entry beyond the bound
    for (size_t i = 1; i <= cMostListEntries + 1; ++i)
        lMost += (i > 1 ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + "}";
    // The expected ids, 1 up to the bound. As the ids count upwards, this also shows that the
    // first entries are kept and not some others.
    std::vector<std::int32_t> lBounded(cMostListEntries);
    for (size_t i = 0; i < cMostListEntries; ++i)
        lBounded[i] = static_cast<std::int32_t>(i + 1);
    // The exact warning: the number of entries the answer had, then the number read.
    const std::string lBoundWarning = "content : " + std::to_string(cMostListEntries + 1) +
                                      " éléments, seuls les " + std::to_string(cMostListEntries) +
                                      " premiers sont lus";
    // PATH is a placeholder that the loop replaces with the path of the query, so that each answer
    // can be tried on each list.
    const struct {
        const char* Name;
        std::string Fault;
        // For the entry that is no object the result is 41, 0, 0: the list keeps its length of
        // three, reading ends at the bad entry, and the valid 43 after it is not read either.
        std::vector<std::int32_t> Ids;
        const char* Error; // the first error traced ("" none)
        // False for the empty list too, although it is no failure: a vault list without entries is
        // asked for again the next time.
        bool Kept;         // a vault list is kept for the rest of the run
    } cAnswers[] = {
        {"three entries",
         AnswerRule("PATH", R"({"content":[{"id":41},{"id":42},{"id":43}]})"),
         {41, 42, 43},
         "",
         true},
        {"beyond the bound", AnswerRule("PATH", "{\"content\":[" + lMost + "]}"), lBounded, "",
         true},
        {"an entry that is no object",
         AnswerRule("PATH", R"({"content":[{"id":41},"no object",{"id":43}]})"),
         {41, 0, 0},
         "Erreur API : ",
         false},
        {"refused",
         R"([{"path":"PATH","action":"status","status":503}])",
         {},
         "Erreur API : HTTP 503",
         false},
        {"cut off", R"([{"path":"PATH","action":"reset"}])", {}, "Erreur API : ", false},
        {"no entries", AnswerRule("PATH", R"({"content":[]})"), {}, "", false},
    };
    for (const auto& lCase : cCases)
        for (const auto& lAnswer : cAnswers) {
            SCOPED_TRACE(std::string(lCase.Name) + ", " + lAnswer.Name);
            // Without this, a repeated vault query would be answered from the list kept under the
            // answer before it, send nothing and fail the check for one request.
            FRest.FslCachePwrdServer.clear();
            FRest.FCachePwrdServer.clear();
            // Works on a copy, so the table keeps its placeholder for the next query. The search
            // is case-sensitive and so passes over the "path" key; a rule without PATH would make
            // replace() throw.
            std::string lFault = lAnswer.Fault;
            lFault.replace(lFault.find("PATH"), 4, lCase.Path);
            gSim->SetFaults(lFault);
            gSim->ClearRequests();
            SendDebugClear();

            EXPECT_EQ(lCase.Run(), lAnswer.Ids);
            const auto lRequests = SimRequests(*gSim);
            // One request for each list, even beyond the bound: the entries left out are not
            // fetched by a further request.
            ASSERT_EQ(lRequests.size(), 1u);
            EXPECT_EQ(lRequests[0].Method, "POST");
            EXPECT_EQ(lRequests[0].Path, lCase.Path);
            EXPECT_EQ(lRequests[0].Query, lCase.Query);
            const auto lErrors = TraceErrors();
            const char* lError = lAnswer.Error;
            // Only the database list reports an empty "content". The refused and cut off answers
            // give no ids either, but they have an error of their own, which the middle condition
            // leaves in place.
            if (lAnswer.Ids.empty() && !*lError && lCase.Traced)
                lError = "Le tableau JSON \"content\" est vide.";
            if (*lError) {
                ASSERT_FALSE(lErrors.empty());
                EXPECT_EQ(lErrors[0].rfind(lError, 0), 0u) << lErrors[0];
            } else {
                EXPECT_TRUE(lErrors.empty()) << lErrors[0];
            }
            const auto lWarnings = TraceWarnings();
            // The case beyond the bound is recognized by its number of ids, which works as long as
            // the bound differs from the other lengths in the table, 3 and 0. The warning must
            // come once there and not at all elsewhere.
            EXPECT_EQ(std::count(lWarnings.begin(), lWarnings.end(), lBoundWarning),
                      lAnswer.Ids.size() == cMostListEntries ? 1 : 0);
            // The three vault queries share this path and this cache; the inventory lists don't
            // use it.
            if (std::string(lCase.Path) == "/api/secured-data/list") {
                EXPECT_EQ(FRest.FslCachePwrdServer.size(), lAnswer.Kept ? 1u : 0u);
            }
        }
}

// The inventory and vault objects read one by one, through the one object
// reading: the object read, a failure traced, an answer of another kind
// traced where the query says so; only an object read is cached.
TEST_F(RestSim, EveryInventoryObjectReadsAndTracesFailures)
{
    // The rules answer for the id 41, so no object with that id has to exist in the simulator.
    Login();
    const struct {
        const char* Name;
        const char* Path;
        std::function<std::string()> Run; // a text the object holds
        // Points at the list inside FRest, so the check after the query sees its current size.
        const TStringList* Cache;         // none: not cached
        bool Traced;                      // an answer that is no object is an error
    } cCases[] = {
        {"server", "/api/infrastructure/equipment/1/41",
         [&] { return FRest.GET_ServerFromOrganization(FICI, 41).hostSystem; }, nullptr, false},
        {"SAP system", "/api/infrastructure/sap/system/41",
         [&] { return FRest.GET_SapSystem(FICI, 41).systemId; }, &FRest.FslCacheSapSystem, true},
        {"database", "/api/infrastructure/db/server/41",
         [&] { return FRest.GET_Database(FICI, 41).jdbcUrl; }, &FRest.FslCacheDatabase, true},
        {"secured data", "/api/secured-data/41",
         [&] { return FRest.GET_SecuredData(FICI, 41, false).description; }, nullptr, true},
    };
    // One body for the four queries: each finds its own field with the text "read", and the fields
    // meant for the others must not cause an error.
    const std::string cObject =
        R"({"id":41,"hostSystem":"read","systemId":"read","jdbcUrl":"read","description":"read"})";
    const struct {
        const char* Name;
        std::string Fault;
        const char* Text;  // what the query gives
        const char* Error; // the first error traced ("" none)
        // The array wraps the very object that the first answer sends bare, so its content is
        // right and only the outer kind is wrong.
        bool Kind;         // the answer is of another kind (traced only where the query says)
    } cAnswers[] = {
        {"object", AnswerRule("PATH", cObject), "read", "", false},
        {"array", AnswerRule("PATH", "[" + cObject + "]"), "",
         "Format JSON incorrect, objet attendu.", true},
        {"refused", R"([{"path":"PATH","action":"status","status":503}])", "",
         "Erreur API : HTTP 503", false},
        {"cut off", R"([{"path":"PATH","action":"reset"}])", "", "Erreur API : ", false},
    };
    for (const auto& lCase : cCases)
        for (const auto& lAnswer : cAnswers) {
            SCOPED_TRACE(std::string(lCase.Name) + ", " + lAnswer.Name);
            // Both caches start empty for each answer; an object cached from the first one would
            // otherwise hide the failures that follow.
            FRest.FslCacheSapSystem.clear();
            FRest.FCacheSapSystem.clear();
            FRest.FslCacheDatabase.clear();
            FRest.FCacheDatabase.clear();
            std::string lFault = lAnswer.Fault;
            lFault.replace(lFault.find("PATH"), 4, lCase.Path);
            gSim->SetFaults(lFault);
            gSim->ClearRequests();
            SendDebugClear();

            // A failed query gives a record whose text is empty, so one comparison covers success
            // and failure.
            EXPECT_EQ(lCase.Run(), lAnswer.Text);
            const auto lRequests = SimRequests(*gSim);
            ASSERT_EQ(lRequests.size(), 1u);
            EXPECT_EQ(lRequests[0].Method, "GET");
            EXPECT_EQ(lRequests[0].Path, lCase.Path);
            const auto lErrors = TraceErrors();
            // The server query is the one that takes an array in silence. Other errors, such as
            // 503, are expected from it as well.
            const char* lError = lAnswer.Kind && !lCase.Traced ? "" : lAnswer.Error;
            if (*lError) {
                ASSERT_FALSE(lErrors.empty());
                EXPECT_EQ(lErrors[0].rfind(lError, 0), 0u) << lErrors[0];
            } else {
                EXPECT_TRUE(lErrors.empty()) << lErrors[0];
            }
            if (lCase.Cache) {
                // A text was read only from the valid object, so the cache holds one entry then
                // and stays empty after a failure, which lets the next call ask again.
                EXPECT_EQ(lCase.Cache->size(), *lAnswer.Text ? 1u : 0u);
            }
        }
}

// Follows the paging loop through its ends: it goes on after a page that failed, but stops at one
// that came back empty.
TEST_F(RestSim, TicketPagesAndTheirFailures)
{
    Login();
    const int lOrgId = FirstOrganization();
    const struct {
        const char* Name;
        const char* Faults;
        // 1,234 tickets come as 500 + 500 + 234. With the middle page lost, 500 + 234 = 734 are
        // left; an empty middle page ends the reading at 500. A reported total of 1,233 cuts off
        // the last ticket, and one bad element costs only itself.
        size_t Length;
        // Three when the reading goes on past a failure; two when the empty page 1 ends it before
        // page 2 is asked for.
        size_t Requests;
        const char* Error;   // prefix, "" when none
        const char* Warning; // "" when none
    } cCases[] = {
        {"three pages", "[]", 1234, 3, "", ""},
        {"cut",
         R"([{"path":"/api/ticket/list/open","action":"totals","totalNumberOfElements":1233}])",
         1233, 3, "", ""},
        {"failed middle page", R"([{"path":"/api/ticket/list/open","page":1,"action":"reset"}])",
         734, 3, "Erreur API : ", ""},
        {"server error on the middle page",
         R"([{"path":"/api/ticket/list/open","page":1,"action":"status","status":500}])", 734, 3,
         "Erreur API : HTTP 500 Internal Server Error", ""},
        {"empty middle page", R"([{"path":"/api/ticket/list/open","page":1,"action":"empty"}])",
         500, 2, "", "RESTResponse.Content = \"\""},
        {"ticket not an object",
         R"([{"path":"/api/ticket/list/open","page":0,"action":"nonObjectElement"}])", 1233, 3, "",
         "Ticket ignoré : JSON array element 250 is not an object"},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        SendDebugClear();
        gSim->ClearRequests();
        gSim->SetFaults(lCase.Faults);
        const tyRestTickets lTickets = FRest.GET_TicketsListOpen(FICI, lOrgId, "");
        EXPECT_EQ(lTickets.size(), lCase.Length);
        const auto lRequests = SimRequests(*gSim);
        ASSERT_EQ(lRequests.size(), lCase.Requests);
        for (size_t i = 0; i < lRequests.size(); ++i) {
            EXPECT_EQ(lRequests[i].Method + " " + lRequests[i].Path, "GET /api/ticket/list/open");
            // The page number equals the index of the request, so a page that failed is neither
            // asked for again nor changes the numbering of those after it.
            EXPECT_EQ(lRequests[i].Body, "{\"organizationId\":" + std::to_string(lOrgId) +
                                             ",\"page\":" + std::to_string(i) +
                                             ",\"pageSize\":500,\"sort\":[{\"column\":"
                                             "\"assignedUser\",\"dir\":\"ASC\"}]}");
        }
        const auto lErrors = TraceErrors();
        if (*lCase.Error) {
            ASSERT_EQ(lErrors.size(), 1u);
            EXPECT_EQ(lErrors[0].rfind(lCase.Error, 0), 0u) << lErrors[0];
        } else {
            EXPECT_TRUE(lErrors.empty());
        }
        EXPECT_EQ(TraceWarnings().size(), *lCase.Warning ? 1u : 0u);
        if (lCase.Length == 1234 && !*lCase.Error) {
            // Three distinct pages, each ticket in its place once.
            std::set<int> lIds;
            for (const auto& lTicket : lTickets)
                lIds.insert(lTicket.id);
            // The length alone would not show a page read twice: with page 0 in the place of page
            // 1 there would still be 1,234 tickets, but only 734 different ids.
            EXPECT_EQ(lIds.size(), 1234u);
            EXPECT_GT(lTickets[0].id, 0);
            EXPECT_EQ(lTickets[0].organization.id, lOrgId);
        }
    }
}

TEST_F(RestSim, SearchTextWithAccentsFindsTheFrenchNote)
{
    Login();
    const int lOrgId = FirstOrganization();
    // Holds accented letters as raw text, while the request has to carry them as JSON escapes.
    const std::string lNote = "10 échanges ont été ajoutés automatiquement par le superviseur";
    const tyRestTickets lFound = FRest.GET_TicketsListOpen(FICI, lOrgId, lNote);
    EXPECT_FALSE(lFound.empty());
    // Fewer than the organization's 1,234 tickets, so the search text did narrow the list.
    EXPECT_LT(lFound.size(), 1234u);
    const auto lRequests = SimRequests(*gSim);
    ASSERT_FALSE(lRequests.empty());
    EXPECT_NE(
        lRequests[0].Body.find(R"("search":"10 \u00e9changes ont \u00e9t\u00e9 ajout\u00e9s)"),
        std::string::npos)
        << lRequests[0].Body;
}

TEST_F(RestSim, InventoryAndVaultWithCaches)
{
    Login();
    const int lOrgId = FirstOrganization();
    const tyRestServers lServers = FRest.GET_ServersFromOrganization(FICI, lOrgId);
    // ASSERT, as lServers[0] and lServers[1] are used below; the same holds for the other size
    // checks before an index.
    ASSERT_EQ(lServers.size(), 2u);
    EXPECT_EQ(lServers[0].supplier.name, "Hardware Partner");
    EXPECT_EQ(lServers[0].locationSite.description, "Paris");
    EXPECT_EQ(FRest.GET_ServerFromOrganization(FICI, lServers[1].id).hostSystem, "esx-01");
    EXPECT_EQ(FRest.GET_StoragesFromOrganization(FICI, lOrgId).size(), 1u);
    const tyRestNetworks lNetworks = FRest.GET_NetworksFromOrganization(FICI, lOrgId);
    ASSERT_EQ(lNetworks.size(), 1u);
    EXPECT_EQ(lNetworks[0].supplier.name, "Network Partner");

    const tyRestSAPSystems lSaps = FRest.GET_SapSystemsFromOrganization(FICI, lOrgId);
    ASSERT_EQ(lSaps.size(), 1u);
    ASSERT_EQ(FRest.FEngines.size(), 1u);
    EXPECT_EQ(FRest.FEngines[0].description, "Engine Paris");
    const tyRestSAPSystem lSap = FRest.GET_SapSystem(FICI, lSaps[0].id);
    EXPECT_EQ(lSap.javaCentralService.id, -1); // null: no object
    // A second query for the same id; it must give the same object without another request, which
    // the count below confirms.
    EXPECT_EQ(FRest.GET_SapSystem(FICI, lSaps[0].id).systemId, lSap.systemId);

    const tyRestDatabases lDbs = FRest.GET_DatabasesFromOrganization(FICI, lOrgId);
    ASSERT_EQ(lDbs.size(), 1u);
    EXPECT_EQ(FRest.GET_Database(FICI, lDbs[0].id).jdbcUrl, lDbs[0].jdbcUrl);
    // The result is ignored: the call is there to be counted. The repeated vault list below serves
    // the same end.
    FRest.GET_Database(FICI, lDbs[0].id);

    const tyRestSecuredDatas lSecured = FRest.GET_SecDataFromServer(FICI, lServers[0].id, "");
    ASSERT_EQ(lSecured.size(), 1u);
    EXPECT_EQ(lSecured[0].username, "admin");
    FRest.GET_SecDataFromServer(FICI, lServers[0].id, "");
    // With true the query is a POST to a path ending in /decrypt, and only this answer is checked
    // for the password; the list before it is used for the id and the user name.
    const tyRestSecuredData lDecrypted = FRest.GET_SecuredData(FICI, lSecured[0].id, true);
    EXPECT_EQ(lDecrypted.username, "admin");
    EXPECT_EQ(lDecrypted.password.rfind("Pw-", 0), 0u);
    EXPECT_TRUE(TraceErrors().empty());

    // The second SAP, database and secured-data calls were answered from the caches.
    std::map<std::string, int> lCount;
    // Counts by method and path over the whole test. A request that was never sent reads as 0
    // through [], so a missing first call fails the checks just as a repeated one does.
    for (const auto& lRequest : SimRequests(*gSim))
        ++lCount[lRequest.Method + " " + lRequest.Path];
    EXPECT_EQ(lCount["GET /api/infrastructure/sap/system/" + std::to_string(lSaps[0].id)], 1);
    EXPECT_EQ(lCount["GET /api/infrastructure/db/server/" + std::to_string(lDbs[0].id)], 1);
    EXPECT_EQ(lCount["POST /api/secured-data/list"], 1);
    EXPECT_EQ(lCount["POST /api/secured-data/" + std::to_string(lSecured[0].id) + "/decrypt"], 1);

    // A new token empties the engine registry only.
    FRest.FToken.clear();
    ASSERT_TRUE(FRest.GetToken(FICI));
    EXPECT_TRUE(FRest.FEngines.empty());
    // The cached SAP system outlives the change of token, so a query for it still needs no
    // request.
    EXPECT_EQ(FRest.FslCacheSapSystem.size(), 1u);
}

TEST_F(RestSim, ClientReportsStatusAndFailures)
{
    TRESTClient lClient;
    TRESTResponse lResponse;
    // The request is tied to this client and this response, so each Execute() below uses the base
    // URL set last and puts its answer into the same lResponse.
    TRESTRequest lRequest(lClient, lResponse);
    lClient.SetBaseURL(gSim->BaseUrl() + "/api/no/such/thing");
    lRequest.Execute(); // 401 without a bearer: delivered, not raised
    EXPECT_EQ(lResponse.StatusCode(), 401);
    EXPECT_EQ(lResponse.StatusText(), "Unauthorized");
    // The path doesn't exist either, yet the answer is about the token: the service checks access
    // before it looks at the path.
    EXPECT_NE(lResponse.Content().find("Invalid or missing access token"), std::string::npos);

    gSim->SetFaults(R"([{"path":"/__probe","action":"status","status":502}])");
    lClient.SetBaseURL(gSim->BaseUrl() + "/__probe");
    try {
        lRequest.Execute();
        // Reached only if Execute() returned normally. Unlike the 401 above, a 502 has to arrive
        // as an exception, with the status code and the reason as its text.
        FAIL() << "502 must raise";
    } catch (const ERestError& lError) {
        EXPECT_STREQ(lError.what(), "HTTP 502 Bad Gateway");
    }
    // The failure did not spoil the handle.
    lClient.SetBaseURL(gSim->BaseUrl() + "/__sim/health");
    lRequest.Execute();
    EXPECT_EQ(lResponse.Content(), "ok");
}

TEST_F(RestSim, OneConnectionServesTheWholeRun)
{
    Login();
    const int lOrgId = FirstOrganization();
    FRest.GET_TicketsListOpen(FICI, lOrgId, "");
    FRest.GET_Teams(FICI, true);
    // Makes sure enough was sent for the next check to mean something: three ticket pages, the
    // team list and one request per team pass 5 from two teams on.
    EXPECT_GT(SimRequests(*gSim).size(), 5u);
    // Counted since FRest was built, so the token request and the organization list, already
    // cleared from the log, are included.
    EXPECT_EQ(FRest.RESTClient.ConnectionsOpened(), 1);
}

// The token request opens the connection that the queries after it use; one
// that the service closed meanwhile is opened again, with the same outcome.
TEST_F(RestSim, TokenRequestLeavesItsConnectionToTheQueries)
{
    const struct {
        const char* Name;
        const char* Faults;
        long Connections; // opened by the token request and the query
    } cCases[] = {
        {"kept open", "[]", 1},
        {"closed after the token", R"([{"path":"/oauth/token","action":"close"}])", 2},
    };
    // One entry per case: the names read, followed by the texts of the trace. They are compared at
    // the end.
    std::vector<std::vector<std::string>> lRuns;
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        gSim->SetFaults(lCase.Faults);
        SendDebugClear();
        // A new client for each case, so its connection count starts at zero and no connection is
        // carried over from the case before.
        TdmRest lRest;
        tyVarnelITSM lICI;
        gSim->UseFor(lICI);
        ASSERT_TRUE(lRest.GetToken(lICI));
        // Still 1 in both cases: the closed connection is replaced only when the query needs it,
        // which the second count shows.
        EXPECT_EQ(lRest.RESTClient.ConnectionsOpened(), 1);
        std::vector<std::string> lRun;
        for (const auto& lOrganization : lRest.GET_OrganizationsList(lICI))
            lRun.push_back(lOrganization.name);
        EXPECT_EQ(lRest.RESTClient.ConnectionsOpened(), lCase.Connections);
        EXPECT_TRUE(lRest.TakeFailures().empty());
        // The trace becomes part of the run, so the comparison also fails if opening the
        // connection again leaves a line that the undisturbed run doesn't have.
        const std::vector<std::string> lTrace = TraceTexts();
        lRun.insert(lRun.end(), lTrace.begin(), lTrace.end());
        lRuns.push_back(std::move(lRun));
    }
    EXPECT_EQ(lRuns[1], lRuns[0]);
}

// Without Login() the token is empty, but the header must still be sent, with the scheme and its
// trailing space.
TEST_F(RestSim, EmptyTokenStillSendsTheBearerScheme)
{
    FRest.GET_OrganizationsList(FICI); // no token: refused by the service
    const auto lRequests = SimRequests(*gSim);
    ASSERT_EQ(lRequests.size(), 1u);
    // at() because lRequests is const; a header that was not sent throws here and fails the test.
    EXPECT_EQ(lRequests[0].Headers.at("authorization"), "Bearer ");
    // The refusal is delivered as an answer, so the error comes from the check for an array, as in
    // the 401 case of OrganizationAnswersThatFail.
    EXPECT_EQ(OnlyError(), "Format JSON incorrect, tableau attendu.");
}

TEST_F(RestSim, IdleHookRunsWhileARequestWaits)
{
    Login();
    gSim->SetFaults(R"([{"path":"/api/organization/list","action":"delay","ms":300}])");
    int lCalls = 0;
    // The hook is static and so not tied to one client, and it refers to the local lCalls. It has
    // to be removed before this test returns.
    TRESTClient::SetIdleHook([&] { ++lCalls; });
    // Only stored here and compared after the hook is gone, so that no check stands between
    // setting and removing it.
    const size_t lCount = FRest.GET_OrganizationsList(FICI).size();
    TRESTClient::SetIdleHook({});
    EXPECT_EQ(lCount, ScenarioCount(*gSim, "organizations"));
    EXPECT_GT(lCalls, 2); // the waits in between, and once per record read
}

TEST_F(RestSim, StalledAnswerEndsInATimeOut)
{
    Login();
    // The fault holds the answer for 20 seconds, far longer than the client is to wait. The short
    // timeouts stay with this test's own FRest.
    gSim->SetFaults(R"([{"path":"/api/organization/list","action":"stall","ms":20000}])");
    FRest.RESTClient.SetTimeouts(10, 1);
    EXPECT_TRUE(FRest.GET_OrganizationsList(FICI).empty());
    const std::string lError = OnlyError();
    // The text after the prefix is libcurl's message for an operation that timed out.
    EXPECT_EQ(lError.rfind("Erreur API : Timeout was reached", 0), 0u) << lError;
}

TEST_F(RestSim, UntrustedCertificateIsRefused)
{
    // The environment belongs to the whole process. The same FRest is refused, refused again and
    // then accepted, so the variable has to take effect on each new attempt.
    setenv("SSL_CERT_FILE", TVarnelSim::TestCA().OtherCaFile().c_str(), 1);
    try {
        FRest.GetToken(FICI);
        ADD_FAILURE() << "a server signed by another CA must be refused";
    } catch (const ERestError& lError) {
        EXPECT_NE(std::string(lError.what()).find("certificate"), std::string::npos)
            << lError.what();
    }
    // Without a bundle named, the system store does not know the test CA either.
    unsetenv("SSL_CERT_FILE");
    EXPECT_THROW(FRest.GetToken(FICI), ERestError);
    // Puts the simulator's own CA back, for the last check and for the tests that run after this
    // one.
    setenv("SSL_CERT_FILE", gSim->CaFile().c_str(), 1);
    // A refused handshake ends before HTTP starts, so the two attempts must not have delivered a
    // request, and with it no credentials.
    EXPECT_TRUE(SimRequests(*gSim).empty());
    EXPECT_TRUE(FRest.GetToken(FICI));
}

// Not a RestSim test: it starts a simulator of its own with another certificate, which the shared
// one can't offer.
TEST(RestSimHost, CertificateForAnotherHostIsRefused)
{
    const TTestCA& lCA = TVarnelSim::TestCA();
    TVarnelSim lSim({{},
                     "organizations=1,tickets=1,seed=1",
                     0,
                     {"--cert", lCA.WrongHostCert(), "--key", lCA.WrongHostKey()}});
    // Names the CA file of this simulator, so that the refusal is not due to a missing or
    // unrelated bundle.
    setenv("SSL_CERT_FILE", lSim.CaFile().c_str(), 1);
    tyVarnelITSM lICI = TestInstance();
    lICI.Instance = lSim.HostPort();
    TdmRest lRest;
    EXPECT_THROW(lRest.GetToken(lICI), ERestError);
}

// A service that quotes the request back: neither the credentials of the
// token request nor the bearer token reach the trace.
TEST_F(RestSim, EchoedCredentialsNeverReachTheTrace)
{
    const std::string lSent = "grant_type=password&client_id=demo-client&client_secret=demo-"
                              "secret&username=supervisor&password=demo-password&scope=public-api";
    // "times":1 limits the rule to the first token request, so the second GetToken succeeds
    // without the faults being cleared. The sent form comes back both in the reason and in the
    // body.
    gSim->SetFaults(R"([{"path":"/oauth/token","action":"status","status":400,"times":1,)"
                    R"("reason":"Bad request )" +
                    lSent + R"(","body":")" + lSent + R"("}])");
    EXPECT_FALSE(FRest.GetToken(FICI));
    ASSERT_TRUE(FRest.GetToken(FICI));
    // The token is known only now, so the rule that echoes it has to be built after the login.
    const std::string lToken = FRest.FToken;
    gSim->SetFaults(R"([{"path":"/api/organization/list","action":"status","status":500,)"
                    R"("reason":"Echo Authorization: Bearer )" +
                    lToken + R"("}])");
    EXPECT_TRUE(FRest.GET_OrganizationsList(FICI).empty());

    const auto lErrors = TraceErrors();
    // The exact lines: the two secrets and the bearer token are replaced by ***, while the client
    // id, the user name and the scope stay readable.
    EXPECT_EQ(lErrors, (std::vector<std::string>{
                           "Erreur OAuth2: 400 - Bad request grant_type=password&client_id=demo-"
                           "client&client_secret=***&username=supervisor&password=***&scope="
                           "public-api",
                           "Erreur API : HTTP 500 Echo Authorization: Bearer ***"}));
    // Goes through the whole trace and not only the errors, since a secret could also stand in a
    // line of another level.
    for (const std::string& lLine : TraceTexts())
        for (const std::string& lSecret :
             {std::string("demo-secret"), std::string("demo-password"), lToken})
            EXPECT_EQ(lLine.find(lSecret), std::string::npos) << lLine;
}

// The answer-size cap holds to the byte however an answer tells its end: an
// announced length over the cap is refused before the body comes, an answer in
// chunks or up to the end of the connection is stopped once it passes the cap.
// The error says how much came or was announced, and so does the trace.
TEST_F(RestSim, AnswerSizeCapHoldsToTheByteWhateverTellsTheAnswersEnd)
{
    constexpr long long cCap = 70000;
    // The character at position i is the digit i % 10, so most lost or shifted pieces show up in
    // the comparison. Digits need no escaping in the rule, which is why the body can go in
    // unchanged.
    const auto lBody = [](long long pSize) {
        std::string lText;
        for (long long i = 0; i < pSize; ++i)
            lText += static_cast<char>('0' + i % 10);
        return lText;
    };
    const auto lFault = [&](const std::string& pFraming, long long pSize) {
        gSim->SetFaults(R"([{"pathPrefix":"/api/","action":"status","status":200,"framing":")" +
                        pFraming + R"(","body":")" + lBody(pSize) + R"("}])");
    };
    // Ends at the opening bracket; what follows depends on how the answer was stopped and is added
    // at each check.
    const std::string lTooLarge =
        "Maximum file size exceeded: answer larger than " + std::to_string(cCap) + " bytes (";
    // Starts from the defaults and changes only the cap, so the other limits stay as in normal
    // use.
    tyCurlLimits lLimits = CurlDefaultLimits();
    lLimits.MaxAnswerBytes = cCap;
    // The sizes sit around the cap of 70,000: 69,999 and 70,000 must be delivered, 70,001 is the
    // first one refused, and 210,000 is far enough past it to be stopped midway.
    for (const std::string lFraming : {"length", "chunked", "close"})
        for (const long long lSize : {0LL, 1LL, cCap - 1, cCap, cCap + 1, 3 * cCap}) {
            SCOPED_TRACE(lFraming + ", " + std::to_string(lSize) + " bytes");
            lFault(lFraming, lSize);
            // A new client and response for each size, so that neither a refused transfer nor an
            // earlier answer can influence the next check.
            TRESTClient lClient;
            lClient.SetLimits(lLimits);
            TRESTResponse lResponse;
            TRESTRequest lRequest(lClient, lResponse);
            lClient.SetBaseURL(gSim->BaseUrl() + "/api/capped");
            if (lSize <= cCap) {
                EXPECT_NO_THROW(lRequest.Execute());
                EXPECT_EQ(lResponse.StatusCode(), 200);
                EXPECT_EQ(lResponse.Content(), lBody(lSize));
                continue;
            }
            try {
                lRequest.Execute();
                ADD_FAILURE() << "an answer over the cap must be refused";
            } catch (const ERestError& lError) {
                EXPECT_EQ(lError.Kind(), TFailureKind::fkTransport);
                const std::string lText = lError.what();
                if (lFraming == "length") {
                    EXPECT_EQ(lText, lTooLarge + "by its announced length)");
                } else if (lSize == cCap + 1) {
                    // One byte over, the cap is passed only when the last byte has arrived, so the
                    // count is certain: 70,001, however the answer was split into pieces.
                    EXPECT_EQ(lText, lTooLarge + std::to_string(lSize) + " received)");
                } else {
                    // Stopped by the piece that passed the cap: somewhere past it.
                    ASSERT_TRUE(lText.starts_with(lTooLarge) && lText.ends_with(" received)"))
                        << lText;
                    // Cuts off the known beginning; stoll then reads the digits and stops at the
                    // space before "received".
                    const long long lReceived = std::stoll(lText.substr(lTooLarge.size()));
                    EXPECT_GT(lReceived, cCap);
                    EXPECT_LE(lReceived, lSize);
                }
            }
            EXPECT_TRUE(lResponse.Content().empty()) << "nothing of a refused answer is kept";
        }

    // Through the service's queries, to the trace.
    FRest.RESTClient.SetLimits(lLimits);
    for (const std::string lFraming : {"length", "chunked", "close"}) {
        SCOPED_TRACE(lFraming);
        SendDebugClear();
        // One byte over the cap is the size for which the received count can be predicted, so the
        // full text can be compared for each framing.
        lFault(lFraming, cCap + 1);
        EXPECT_TRUE(FRest.GET_OrganizationsList(FICI).empty());
        EXPECT_EQ(OnlyError(),
                  "Erreur API : " + lTooLarge +
                      (lFraming == "length" ? "by its announced length)"
                                            : std::to_string(cCap + 1) + " received)"));
    }
}
