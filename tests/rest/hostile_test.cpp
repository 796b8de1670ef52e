// The REST client against broken and hostile HTTP peers on the loopback
// interface: answers that are too large, drip, stall or lie, and what kind of
// failure each one raises. The bounds are made small so each case ends fast.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "net/curlsession.h"
#include "rest/restclient.h"
#include "support/hostileserver.h"

namespace {

using TClock = std::chrono::steady_clock;

// Reads the request, then answers with pHead and pBody.
THostileServer::TScript Answer(std::string pHead, std::string pBody = {})
{
    // The texts are captured by value because the script runs after this function has returned,
    // when its parameters are gone.
    return [pHead, pBody](THostileConnection& pConnection) {
        // An empty request ends the script. Until then it answers again, so a client that keeps
        // its connection open can send several requests over it.
        while (!pConnection.ReadHttpRequest().empty())
            if (!pConnection.Send(pHead + pBody))
                return;
    };
}

// Answers one request, then closes the connection.
THostileServer::TScript AnswerOnce(std::string pHead, std::string pBody)
{
    return [pHead, pBody](THostileConnection& pConnection) {
        if (!pConnection.ReadHttpRequest().empty())
            pConnection.Send(pHead + pBody);
    };
}

// Reads the request, sends pHead, then pPiece every pEveryMs for as long as
// the client listens.
THostileServer::TScript Endless(std::string pHead, std::string pPiece, int pEveryMs)
{
    // With an empty piece this only holds the connection open after the head, pausing pEveryMs at
    // a time; the cases that need a silent peer use it so.
    return [pHead, pPiece, pEveryMs](THostileConnection& pConnection) {
        if (pConnection.ReadHttpRequest().empty() || !pConnection.Send(pHead))
            return;
        // The work is all in the condition: the loop ends as soon as a send or a pause reports
        // failure.
        while (pConnection.Send(pPiece) && pConnection.Pause(pEveryMs)) {
        }
    };
}

// Bounds far enough apart that each case runs into the one it is meant for: the 20 s for the whole
// request lie well beyond the 8 s that the slowest case may take.
tyCurlLimits SmallLimits()
{
    tyCurlLimits lLimits;
    lLimits.ConnectSeconds = 2;
    lLimits.TotalSeconds = 20;
    // Less than this per second, for LowSpeedSeconds on end, counts as too slow. Two bytes every
    // 100 ms make about 20 a second and fall below it; 1000 bytes every 100 ms make about 10000
    // and stay above.
    lLimits.LowSpeedBytes = 1024;
    lLimits.LowSpeedSeconds = 2;
    // These are the 65536 bytes that the expected messages name.
    lLimits.MaxAnswerBytes = 64 * 1024;
    return lLimits;
}

// One misbehaving peer and the failure it must lead to. The time window is part of the check: a
// lower end above 0 shows that the client did wait for its bound, the upper end that the bound
// took effect.
struct tyHostileCase {
    const char* Name;
    // Makes the script when the test runs, so each test gets one of its own.
    std::function<THostileServer::TScript()> Script;
    std::function<void(tyCurlLimits&)> Limits; // changes to SmallLimits()
    const char* Scheme;
    TFailureKind Kind;
    // Only a part, since the full message may carry details that differ from run to run.
    const char* TextPart; // expected in the error's message
    double MinSeconds;    // the failure comes within [MinSeconds, MaxSeconds]
    double MaxSeconds;
};

// The length must stay 1000, because the chunked case announces it in hexadecimal as 3e8.
const std::string cChunk(1000, 'x');

const tyHostileCase cHostileCases[] = {
    // Refused on the announcement: the body that would follow never comes.
    {"AnnouncedTooLarge",
     [] { return Endless("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n", "", 10000); },
     {},
     "http",
     TFailureKind::fkTransport,
     "Maximum file size exceeded: answer larger than 65536 bytes",
     0,
     1.5},
    {"ChunkedPastTheCap",
     [] {
         // Each chunk adds 1000 bytes of content: 65 of them make 65000 and still fit, the 66th
         // passes the cap of 65536. No total is announced, so the client has to count.
         return Endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                        "3e8\r\n" + cChunk + "\r\n", 1);
     },
     {},
     "http",
     TFailureKind::fkTransport,
     "Maximum file size exceeded: answer larger than 65536 bytes",
     0,
     5},
    // No length announced, and no end.
    {"UnannouncedPastTheCap",
     [] { return Endless("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", cChunk, 1); },
     {},
     "http",
     TFailureKind::fkTransport,
     "Maximum file size exceeded: answer larger than 65536 bytes",
     0,
     5},
    {"DripBelowTheFloor",
     [] { return Endless("HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n", "xx", 100); },
     {},
     "http",
     TFailureKind::fkTimeout,
     "Operation too slow",
     1.5,
     8},
    // Fast enough for the floor, but never done: the whole-request bound ends it.
    {"DripAboveTheFloor",
     [] { return Endless("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n", cChunk, 100); },
     [](tyCurlLimits& pLimits) {
         // At about 10000 bytes a second, some 20000 arrive before the 2 s are over. The cap is
         // lifted with 0, as otherwise the announced 100000000 bytes would be refused at once and
         // the time bound not reached.
         pLimits.TotalSeconds = 2;
         pLimits.MaxAnswerBytes = 0;
     },
     "http", TFailureKind::fkTimeout, "Operation timed out after", 1.5, 8},
    // A peer that accepts and never speaks TLS: bounded like a connection.
    {"StalledTlsHandshake", [] { return Endless("", "", 10000); },
     [](tyCurlLimits& pLimits) { pLimits.ConnectSeconds = 1; }, "https", TFailureKind::fkTimeout,
     "Timeout was reached", 0.5, 6},
    {"ConnectionCut",
     [] { return AnswerOnce("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "only half"); },
     {},
     "http",
     TFailureKind::fkTransport,
     "Transferred a partial file",
     0,
     5},
};

class RestHostileTest : public testing::TestWithParam<tyHostileCase> {};

TEST_P(RestHostileTest, EndsInItsOwnKindOfFailure)
{
    const tyHostileCase& lCase = GetParam();
    // Declared before the client, so it is destroyed after it.
    THostileServer lServer(lCase.Script());
    tyCurlLimits lLimits = SmallLimits();
    // Most cases leave this function empty, and calling an empty std::function would throw.
    if (lCase.Limits)
        lCase.Limits(lLimits);
    TRESTClient lClient;
    lClient.SetLimits(lLimits);
    lClient.SetBaseURL(lServer.Url("/api/x", lCase.Scheme));
    TRESTResponse lResponse;
    TRESTRequest lRequest(lClient, lResponse);

    // Taken just before the request, so that starting the server does not count towards the time
    // window.
    const auto lStart = TClock::now();
    try {
        lRequest.Execute();
        FAIL() << "the answer must be refused";
    } catch (const ERestError& lError) {
        EXPECT_EQ(lError.Kind(), lCase.Kind) << lError.what();
        // No status is reported even where the peer sent a complete 200 line, because the answer
        // as a whole failed.
        EXPECT_EQ(lError.Status(), 0);
        EXPECT_NE(std::string(lError.what()).find(lCase.TextPart), std::string::npos)
            << lError.what();
    }
    const double lSeconds = std::chrono::duration<double>(TClock::now() - lStart).count();
    EXPECT_GE(lSeconds, lCase.MinSeconds);
    EXPECT_LE(lSeconds, lCase.MaxSeconds);
    EXPECT_TRUE(lResponse.Content().empty()) << "nothing of a failed answer is kept";
}

// The case names become the ends of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Peers, RestHostileTest, testing::ValuesIn(cHostileCases),
                         [](const auto& pInfo) { return std::string(pInfo.param.Name); });

TEST(RestHostile, ServerErrorsAndRefusedConnectionsHaveTheirKind)
{
    // The body says "down", but the error is expected to be built from the status line alone.
    THostileServer lServer(Answer("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 4\r\n\r\n", "down"));
    TRESTClient lClient;
    TRESTResponse lResponse;
    TRESTRequest lRequest(lClient, lResponse);
    lClient.SetBaseURL(lServer.Url());
    try {
        lRequest.Execute();
        FAIL() << "502 must raise";
    } catch (const ERestError& lError) {
        EXPECT_STREQ(lError.what(), "HTTP 502 Bad Gateway");
        EXPECT_EQ(lError.Kind(), TFailureKind::fkServerError);
        EXPECT_EQ(lError.Status(), 502);
    }

    // The same client and request go on after the 502, now to a port where nothing listens. With
    // no answer at all the kind is a transport failure, not a server error.
    lClient.SetBaseURL("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/");
    try {
        lRequest.Execute();
        FAIL() << "a refused connection must raise";
    } catch (const ERestError& lError) {
        EXPECT_EQ(lError.Kind(), TFailureKind::fkTransport);
        EXPECT_NE(std::string(lError.what()).find("Couldn't connect to server"), std::string::npos)
            << lError.what();
    }
}

TEST(RestHostile, ACappedAnswerDoesNotSpoilTheClient)
{
    const std::string lSmall = "{\"ok\":true}";
    THostileServer lServer([&](THostileConnection& pConnection) {
        for (std::string lRequest; !(lRequest = pConnection.ReadHttpRequest()).empty();) {
            // The path decides the size: 102400 bytes for /huge, above the cap of 65536, and 11
            // bytes for anything else.
            const bool lHuge = lRequest.starts_with("GET /huge");
            const std::string lBody = lHuge ? std::string(100 * 1024, 'x') : lSmall;
            if (!pConnection.Send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                  std::to_string(lBody.size()) + "\r\n\r\n" + lBody))
                return;
        }
    });
    TRESTClient lClient;
    lClient.SetLimits(SmallLimits());
    TRESTResponse lResponse;
    TRESTRequest lRequest(lClient, lResponse);
    lClient.SetBaseURL(lServer.Url("/huge"));
    EXPECT_THROW(lRequest.Execute(), ERestError);
    // Same client, same limits and same response object: the refused answer must leave behind
    // neither an error nor part of its body.
    lClient.SetBaseURL(lServer.Url("/small"));
    lRequest.Execute();
    EXPECT_EQ(lResponse.StatusCode(), 200);
    EXPECT_EQ(lResponse.Content(), lSmall);
}

TEST(RestHostile, ALengthThatLiesIsTakenAtItsWord)
{
    // The server announces 10 bytes but sends 4096 at a time without end. The client must stop
    // after the tenth and count the answer as complete, not wait for the rest or fail.
    THostileServer lServer(
        Endless("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", std::string(4096, 'y'), 1));
    TRESTClient lClient;
    lClient.SetLimits(SmallLimits());
    TRESTResponse lResponse;
    TRESTRequest lRequest(lClient, lResponse);
    lClient.SetBaseURL(lServer.Url());
    lRequest.Execute();
    EXPECT_EQ(lResponse.Content(), std::string(10, 'y'));
}

TEST(CurlSession, BoundsFollowTheEnvironment)
{
    // In the same order as cValues below, since the two are paired by index.
    const char* const cNames[] = {"PEL_HTTP_CONNECT_TIMEOUT", "PEL_HTTP_TIMEOUT",
                                  "PEL_HTTP_LOW_SPEED_LIMIT", "PEL_HTTP_LOW_SPEED_TIME",
                                  "PEL_HTTP_MAX_ANSWER_SIZE"};
    // Cleared first, so that settings of the machine running the tests cannot pass for built-in
    // values.
    for (const char* lName : cNames)
        unsetenv(lName);
    const tyCurlLimits lBuiltIn = CurlLimitsFromEnvironment();
    EXPECT_EQ(lBuiltIn.ConnectSeconds, 30);
    EXPECT_EQ(lBuiltIn.TotalSeconds, 300);
    EXPECT_EQ(lBuiltIn.LowSpeedBytes, 1024);
    EXPECT_EQ(lBuiltIn.LowSpeedSeconds, 60);
    EXPECT_EQ(lBuiltIn.MaxAnswerBytes, 256LL * 1024 * 1024);

    const char* const cValues[] = {"3", "40", "500", "6", "7000"};
    for (size_t i = 0; i < 5; ++i)
        setenv(cNames[i], cValues[i], 1);
    const tyCurlLimits lSet = CurlLimitsFromEnvironment();
    EXPECT_EQ(lSet.ConnectSeconds, 3);
    EXPECT_EQ(lSet.TotalSeconds, 40);
    EXPECT_EQ(lSet.LowSpeedBytes, 500);
    EXPECT_EQ(lSet.LowSpeedSeconds, 6);
    EXPECT_EQ(lSet.MaxAnswerBytes, 7000);

    // What is not a positive number leaves the built-in value.
    for (const char* lBad : {"0", "-5", "12s", ""}) {
        // "12s" must not be read as 12: a value with anything after the number is refused whole.
        setenv("PEL_HTTP_TIMEOUT", lBad, 1);
        EXPECT_EQ(CurlLimitsFromEnvironment().TotalSeconds, 300) << lBad;
    }
    // The environment belongs to the whole process, so values left here would reach the tests that
    // run later.
    for (const char* lName : cNames)
        unsetenv(lName);
}

// An exception thrown where libcurl called us stops the transfer and is
// reported after it, in words; libcurl never sees it.
TEST(CurlSession, AnExceptionInACallbackStopsTheTransfer)
{
    THostileServer lServer(Answer("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", "hello"));
    TCurlSession lSession;
    // The first round throws, the second does not. Using one session for both shows that a stopped
    // transfer leaves it fit for the next.
    for (int lRound = 0; lRound < 2; ++lRound) {
        lSession.Prepare(SmallLimits());
        std::string lBody;
        const bool lThrow = lRound == 0;
        // Set anew in each round, because the sink refers to lBody and lThrow, which end with the
        // round.
        lSession.SetAnswerSink([&](std::string_view pBytes) {
            if (lThrow)
                throw std::runtime_error("no room for the answer");
            lBody += pBytes;
            return true;
        });
        const std::string lUrl = lServer.Url();
        curl_easy_setopt(lSession.Easy(), CURLOPT_URL, lUrl.c_str());
        const tyCurlResult lResult = lSession.Perform();
        if (lThrow) {
            EXPECT_FALSE(lResult.Ok());
            EXPECT_EQ(lResult.Text(), "Transfer stopped: no room for the answer");
            EXPECT_EQ(lResult.Kind, TFailureKind::fkTransport);
        } else {
            EXPECT_TRUE(lResult.Ok()) << lResult.Text();
            EXPECT_EQ(lBody, "hello");
        }
    }
}

} // namespace

namespace {

// Sends pPieces pieces of 10 bytes, one every millisecond, as one answer.
THostileServer::TScript Drip(int pPieces)
{
    // The announced length matches what is sent, 1000 bytes for 100 pieces, so the transfer ends
    // well and only its pace is unusual.
    return [pPieces](THostileConnection& pConnection) {
        if (pConnection.ReadHttpRequest().empty() ||
            !pConnection.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(pPieces * 10) +
                              "\r\n\r\n"))
            return;
        for (int i = 0; i < pPieces && pConnection.Send(std::string(10, 'd')); ++i)
            pConnection.Pause(1);
    };
}

} // namespace

// The idle hook (where the GUI paints) runs once per 10 ms slice of a
// transfer, not after every piece that arrives: a paint after each step
// would hold up a short request by as many paints as it has steps.
TEST(CurlSession, TheIdleHookRunsOncePerSliceNotPerStep)
{
    // Four times the pieces take longer but must not change the rule: the number of calls follows
    // the time, not the pieces.
    for (const int lPieces : {100, 400}) {
        SCOPED_TRACE(lPieces);
        THostileServer lServer(Drip(lPieces));
        TCurlSession lSession;
        lSession.Prepare(SmallLimits());
        std::string lBody;
        lSession.SetAnswerSink([&](std::string_view pBytes) {
            lBody += pBytes;
            return true;
        });
        const std::string lUrl = lServer.Url();
        curl_easy_setopt(lSession.Easy(), CURLOPT_URL, lUrl.c_str());
        int lCalls = 0;
        SetCurlIdleHook([&] { ++lCalls; });
        const auto lStart = TClock::now();
        const tyCurlResult lResult = lSession.Perform();
        const auto lMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - lStart).count();
        // Removed before the first check that can leave the test, as the hook refers to lCalls,
        // which is gone after this round.
        SetCurlIdleHook({});
        ASSERT_TRUE(lResult.Ok()) << lResult.Text();
        EXPECT_EQ(lBody.size(), static_cast<size_t>(lPieces) * 10);
        EXPECT_GE(lCalls, 1) << "in " << lMs << " ms"; // it still runs during a transfer
        // One call per full 10 ms and one more for the slice begun: a transfer of 120 ms allows 13
        // calls, far fewer than its 100 pieces.
        EXPECT_LE(lCalls, lMs / 10 + 1) << "in " << lMs << " ms";
    }
}
