// A thin REST layer over one reusable libcurl handle: the client holds the
// whole URL of the next request and client-level headers, the request holds
// method, request-level headers and body, the response the answer as text.
// The connection is kept alive from one request to the next.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/curlsession.h"
#include "rest/resterrors.h"

enum class TRESTRequestMethod { rmGET, rmPOST };

struct tyRestParam {
    std::string Name;
    std::string Value;
};
using tyRestParams = std::vector<tyRestParam>;

// What goes on the wire for one request (headers already merged).
struct tyRestExchange {
    TRESTRequestMethod Method = TRESTRequestMethod::rmGET;
    std::string URL;
    tyRestParams Headers;
    std::string Body;
    bool HasBody = false;
};

class TRESTResponse {
public:
    const std::string& Content() const { return FContent; }
    long StatusCode() const { return FStatusCode; }
    // Reason phrase of the status line ("" when the server sent none).
    const std::string& StatusText() const { return FStatusText; }
    // Value of the "Retry-After" header of the answer ("" when none).
    const std::string& RetryAfter() const { return FRetryAfter; }
    void Clear();

    // Filled by the transport.
    std::string FContent;
    long FStatusCode = 0;
    std::string FStatusText;
    std::string FRetryAfter;
};

// Replaces the network for tests: answers one exchange, or throws ERestError.
using TRESTTransport = std::function<void(const tyRestExchange&, TRESTResponse&)>;

class TRESTRequest;

class TRESTClient {
public:
    TRESTClient();
    // A client of its own settings (URL, headers, bounds, raising, transport)
    // whose requests go over pConnectionOf's libcurl handle: its open
    // connection, TLS session and certificate store serve both. Both must
    // be used by one thread.
    explicit TRESTClient(TRESTClient& pConnectionOf);
    ~TRESTClient();
    TRESTClient(const TRESTClient&) = delete;
    TRESTClient& operator=(const TRESTClient&) = delete;

    // The whole URL of the next request, query string included.
    void SetBaseURL(std::string pURL) { FBaseURL = std::move(pURL); }
    const std::string& BaseURL() const { return FBaseURL; }

    // Client-level headers, sent with every request; a request-level header of
    // the same name (letter case ignored) takes its place.
    void SetHeaderParam(const std::string& pName, const std::string& pValue);
    void ClearParams() { FParams.clear(); }
    const tyRestParams& Params() const { return FParams; }

    // false: an answer of status 500 or above is delivered like any other.
    void SetRaiseServerErrors(bool pRaise) { FRaiseServerErrors = pRaise; }
    // Time-outs of this client in seconds (defaults: see SetDefaultTimeouts).
    void SetTimeouts(long pConnectSeconds, long pLowSpeedSeconds);
    // Every bound of this client's requests (defaults: CurlDefaultLimits()
    // when the client was made).
    void SetLimits(const tyCurlLimits& pLimits) { FLimits = pLimits; }
    const tyCurlLimits& Limits() const { return FLimits; }

    // Runs one exchange synchronously; throws ERestError (see above): kind
    // fkTimeout for a bound that ran out, fkServerError with the status for
    // an answer of 500 or above, fkTransport for anything else that stopped
    // it, an answer larger than the cap among them. An answer of status 429,
    // or 503 with a "Retry-After" header, is waited for as the server asks
    // (at most 60 s, the idle hook called meanwhile) and the exchange sent
    // again, up to 3 times; the last answer then counts like any other. Past
    // the run's deadline, or once a stop was asked for (common/runstop.h),
    // no exchange starts and a transfer in progress is aborted (ERestError
    // with RunStopReason's text, kind fkTimeout for the deadline), and a wait
    // that would pass the deadline is not begun (ERestError of kind
    // fkTimeout naming the answer and the deadline). The
    // credentials the exchange carries (the Authorization header's, a form
    // body's client_secret and password) are registered as trace secrets.
    void Execute(const tyRestExchange& pExchange, TRESTResponse& pResponse);

    // Connections opened so far over this client's handle, by it and by the
    // clients that share it (keep-alive keeps it at 1 while the server lets it).
    long ConnectionsOpened() const;

    void SetTransport(TRESTTransport pTransport) { FTransport = std::move(pTransport); }
    const TRESTTransport& Transport() const { return FTransport; }

    // Called every few milliseconds while a request waits, and by the queries
    // after each record they read (the GUI processes its events there), on
    // the thread that set it only. Empty: requests block without waking up.
    // The same hook as every other transfer's (SetCurlIdleHook).
    static void SetIdleHook(std::function<void()> pHook);
    static void CallIdleHook();
    // Time-outs of clients created from now on: connect and the time an
    // answer may stay below the low-speed floor (CurlDefaultLimits: 30 s,
    // 60 s, or the environment's PEL_HTTP_CONNECT_TIMEOUT and
    // PEL_HTTP_LOW_SPEED_TIME).
    static void SetDefaultTimeouts(long pConnectSeconds, long pLowSpeedSeconds);

    // Seconds to wait before sending again, from a "Retry-After" value (delay
    // in seconds or an HTTP date), capped at 60; -1 when the value is
    // neither. pNow: the current time in seconds since 1970.
    static long RetryAfterSeconds(const std::string& pValue, long long pNow);

private:
    void Perform(const tyRestExchange& pExchange, TRESTResponse& pResponse);
    const std::shared_ptr<TCurlSession>& Session();

    // Made at the first request or the first sharing of it, so that creating a
    // client needs no libcurl yet (net/curlloader.h).
    std::shared_ptr<TCurlSession> FCurl;
    std::string FBaseURL;
    tyRestParams FParams;
    bool FRaiseServerErrors = true;
    tyCurlLimits FLimits;
    TRESTTransport FTransport;
};

class TRESTRequest {
public:
    TRESTRequest(TRESTClient& pClient, TRESTResponse& pResponse)
        : FClient(pClient)
        , FResponse(pResponse)
    {}

    TRESTRequestMethod Method = TRESTRequestMethod::rmGET;

    void ClearParams() { FParams.clear(); }
    void AddHeader(const std::string& pName, const std::string& pValue);
    const tyRestParams& Params() const { return FParams; }

    void ClearBody();
    // The body and its content type (sent as "Content-Type" unless a header
    // of that name is set).
    void SetBody(std::string pBody, std::string pContentType);

    // Sends to the client's base URL and fills the response; throws ERestError.
    void Execute();

private:
    TRESTClient& FClient;
    TRESTResponse& FResponse;
    tyRestParams FParams;
    std::string FBody;
    std::string FContentType;
    bool FHasBody = false;
};
