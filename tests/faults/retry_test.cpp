// Answers that ask the client to come back later (429, 503 with Retry-After):
// the wait, the new attempts and what the caller sees once they run out.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include <curl/curl.h>

#include "common/runstop.h"
#include "common/trace.h"
#include "rest/restclient.h"
#include "rest/serviceclient.h"
#include "support/suitesimulator.h"
#include "support/tracetexts.h"
#include "support/varnelsim.h"

namespace {

// Checks how the REST client reads a Retry-After value and how it repeats requests that a local
// simulator refuses. The fixture shares one simulator among its tests and signs in before each,
// then clears the recorded requests and traces so that counts start from zero. A test plants a
// fault, makes a call and compares the requests seen, the messages traced and the result. Faults
// and the idle hook outlast a test, so they are removed after it.
std::string HttpDate(time_t pWhen)
{
    char lText[64];
    std::tm lTm{};
    gmtime_r(&pWhen, &lTm);
    std::strftime(lText, sizeof lText, "%a, %d %b %Y %H:%M:%S GMT", &lTm);
    return lText;
}

TEST(RetryAfter, DelayOrDate)
{
    // A fixed present moment, so the cases with dates do not depend on the clock.
    const long long cNow = 1700000000;
    // Waits are capped at 60 s: 61, a date an hour ahead and a number too large for 64 bits all
    // give 60. Surrounding spaces are ignored. A past date gives 0, not a negative number, because
    // -1 means the value is unusable, as for empty text, a sign, a fraction or a word.
    const struct {
        std::string Value;
        long Seconds;
    } cCases[] = {
        {"0", 0},
        {"1", 1},
        {" 7 ", 7},
        {"60", 60},
        {"61", 60},
        {"99999999999999999999", 60},
        {HttpDate(cNow + 30), 30},
        {HttpDate(cNow - 30), 0},
        {HttpDate(cNow + 3600), 60},
        {"", -1},
        {"-5", -1},
        {"1.5", -1},
        {"soon", -1},
    };
    for (const auto& lCase : cCases)
        EXPECT_EQ(TRESTClient::RetryAfterSeconds(lCase.Value, cNow), lCase.Seconds)
            << "\"" << lCase.Value << "\"";
}

class RetrySim : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        gSim = StartSuiteSimulator({{}, "organizations=2,tickets=5,seed=2", 0, {}});
    }
    static void TearDownTestSuite() { StopSuiteSimulator(gSim); }
    void SetUp() override
    {
        gSim->ClearFaults();
        gSim->UseFor(FICI);
        ASSERT_TRUE(FRest.GetToken(FICI));
        gSim->ClearRequests();
        SendDebugClear();
    }
    void TearDown() override
    {
        gSim->ClearFaults();
        TRESTClient::SetIdleHook({});
        ResetRunStop(); // a failed case must not stop the next tests' requests
    }

    static TVarnelSim* gSim;
    tyVarnelITSM FICI;
    TdmRest FRest;
};
TVarnelSim* RetrySim::gSim = nullptr;

constexpr const char* cOrganizations = "/api/organization/list";

} // namespace

// Each case: the fault on the organization list, the requests the service
// sees, the warnings traced, and whether the list finally arrives.
TEST_F(RetrySim, OrganizationListUnderRateLimits)
{
    const struct {
        const char* Name;
        std::string Rule;
        size_t Requests;
        std::vector<std::string> Warnings;
        bool Delivered;
        std::string Error; // prefix of the one error traced when not delivered
    } cCases[] = {
        {"429 twice, then served",
         R"("status":429,"headers":{"Retry-After":"1"},"times":2)",
         3,
         {"HTTP 429 Too Many Requests: new attempt 1 of 3 in 1 s",
          "HTTP 429 Too Many Requests: new attempt 2 of 3 in 1 s"},
         true,
         ""},
        {"503 with a delay once, then served",
         R"("status":503,"headers":{"Retry-After":"0"},"times":1)",
         2,
         {"HTTP 503 Service Unavailable: new attempt 1 of 3 in 0 s"},
         true,
         ""},
        {"503 with a date in the past",
         R"("status":503,"headers":{"Retry-After":"Thu, 01 Jan 1970 00:00:00 GMT"},"times":1)",
         2,
         {"HTTP 503 Service Unavailable: new attempt 1 of 3 in 0 s"},
         true,
         ""},
        {"503 without a delay is not retried",
         R"("status":503,"times":1)",
         1,
         {},
         false,
         "Erreur API : HTTP 503 Service Unavailable"},
        {"503 for good: three new attempts, then the failure",
         R"("status":503,"headers":{"Retry-After":"0"})",
         4,
         {"HTTP 503 Service Unavailable: new attempt 1 of 3 in 0 s",
          "HTTP 503 Service Unavailable: new attempt 2 of 3 in 0 s",
          "HTTP 503 Service Unavailable: new attempt 3 of 3 in 0 s"},
         false,
         "Erreur API : HTTP 503 Service Unavailable"},
        {"429 for good: its content reaches the reader",
         R"("status":429,"headers":{"Retry-After":"0"})",
         4,
         {"HTTP 429 Too Many Requests: new attempt 1 of 3 in 0 s",
          "HTTP 429 Too Many Requests: new attempt 2 of 3 in 0 s",
          "HTTP 429 Too Many Requests: new attempt 3 of 3 in 0 s"},
         false,
         "Format JSON incorrect, tableau attendu."},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        gSim->ClearRequests();
        SendDebugClear();
        gSim->SetFaults(std::string(R"([{"path":")") + cOrganizations + R"(","action":"status",)" +
                        lCase.Rule + "}]");
        const tyRestOrganizations lList = FRest.GET_OrganizationsList(FICI);
        EXPECT_EQ(gSim->RequestsTo(cOrganizations), lCase.Requests);
        EXPECT_EQ(TraceOfKind(TTraceKind::Warning), lCase.Warnings);
        const auto lErrors = TraceOfKind(TTraceKind::Error);
        if (lCase.Delivered) {
            EXPECT_FALSE(lList.empty());
            EXPECT_TRUE(lErrors.empty());
        } else {
            EXPECT_TRUE(lList.empty());
            ASSERT_EQ(lErrors.size(), 1u);
            EXPECT_EQ(lErrors[0].rfind(lCase.Error, 0), 0u) << lErrors[0];
        }
    }
}

// The token request judges every status itself: after the new attempts a
// lasting 429 is an OAuth2 refusal, and a passing one is no failure at all.
TEST_F(RetrySim, TokenRequestUnderRateLimits)
{
    FICI.API.Token.clear();
    gSim->SetFaults(
        R"([{"path":"/oauth/token","action":"status","status":429,"headers":{"Retry-After":"0"}}])");
    EXPECT_FALSE(FRest.GetToken(FICI));
    EXPECT_EQ(gSim->RequestsTo("/oauth/token"), 4u);
    EXPECT_EQ(TraceOfKind(TTraceKind::Error),
              std::vector<std::string>{"Erreur OAuth2: 429 - Too Many Requests"});

    gSim->ClearRequests();
    SendDebugClear();
    gSim->SetFaults(
        R"([{"path":"/oauth/token","action":"status","status":429,"headers":{"Retry-After":"0"},"times":1}])");
    EXPECT_TRUE(FRest.GetToken(FICI));
    EXPECT_EQ(gSim->RequestsTo("/oauth/token"), 2u);
    EXPECT_TRUE(TraceOfKind(TTraceKind::Error).empty());
}

// While it waits the client keeps calling the idle hook, so the windows stay
// responsive through a wait of a second.
TEST_F(RetrySim, WaitCallsTheIdleHook)
{
    // Counts calls during the exchanges as well as during the wait, which is why the limit below
    // is well above zero.
    int lCalls = 0;
    TRESTClient::SetIdleHook([&] { ++lCalls; });
    gSim->SetFaults(
        std::string(R"([{"path":")") + cOrganizations +
        R"(","action":"status","status":429,"headers":{"Retry-After":"1"},"times":1}])");
    EXPECT_FALSE(FRest.GET_OrganizationsList(FICI).empty());
    // A one-second wait cut into slices of milliseconds calls it many times;
    // the exchanges alone would call it only a few times on the loopback.
    EXPECT_GT(lCalls, 20);
}

// The run's deadline and a stop request end a wait for a new attempt, a
// stalled answer and the stalled pages of the ticket workers, each within a
// fraction of the time the service would hold the request for; once either is
// there, no request reaches the service.
TEST_F(RetrySim, DeadlineAndStopEndWaitsAndTransfers)
{
    using namespace std::chrono;
    constexpr const char* cTickets = "/api/ticket/list/open";
    enum class TEnd { Deadline, Stop, StopBefore, DeadlinePassed };
    const struct {
        const char* Name;
        const char* Path;
        std::string Rule;
        TEnd End;
        int Workers;   // 1: the calling thread's own handle
        size_t AtMost; // requests the service may see
        const char* Reason;
    } cCases[] = {
        {"429 asking for 60 s, 2 s left", cOrganizations,
         R"("status","status":429,"headers":{"Retry-After":"60"})", TEnd::Deadline, 1, 1,
         "HTTP 429 Too Many Requests: a wait of 60 s would pass the run deadline"},
        {"429 asking for 20 s, stopped meanwhile", cOrganizations,
         R"("status","status":429,"headers":{"Retry-After":"20"})", TEnd::Stop, 1, 1, "stopped"},
        {"stalled answer, deadline", cOrganizations, R"("stall","ms":60000)", TEnd::Deadline, 1, 1,
         "run deadline reached"},
        {"stalled answer, stopped", cOrganizations, R"("stall","ms":60000)", TEnd::Stop, 1, 1,
         "stopped"},
        {"stalled pages on six workers, deadline", cTickets, R"("stall","ms":60000)",
         TEnd::Deadline, 6, 100, "run deadline reached"},
        {"stalled pages on six workers, stopped", cTickets, R"("stall","ms":60000)", TEnd::Stop, 6,
         100, "stopped"},
        {"stopped before the request", cOrganizations, R"("delay","ms":0)", TEnd::StopBefore, 1, 0,
         "stopped"},
        {"deadline passed before the pages", cTickets, R"("delay","ms":0)", TEnd::DeadlinePassed, 6,
         0, "run deadline reached"},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        ResetRunStop();
        gSim->ClearRequests();
        FRest.TakeFailures();
        FICI.MaxParallelRequests = lCase.Workers;
        gSim->SetFaults(std::string(R"([{"path":")") + lCase.Path + R"(","action":)" + lCase.Rule +
                        "}]");
        std::thread lStopper;
        if (lCase.End == TEnd::Deadline)
            SetRunDeadlineIn(seconds(2));
        else if (lCase.End == TEnd::Stop)
            lStopper = std::thread([] {
                std::this_thread::sleep_for(milliseconds(500));
                RequestRunStop(SIGTERM);
            });
        else if (lCase.End == TEnd::DeadlinePassed)
            SetRunDeadlineIn(milliseconds(0));
        else
            RequestRunStop(SIGTERM);
        const auto lStart = steady_clock::now();
        if (lCase.Path == cTickets)
            EXPECT_TRUE(FRest.GET_TicketsListOpen(FICI, 101, "").empty());
        else
            EXPECT_TRUE(FRest.GET_OrganizationsList(FICI).empty());
        const auto lTook = steady_clock::now() - lStart;
        if (lStopper.joinable())
            lStopper.join();
        // Far below the 20 s to 60 s the service asks for or holds the answer.
        EXPECT_LT(lTook, seconds(8));
        EXPECT_LE(gSim->RequestsTo(lCase.Path), lCase.AtMost);
        const tyFailures lFailures = FRest.TakeFailures();
        ASSERT_FALSE(lFailures.empty());
        EXPECT_EQ(lFailures.front().Reason, lCase.Reason);
    }
}
