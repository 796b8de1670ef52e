// Instance address, token request and reuse, and the calling pattern.
#include <gtest/gtest.h>

#include "buildconfig.h"
#include "common/datetime.h"
#include "common/secretmask.h"
#include "rest/ensuretoken.h"
#include "rest/jsonread.h"
#include "support/fakeservice.h"

namespace {

constexpr double cHour = 1.0 / 24;
constexpr double cMinute = cHour / 60;
constexpr double cMs = 1.0 / cMsPerDay;

// Runs a real TdmRest against a fake transport and a clock that stands still, so the expected
// times can be compared with cNow itself. GoogleTest builds a new fixture for each test, but the
// loops inside a test share one client, one service and one FICI, and must reset what the previous
// case left there.
class TokenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The trace is reached through free functions and does not belong to the fixture, so lines
        // of an earlier test could otherwise satisfy a search.
        SendDebugClear();
        SetClock(&FClock);
        FService.Attach(FRest);
    }
    // SetClock was given the address of a member that dies with the fixture; the pointer has to be
    // withdrawn before that.
    void TearDown() override { SetClock(nullptr); }

    // Must stay declared before FClock, which is initialised from it: members are built in the
    // order of their declaration.
    const TDateTime cNow = EncodeDateTime(2025, 3, 10, 9, 30, 15, 250);
    TFixedClock FClock{cNow};
    TdmRest FRest;
    // Attach gives the client a lambda that holds the address of this object, so the service has
    // to stay in place as long as FRest may send.
    TFakeService FService;
    tyVarnelITSM FICI = TestInstance();
};

// Compares whole lines: a text that is merely part of a longer trace line is not found.
bool Contains(const std::vector<std::string>& pLines, const std::string& pText)
{
    return std::find(pLines.begin(), pLines.end(), pText) != pLines.end();
}

} // namespace

TEST(InstanceAddress, HostedNameGetsTheSuffixOwnHostStaysWhole)
{
    tyVarnelITSM lICI;
    lICI.SaaS = true;
    lICI.Instance = "acme";
    EXPECT_EQ(TdmRest::GetVarnelItsmUrl(lICI),
              std::string("https://acme") + PEL_HOSTED_DOMAIN_SUFFIX);
    lICI.SaaS = false;
    // With SaaS off the instance is already a full host, so its dots and its port must come
    // through unchanged behind the scheme.
    lICI.Instance = "itsm.acme.example:8443";
    EXPECT_EQ(TdmRest::GetVarnelItsmUrl(lICI), "https://itsm.acme.example:8443");
}

TEST_F(TokenTest, CachedTokenIsReusedOnlyStrictlyBeforeItsEnd)
{
    // The cases fit an end of validity at TokenRequest + (TokenValidity - 9) hours: 24 gives 15 h,
    // 10 gives 1 h, 9 gives nothing. A validity of 9 or less is never reused here, not even with a
    // request time two hours ahead of the clock, where a plain comparison with the end would still
    // pass.
    const struct {
        const char* Name;
        int Validity;
        double Age; // days since the last token answer
        bool HasToken;
        bool Reused;
    } cCases[] = {
        {"14 h 59 min", 24, 14 * cHour + 59 * cMinute, true, true},
        {"one ms before the end", 24, 15 * cHour - cMs, true, true},
        {"exactly 15 h", 24, 15 * cHour, true, false},
        {"older", 24, 20 * cHour, true, false},
        {"validity 10, 59 min", 10, 59 * cMinute, true, true},
        {"validity 9", 9, 0, true, false},
        {"validity 3", 3, 0, true, false},
        {"validity 9, request ahead of the clock", 9, -2 * cHour, true, false},
        {"no token, recent request", 24, cMinute, false, false},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        // Emptied for each case because an empty list is the sign of reuse further down.
        FService.Requests.clear();
        // An answer is queued even where reuse is expected, so that an unwanted request would show
        // as "fresh" in FToken. An unused answer does not leak into the next case, since the
        // assignment replaces the queue.
        FService.Answers = {Canned(R"({"access_token":"fresh"})")};
        FRest.FToken.clear();
        FICI.API.TokenValidity = lCase.Validity;
        FICI.API.TokenRequest = cNow - lCase.Age;
        // The case without a token has a request one minute old, well within the 15 h: a recent
        // stamp alone must not count as a token.
        FICI.API.Token = lCase.HasToken ? "cached" : "";
        SendDebugClear();

        ASSERT_TRUE(FRest.GetToken(FICI));
        const bool lReused = FService.Requests.empty();
        EXPECT_EQ(lReused, lCase.Reused);
        EXPECT_EQ(FRest.FToken, lCase.Reused ? "cached" : "fresh");
        EXPECT_EQ(Contains(TraceLines(), "Utilisation du précédent Token"), lCase.Reused);
        // The same client serves the nine cases in turn, so a size of 1 also shows that GetToken
        // replaces the bearer parameter instead of adding another at each call.
        ASSERT_EQ(FRest.RESTClient.Params().size(), 1u);
        EXPECT_EQ(FRest.RESTClient.Params()[0].Value, "Bearer " + FRest.FToken);
    }
}

TEST_F(TokenTest, FormBodyHasSixEncodedMembersInOrder)
{
    // Filled by position: client id, client secret, user, password, request time, validity, cached
    // token. The values hold the characters that would break a form body if sent raw: & and =
    // separate members, + stands for a space, % starts an escape.
    FICI.API = {"my client", "a&b=c", "jean dupont", "p+q r=%", 0, 24, ""};
    FService.Answers = {Canned(R"({"access_token":"tok"})")};
    ASSERT_TRUE(FRest.GetToken(FICI));
    ASSERT_EQ(FService.Requests.size(), 1u);
    EXPECT_EQ(FService.Line(0), "POST https://itsm.test/oauth/token");
    EXPECT_EQ(FService.Header(0, "Content-Type"), "application/x-www-form-urlencoded");
    // A literal plus has to be escaped before spaces become pluses, or the two could not be told
    // apart: "p+q r=%" gives p%2Bq+r%3D%25.
    EXPECT_EQ(FService.Requests[0].Body,
              "grant_type=password&client_id=my+client&client_secret=a%26b%3Dc"
              "&username=jean+dupont&password=p%2Bq+r%3D%25&scope=public-api");
    EXPECT_TRUE(Contains(TraceLines(), "URL = \"https://itsm.test/oauth/token\""));
}

TEST_F(TokenTest, EachAnswerOfTheTokenEndpointHasItsOutcome)
{
    // GetToken returns false both for a bad status and for a 200 without a usable token; the error
    // text tells the two apart, the first quoting status and reason phrase, the second always the
    // same sentence.
    const struct {
        const char* Name;
        tyCannedAnswer Answer;
        bool Result;
        const char* Error; // "" when none
    } cCases[] = {
        {"token", Canned(R"({"access_token":"T-1","expires_in":5})"), true, ""},
        {"not JSON", Canned("<html>"), false, "Erreur : Token non trouvé dans la réponse"},
        {"empty", Canned(""), false, "Erreur : Token non trouvé dans la réponse"},
        {"no member", Canned(R"({"token":"x"})"), false,
         "Erreur : Token non trouvé dans la réponse"},
        {"member not text", Canned(R"({"access_token":12})"), false,
         "Erreur : Token non trouvé dans la réponse"},
        {"refused", Canned(R"({"error":"invalid_grant"})", 401, "Unauthorized"), false,
         "Erreur OAuth2: 401 - Unauthorized"},
        {"server error", Canned("", 503, "Service Unavailable"), false,
         "Erreur OAuth2: 503 - Service Unavailable"},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        SendDebugClear();
        FRest.FToken.clear();
        // A recognisable old token shows that a failed request leaves the cached one in FICI
        // alone, while the client itself ends up without a token.
        FICI.API.Token = "older";
        FICI.API.TokenRequest = cNow - 2; // expired
        FService.Answers = {lCase.Answer};

        EXPECT_EQ(FRest.GetToken(FICI), lCase.Result);
        EXPECT_DOUBLE_EQ(FICI.API.TokenRequest, cNow); // stamped whatever the status
        EXPECT_EQ(FICI.API.Token, lCase.Result ? "T-1" : "older");
        EXPECT_EQ(FRest.TokenOk(), lCase.Result);
        EXPECT_EQ(Contains(TraceLines(), "Token reçu"), lCase.Result);
        // Compared as a whole list, so a failure has to log exactly one error and a success none.
        const auto lErrors = TraceErrors();
        if (*lCase.Error)
            EXPECT_EQ(lErrors, std::vector<std::string>{lCase.Error});
        else
            EXPECT_TRUE(lErrors.empty());
    }
}

TEST_F(TokenTest, RefusedRequestRestartsTheOldTokensValidity)
{
    FICI.API.Token = "older";
    FICI.API.TokenRequest = cNow - 2;
    FService.Answers = {Canned(R"({"error":"invalid_client"})", 401, "Unauthorized")};
    EXPECT_FALSE(FRest.GetToken(FICI));
    EXPECT_TRUE(FRest.FToken.empty());
    // Its end of validity now counts from the failed request.
    EXPECT_TRUE(FRest.GetToken(FICI));
    EXPECT_EQ(FRest.FToken, "older");
    // One request for two calls: the first stamped cNow, so the age is 0 against the 15 h allowed
    // by a validity of 24, and the second call was served from the cache.
    EXPECT_EQ(FService.Requests.size(), 1u);
}

TEST_F(TokenTest, TransportFailureAndNonObjectAnswerReachTheCaller)
{
    // The request time is two days old, so the unchanged value checked after the transport failure
    // cannot be confused with a new stamp.
    FICI.API.TokenRequest = cNow - 2;
    const TDateTime lBefore = FICI.API.TokenRequest;
    FService.Answers = {TransportFailure("Could not connect to server")};
    EXPECT_THROW(FRest.GetToken(FICI), ERestError);
    EXPECT_DOUBLE_EQ(FICI.API.TokenRequest, lBefore); // no answer: no stamp

    // Valid JSON of the wrong kind throws, whereas the "<html>" body of the table above, which is
    // not JSON, makes GetToken return false. The stamp is set before the body is read, hence cNow
    // below in spite of the exception.
    FService.Answers = {Canned(R"(["access_token"])")};
    EXPECT_THROW(FRest.GetToken(FICI), EJsonReadError);
    EXPECT_DOUBLE_EQ(FICI.API.TokenRequest, cNow);
    EXPECT_TRUE(FRest.FToken.empty());
    // Both ways out still close the routine in the trace.
    EXPECT_EQ(TraceLines().back(), "Exiting TdmRest.GetToken");
}

TEST_F(TokenTest, EveryFailedTokenRequestIsRecorded)
{
    // The common start of the expected lines, in the format of FailureLine: subject "token", an
    // empty query, which leaves two spaces between the slashes, then page 0 and pages 0. Kind and
    // reason follow.
    const std::string cToken = "token /  / 0 / 0 / ";
    // The two long tokens stand on either side of the limit: cSecretMostMasked bytes are accepted,
    // one byte more is refused and recorded as a wrong answer.
    const struct {
        const char* Name;
        tyCannedAnswer Answer;
        std::string Failure; // "" when none
    } cCases[] = {
        {"token", Canned(R"({"access_token":"T-1"})"), ""},
        {"refused", Canned(R"({"error":"invalid_grant"})", 401, "Unauthorized"),
         cToken + Kind(TFailureKind::fkUnauthorized) + " / HTTP 401"},
        {"bad request", Canned(R"({"error":"invalid_scope"})", 400, "Bad Request"),
         cToken + Kind(TFailureKind::fkClientError) + " / HTTP 400"},
        {"server error", Canned("", 503, "Service Unavailable"),
         cToken + Kind(TFailureKind::fkServerError) + " / HTTP 503"},
        {"not JSON", Canned("<html>"), cToken + Kind(TFailureKind::fkNotJson) + " / not JSON"},
        {"no token", Canned(R"({"token":"x"})"),
         cToken + Kind(TFailureKind::fkWrongAnswer) + " / no access token"},
        {"an array", Canned(R"(["access_token"])"),
         cToken + Kind(TFailureKind::fkWrongAnswer) + " / unexpected JSON"},
        {"a token at the size bound",
         Canned(R"({"access_token":")" + std::string(cSecretMostMasked, 't') + R"("})"), ""},
        {"a token beyond the size bound",
         Canned(R"({"access_token":")" + std::string(cSecretMostMasked + 1, 't') + R"("})"),
         cToken + Kind(TFailureKind::fkWrongAnswer) + " / access token longer than " +
             std::to_string(cSecretMostMasked) + " bytes"},
        {"no connection", TransportFailure("Could not connect to server"),
         cToken + Kind(TFailureKind::fkTransport) + " / Could not connect to server"},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        FRest.FToken.clear();
        // Without this the token stored by the first case, stamped cNow, would be reused and the
        // later cases would send nothing.
        FICI.API.Token.clear();
        FService.Answers = {lCase.Answer};
        // The return value is left out on purpose: some cases return false and others throw, and
        // the record must be the same kind of line for both.
        try {
            FRest.GetToken(FICI);
        } catch (const std::exception&) {
            // A transport failure and an answer of the wrong kind reach the
            // caller (see above); they are recorded all the same.
        }
        // Taking the failures also empties the client's list, which is why each case can expect at
        // most one line.
        const auto lFailures = FailureLines(FRest.TakeFailures());
        EXPECT_EQ(lFailures, lCase.Failure.empty() ? std::vector<std::string>{}
                                                   : std::vector<std::string>{lCase.Failure});
        EXPECT_EQ(FRest.FToken.empty(), !lCase.Failure.empty()) << "a refused token is not kept";
    }
    // A cached token asks nothing and records nothing.
    FICI.API.Token = "cached";
    FICI.API.TokenRequest = cNow;
    EXPECT_TRUE(FRest.GetToken(FICI));
    EXPECT_TRUE(FRest.TakeFailures().empty());
}

TEST_F(TokenTest, EveryCallEmptiesTheEngineRegistry)
{
    // Covers both ways through GetToken: a stamp of cNow reuses the cached token, one of two days
    // ago sends a request. The registry is refilled on each pass, so both have to empty it.
    for (const bool lReuse : {true, false}) {
        FRest.FEngines = {{1, "engine"}};
        FICI.API.Token = "cached";
        FICI.API.TokenRequest = lReuse ? cNow : cNow - 2;
        FService.Answers = {Canned(R"({"access_token":"x"})")};
        FRest.GetToken(FICI);
        EXPECT_TRUE(FRest.FEngines.empty()) << lReuse;
    }
}

TEST_F(TokenTest, NoSecretReachesTheTrace)
{
    // The Z9 endings keep the secrets from matching ordinary words of the trace. With a request
    // time of 0 the cached token is long past its end, so the first call asks for a new one.
    FICI.API = {"client-Z9", "secret-Z9", "user-Z9", "password-Z9", 0, 24, "cached-Z9"};
    FService.Answers = {Canned(R"({"access_token":"token-Z9"})"),
                        Canned("", 500, "Internal Server Error")};
    ASSERT_TRUE(FRest.GetToken(FICI)); // new token (no request time yet)
    // Makes the client take "token-Z9" back from FICI, so that the trace of the reuse path is
    // searched too.
    FRest.FToken.clear();
    ASSERT_TRUE(FRest.GetToken(FICI)); // reuse
    FRest.GET_OrganizationsList(FICI); // bearer on a query, failing with 500
    // Searches for a piece of a line, unlike Contains, since a secret could stand inside a URL, a
    // body or a header. Client id and user name are not among the texts searched for.
    for (const auto& lLine : TraceLines())
        for (const char* lSecret : {"secret-Z9", "password-Z9", "token-Z9", "cached-Z9"})
            EXPECT_EQ(lLine.find(lSecret), std::string::npos) << lLine;
}

TEST_F(TokenTest, CallingPatternAsksOnceAndSavesOnlyAfterAToken)
{
    int lSaved = 0;
    // Takes the place of the code that would store the instance; counting the calls shows when
    // EnsureToken considers the token worth saving.
    const auto lSave = [&] { ++lSaved; };
    FService.Answers = {Canned("", 401, "Unauthorized")};
    EXPECT_FALSE(EnsureToken(FRest, FICI, lSave));
    EXPECT_EQ(lSaved, 0);

    // The refused request has stamped TokenRequest, but the cached token is still empty, so there
    // is nothing to reuse and a second request goes out.
    FService.Answers = {Canned(R"({"access_token":"abc"})")};
    EXPECT_TRUE(EnsureToken(FRest, FICI, lSave));
    EXPECT_EQ(lSaved, 1);
    EXPECT_EQ(FICI.API.Token, "abc");

    EXPECT_TRUE(EnsureToken(FRest, FICI, lSave)); // held: nothing asked, nothing saved
    EXPECT_EQ(lSaved, 1);
    EXPECT_EQ(FService.Requests.size(), 2u);
}

TEST_F(TokenTest, QueriesSendTheBearerOnTheRequest)
{
    // Set directly, without GetToken, to show that a query reads the token from the client and not
    // from the instance, whose token is empty.
    FRest.FToken = "abc";
    FService.Answers = {Canned("[]")};
    FRest.GET_OrganizationsList(FICI);
    ASSERT_EQ(FService.Requests.size(), 1u);
    EXPECT_EQ(FService.Header(0, "Authorization"), "Bearer abc");

    FRest.FToken.clear();
    // The queue is used up, so this gets the default empty 200. A query without a token is still
    // sent, with nothing after "Bearer ".
    FRest.GET_OrganizationsList(FICI);
    EXPECT_EQ(FService.Header(1, "Authorization"), "Bearer ");
}

// ---------------------------------------------------------------- renewal

namespace {

// One organization, so a list of size 1 proves that the answer following a renewal was the one
// parsed.
constexpr const char* cOrganizations =
    R"([{"id":1,"name":"A","monitoringAndInfrastructureModuleEnabled":true,)"
    R"("passwordModuleEnabled":false,"ticketingModuleEnabled":true}])";
// The usual refusal, with a JSON body. The body is not what triggers a renewal: one of the cases
// below sends a bare 401 and expects the same result.
const tyCannedAnswer cRefused =
    Canned(R"({"status":401,"error":"Unauthorized","message":"Invalid or missing access token"})",
           401, "Unauthorized");

// The token endpoint's requests among those sent.
size_t TokenRequests(const TFakeService& pService)
{
    size_t lCount = 0;
    for (const auto& lRequest : pService.Requests)
        lCount += lRequest.URL.ends_with("/oauth/token");
    return lCount;
}

// A command that holds a cached token ("old") which the service no longer knows.
class TokenRenewalTest : public TokenTest {
protected:
    // The base has to run first: StartCommand already needs the fixed clock and the attached
    // service.
    void SetUp() override
    {
        TokenTest::SetUp();
        StartCommand();
    }
    // Goes through EnsureToken because a token merely put into FToken has nothing to renew with.
    // It can be called again within a test to begin a new command with the old token.
    void StartCommand()
    {
        // EnsureToken is content with a token the client already holds, so the previous one must
        // go or "old" would not be taken from FICI.
        FRest.FToken.clear();
        FRest.TakeFailures();
        FICI.API.Token = "old";
        // One hour old against the 15 h that a validity of 24 allows: by its date the token is
        // good, and just the service's 401 can reveal that it is not.
        FICI.API.TokenRequest = cNow - cHour;
        FService.Requests.clear();
        ASSERT_TRUE(EnsureToken(FRest, FICI, [this] { ++FSaved; }));
        ASSERT_TRUE(FService.Requests.empty()); // the cached token serves
        // From here on the counter shows the saves made after the command has started.
        FSaved = 0;
    }
    // Returns true when the cached token in FICI had to change, which covers a renewed token and
    // also one emptied after a refused renewal. A second call finds nothing left and returns
    // false.
    bool Keep()
    {
        return KeepRenewedToken(FRest, FICI, [this] { ++FSaved; });
    }
    int FSaved = 0;
};

// One query of each family, with the number of records it must give.
struct tyRenewalCase {
    const char* Name;
    std::vector<tyCannedAnswer> Answers; // the refusal at its place, the new token after it
    // Reduces each result to a number, so that queries returning different types fit one table.
    std::function<size_t(TdmRest&, const tyVarnelITSM&)> Query;
    size_t Records;
};

std::vector<tyRenewalCase> RenewalCases()
{
    const tyCannedAnswer lToken = Canned(R"({"access_token":"new"})");
    // Both pages announce a total of two pages with one ticket each, so 2 records means that each
    // page was read once and neither was lost or doubled by the renewal.
    const std::string lTicketPage0 =
        R"({"totalNumberOfPages":2,"totalNumberOfElements":2,"content":[{"id":1}]})";
    const std::string lTicketPage1 =
        R"({"totalNumberOfPages":2,"totalNumberOfElements":2,"content":[{"id":2}]})";
    return {
        {"organizations",
         {cRefused, lToken, Canned(cOrganizations)},
         [](TdmRest& r, const tyVarnelITSM& i) { return r.GET_OrganizationsList(i).size(); },
         1},
        {"organizations, a refusal without a body",
         {Canned("", 401, "Unauthorized"), lToken, Canned(cOrganizations)},
         [](TdmRest& r, const tyVarnelITSM& i) { return r.GET_OrganizationsList(i).size(); },
         1},
        {"teams",
         {cRefused, lToken, Canned(R"([{"id":3,"name":"Desk"},{"id":4}])")},
         [](TdmRest& r, const tyVarnelITSM& i) { return r.GET_Teams(i, false).size(); },
         2},
        {"team detail, second team",
         {Canned(R"([{"id":3},{"id":4}])"), Canned(R"({"id":3})"), cRefused, lToken,
          Canned(R"({"id":4,"organizations":[{"id":1,"name":"A"}]})")},
         [](TdmRest& r, const tyVarnelITSM& i) {
             // Team 4 is the second of the list. The refusal hits its detail request, after the
             // list and the detail of team 3 have succeeded, so the retry must resume there:
             // starting over would meet the answers out of step.
             return r.GET_Teams(i, true)[1].organizations.size();
         },
         1},
        {"operators",
         {cRefused, lToken, Canned(R"({"totalNumberOfPages":1,"content":[{"id":5},{"id":6}]})")},
         [](TdmRest& r, const tyVarnelITSM& i) { return r.GET_OperatorsList(i).size(); },
         2},
        {"statuses",
         {cRefused, lToken, Canned(R"([{"id":1,"module":"TICKETING","reference":"New"}])")},
         [](TdmRest& r, const tyVarnelITSM& i) {
             return r.GET_Objects(i, "TICKETING", "TICKET_STATUS").size();
         },
         1},
        {"tickets, first page",
         {cRefused, lToken, Canned(lTicketPage0), Canned(lTicketPage1)},
         [](TdmRest& r, const tyVarnelITSM& i) { return r.GET_TicketsListOpen(i, 7, "").size(); },
         2},
        {"tickets, second page",
         {Canned(lTicketPage0), cRefused, lToken, Canned(lTicketPage1)},
         [](TdmRest& r, const tyVarnelITSM& i) { return r.GET_TicketsListOpen(i, 7, "x").size(); },
         2},
        {"vault",
         {cRefused, lToken, Canned(R"({"description":"root"})")},
         [](TdmRest& r, const tyVarnelITSM& i) {
             // The vault query gives a single record and not a list; the length of "root", 4,
             // serves as its count.
             return r.GET_SecuredData(i, 12, false).description.size();
         },
         4},
    };
}

} // namespace

TEST_F(TokenRenewalTest, RefusedTokenIsRenewedOnceAndTheRequestSentAgain)
{
    for (const tyRenewalCase& lCase : RenewalCases()) {
        SCOPED_TRACE(lCase.Name);
        StartCommand(); // each case its own command with the old token
        FService.Answers.assign(lCase.Answers.begin(), lCase.Answers.end());

        EXPECT_EQ(lCase.Query(FRest, FICI), lCase.Records);
        EXPECT_TRUE(FRest.TakeFailures().empty());
        // As many requests as answers: none was left unused and no request fell through to the
        // default empty answer.
        ASSERT_EQ(FService.Requests.size(), lCase.Answers.size());
        EXPECT_EQ(TokenRequests(FService), 1u);
        // The refused request, the token request, then the same request again.
        size_t lToken = 0;
        // Finds the place of the token request: 1 when the first request is refused, 2 for the
        // second ticket page, 3 for the detail of the second team.
        while (!FService.Requests[lToken].URL.ends_with("/oauth/token"))
            ++lToken;
        ASSERT_GT(lToken, 0u);
        EXPECT_EQ(FService.Header(lToken - 1, "Authorization"), "Bearer old");
        EXPECT_EQ(FService.Line(lToken + 1), FService.Line(lToken - 1));
        EXPECT_EQ(FService.Requests[lToken + 1].Body, FService.Requests[lToken - 1].Body);
        // Includes what follows the repeated request: with the first ticket page refused, the
        // request for the second page must carry the new token as well.
        for (size_t i = lToken + 1; i < FService.Requests.size(); ++i)
            EXPECT_EQ(FService.Header(i, "Authorization"), "Bearer new") << i;

        // The new token reaches the cache as a fresh one does, and is stored.
        EXPECT_TRUE(Keep());
        // The query received the instance as const and could not write to it, so the new token
        // stayed in the client until Keep copied it here.
        EXPECT_EQ(FICI.API.Token, "new");
        EXPECT_DOUBLE_EQ(FICI.API.TokenRequest, cNow);
        EXPECT_EQ(FRest.FToken, "new");
        EXPECT_EQ(FSaved, 1);
        EXPECT_FALSE(Keep()) << "taken once";
    }
}

TEST_F(TokenRenewalTest, RefusedRenewalIsRecordedOnceAndNothingLoops)
{
    const struct {
        const char* Name;
        tyCannedAnswer TokenAnswer;
        std::string TokenFailure; // kind / reason of the token's failure
    } cCases[] = {
        {"credentials refused", Canned(R"({"error":"invalid_grant"})", 401, "Unauthorized"),
         Kind(TFailureKind::fkUnauthorized) + " / HTTP 401"},
        {"token endpoint down", Canned("", 503, "Service Unavailable"),
         Kind(TFailureKind::fkServerError) + " / HTTP 503"},
        {"no token in the answer", Canned(R"({"token_type":"bearer"})"),
         Kind(TFailureKind::fkWrongAnswer) + " / no access token"},
        {"an array", Canned(R"(["access_token"])"),
         Kind(TFailureKind::fkWrongAnswer) + " / unexpected JSON"},
        {"no connection", TransportFailure("Could not connect to server"),
         Kind(TFailureKind::fkTransport) + " / Could not connect to server"},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        StartCommand();
        // Two answers for four queries: the first query uses the refusal, its renewal the other.
        // Anything sent after that would get an empty 200 and show in the count of requests.
        FService.Answers = {cRefused, lCase.TokenAnswer};

        EXPECT_TRUE(FRest.GET_OrganizationsList(FICI).empty());
        // The other queries of the command do not send the refused token again.
        EXPECT_TRUE(FRest.GET_Teams(FICI, true).empty());
        EXPECT_TRUE(FRest.GET_OperatorsList(FICI).empty());
        EXPECT_TRUE(FRest.GET_TicketsListOpen(FICI, 7, "").empty());
        EXPECT_EQ(FService.Requests.size(), 2u);
        EXPECT_EQ(TokenRequests(FService), 1u);
        const std::vector<std::string> lFailures = FailureLines(FRest.TakeFailures());
        // A lower bound, as the later queries may add lines of their own. The first two are fixed:
        // the failed token request comes before the query that caused it.
        ASSERT_GE(lFailures.size(), 2u);
        EXPECT_EQ(lFailures[0], "token /  / 0 / 0 / " + lCase.TokenFailure);
        EXPECT_EQ(lFailures[1], "organizations /  / 0 / 0 / " + Kind(TFailureKind::fkUnauthorized) +
                                    " / HTTP 401");
        // Cuts the last line at its final separator, leaving the reason. A query held back without
        // being sent is thus reported as HTTP 401 too, so its empty result is not mistaken for an
        // empty list.
        EXPECT_EQ(lFailures.back().substr(lFailures.back().rfind(" / ")), " / HTTP 401");

        // The refused token leaves the cache and the file; the next command
        // asks for a new one at once.
        EXPECT_TRUE(Keep());
        EXPECT_EQ(FICI.API.Token, "");
        EXPECT_FALSE(FRest.TokenOk());
        EXPECT_EQ(FSaved, 1);
        FService.Answers = {Canned(R"({"access_token":"next"})"), Canned(cOrganizations)};
        ASSERT_TRUE(EnsureToken(FRest, FICI, [this] { ++FSaved; }));
        EXPECT_EQ(FRest.GET_OrganizationsList(FICI).size(), 1u);
        // The requests are not cleared in between: 0 is the refused query, 1 the failed renewal, 2
        // the new token request and 3 this query.
        EXPECT_EQ(FService.Header(3, "Authorization"), "Bearer next");
    }
}

TEST_F(TokenRenewalTest, ARenewedTokenRefusedInItsTurnIsNotRenewedAgain)
{
    // In order: the query with "old", the renewal, the same query again with "new", then the
    // second query, also with "new". Neither of the last two refusals leads to another token
    // request.
    FService.Answers = {cRefused, Canned(R"({"access_token":"new"})"), cRefused, cRefused};
    EXPECT_TRUE(FRest.GET_OrganizationsList(FICI).empty());
    EXPECT_TRUE(FRest.GET_OrganizationsList(FICI).empty());
    ASSERT_EQ(FService.Requests.size(), 4u);
    EXPECT_EQ(TokenRequests(FService), 1u);
    EXPECT_EQ(FService.Header(3, "Authorization"), "Bearer new");
    // The next command may renew once more.
    FService.Answers = {cRefused, Canned(R"({"access_token":"newer"})"), Canned(cOrganizations)};
    // Sends nothing, because the client still holds "new"; a token request here would take the
    // queued refusal and fail. Its effect is to allow one more renewal. Nothing is to be saved,
    // hence the empty callback.
    ASSERT_TRUE(EnsureToken(FRest, FICI, {}));
    EXPECT_EQ(FRest.GET_OrganizationsList(FICI).size(), 1u);
    // The count runs over the whole test: one renewal in each command.
    EXPECT_EQ(TokenRequests(FService), 2u);
}

TEST_F(TokenTest, NoRenewalWithoutATokenOrOutsideACommand)
{
    // A token set without the calling pattern has nothing to renew with.
    FRest.FToken = "set";
    FService.Answers = {cRefused};
    EXPECT_TRUE(FRest.GET_OrganizationsList(FICI).empty());
    EXPECT_EQ(FService.Requests.size(), 1u);

    // Nothing to renew when no token was sent.
    FRest.FToken.clear();
    // The renewal is armed this time, so the missing token alone must prevent it. The total of 2
    // below is one query from each part, with no token request.
    FRest.ArmTokenRenewal(FICI);
    FService.Answers = {cRefused};
    EXPECT_TRUE(FRest.GET_OrganizationsList(FICI).empty());
    EXPECT_EQ(FService.Requests.size(), 2u);

    // A dropped token disarms the renewal.
    FRest.FToken = "set";
    FRest.ArmTokenRenewal(FICI);
    FRest.DropToken();
    EXPECT_FALSE(FRest.TokenOk());
    // Unlike a refused renewal, which leaves an emptied token to be saved, dropping the token
    // leaves nothing to hand over.
    EXPECT_FALSE(FRest.TakeRenewedToken().has_value());
}
