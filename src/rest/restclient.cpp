#include "restclient.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <strings.h>
#include <thread>

#include "common/runstop.h"
#include "common/textutil.h"
#include "common/trace.h"
#include "net/curlsession.h"

namespace {

bool SameName(const std::string& pA, const std::string& pB)
{
    // The size check comes first, so that a name which is only the beginning of the other does not
    // match.
    return pA.size() == pB.size() && strncasecmp(pA.c_str(), pB.c_str(), pA.size()) == 0;
}

// Room the JSON parser reads past the end of a text; with it there, the
// parser reads the content in place instead of copying it first.
constexpr size_t cParserPadding = 64;

bool TakeBody(TRESTResponse& pResponse, std::string_view pBytes)
{
    std::string& lContent = pResponse.FContent;
    // The body arrives in pieces. Growing to at least double keeps many small pieces from
    // reallocating each time, and the padding stays free behind the text: with 1000 bytes held at
    // capacity 1000, a piece of 500 needs 1564 and reserves 2000.
    if (lContent.capacity() < lContent.size() + pBytes.size() + cParserPadding)
        lContent.reserve(
            std::max(lContent.capacity() * 2, lContent.size() + pBytes.size() + cParserPadding));
    lContent.append(pBytes);
    return true;
}

// Keeps the reason phrase of the last status line (an interim 1xx answer is
// followed by the real one) and the "Retry-After" header of that answer.
bool TakeHeader(TRESTResponse& pResponse, std::string_view pLine)
{
    constexpr std::string_view cRetryAfter = "retry-after:";
    // The line is a view without a terminating zero, so its length is checked before the prefix is
    // compared.
    if (pLine.size() > cRetryAfter.size() &&
        strncasecmp(pLine.data(), cRetryAfter.data(), cRetryAfter.size()) == 0) {
        pResponse.FRetryAfter = std::string(Trimmed(pLine.substr(cRetryAfter.size())));
    } else if (pLine.starts_with("HTTP/")) {
        while (!pLine.empty() && (pLine.back() == '\r' || pLine.back() == '\n'))
            pLine.remove_suffix(1);
        // Each status line starts a new answer: clearing both here keeps a delay or phrase of an
        // interim answer from passing for the final one's.
        pResponse.FStatusText.clear();
        pResponse.FRetryAfter.clear();
        const size_t lCodeStart = pLine.find(' ');
        if (lCodeStart != std::string_view::npos) {
            // In "HTTP/1.1 429 Too Many Requests" the spaces at 8 and 12 enclose the code, and the
            // phrase starts at 13. A line without a second space leaves the phrase empty.
            const size_t lTextStart = pLine.find(' ', lCodeStart + 1);
            if (lTextStart != std::string_view::npos)
                pResponse.FStatusText = std::string(pLine.substr(lTextStart + 1));
        }
    }
    return true;
}

std::string FormUrlDecode(std::string_view pText)
{
    // "a%2Bb+c" gives "a+b c". A percent sign without two hex digits behind it is kept as it
    // stands, so malformed input never fails.
    std::string lText;
    for (size_t i = 0; i < pText.size(); ++i) {
        if (pText[i] == '+') {
            lText += ' ';
        } else if (pText[i] == '%' && i + 2 < pText.size() && HexValue(pText[i + 1]) >= 0 &&
                   HexValue(pText[i + 2]) >= 0) {
            lText += static_cast<char>(HexValue(pText[i + 1]) * 16 + HexValue(pText[i + 2]));
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        } else {
            lText += pText[i];
        }
    }
    return lText;
}

// What a peer could echo back of the credentials this exchange carries: the
// Authorization header's, and the client secret and password of a form body
// (as sent and as typed).
void RegisterCredentials(const tyRestExchange& pExchange)
{
    bool lForm = false;
    for (const auto& lHeader : pExchange.Headers) {
        if (SameName(lHeader.Name, "Authorization")) {
            // Only the part after the scheme is registered, "abc" for "Bearer abc"; a value
            // without a space is taken whole.
            const size_t lSpace = lHeader.Value.find(' ');
            AddTraceSecret(Trimmed(lSpace == std::string::npos
                                       ? std::string_view(lHeader.Value)
                                       : std::string_view(lHeader.Value).substr(lSpace + 1)));
        } else if (SameName(lHeader.Name, "Content-Type")) {
            // Compared as a prefix, so a charset parameter behind the type does not matter.
            lForm = lHeader.Value.starts_with("application/x-www-form-urlencoded");
        }
    }
    if (!lForm)
        return;
    std::string_view lBody = pExchange.Body;
    while (!lBody.empty()) {
        const size_t lAmp = lBody.find('&');
        const std::string_view lMember = lBody.substr(0, lAmp);
        // The last member has no '&' behind it; the empty view then ends the loop.
        lBody = lAmp == std::string_view::npos ? std::string_view() : lBody.substr(lAmp + 1);
        const size_t lEqual = lMember.find('=');
        if (lEqual == std::string_view::npos)
            continue;
        const std::string_view lName = lMember.substr(0, lEqual);
        if (lName == "client_secret" || lName == "password") {
            // For "password=p%40ss" both "p%40ss" and "p@ss" are registered.
            AddTraceSecret(lMember.substr(lEqual + 1));
            AddTraceSecret(FormUrlDecode(lMember.substr(lEqual + 1)));
        }
    }
}

// The REST layer raises only its own errors, a failed start of libcurl too.
std::unique_ptr<TCurlSession> NewSession()
{
    try {
        return std::make_unique<TCurlSession>();
    } catch (const std::runtime_error& lError) {
        throw ERestError(lError.what());
    }
}

} // namespace

// ---------------------------------------------------------------- response

void TRESTResponse::Clear()
{
    // Runs before each attempt, as TakeBody appends: without it a retry's body would follow the
    // refused answer's.
    FContent.clear();
    FStatusCode = 0;
    FStatusText.clear();
    FRetryAfter.clear();
}

// ---------------------------------------------------------------- client

TRESTClient::TRESTClient()
    : FLimits(CurlDefaultLimits())
{}

// Shares the other client's session, creating it there first if need be. The limits start from the
// defaults, not from what SetTimeouts gave the other client.
TRESTClient::TRESTClient(TRESTClient& pConnectionOf)
    : FCurl(pConnectionOf.Session())
    , FLimits(CurlDefaultLimits())
{}

TRESTClient::~TRESTClient() = default;

long TRESTClient::ConnectionsOpened() const
{
    // Asking for the count does not create a session. With a shared session it covers the
    // exchanges of all clients on it.
    return FCurl ? FCurl->ConnectionsOpened() : 0;
}

const std::shared_ptr<TCurlSession>& TRESTClient::Session()
{
    // When creation throws, FCurl stays null and the next call tries again.
    if (!FCurl)
        FCurl = NewSession();
    return FCurl;
}

void TRESTClient::SetHeaderParam(const std::string& pName, const std::string& pValue)
{
    // Keeps one entry per name whatever its case; a later call changes the value but not the
    // spelling first given.
    for (auto& lParam : FParams)
        if (SameName(lParam.Name, pName)) {
            lParam.Value = pValue;
            return;
        }
    FParams.push_back({pName, pValue});
}

void TRESTClient::SetTimeouts(long pConnectSeconds, long pLowSpeedSeconds)
{
    FLimits.ConnectSeconds = pConnectSeconds;
    FLimits.LowSpeedSeconds = pLowSpeedSeconds;
}

void TRESTClient::SetIdleHook(std::function<void()> pHook)
{
    SetCurlIdleHook(std::move(pHook));
}

void TRESTClient::CallIdleHook()
{
    CallCurlIdleHook();
}

void TRESTClient::SetDefaultTimeouts(long pConnectSeconds, long pLowSpeedSeconds)
{
    // Starts from the current defaults so that the other limits keep their values. Clients take
    // the defaults in their constructors.
    tyCurlLimits lLimits = CurlDefaultLimits();
    lLimits.ConnectSeconds = pConnectSeconds;
    lLimits.LowSpeedSeconds = pLowSpeedSeconds;
    SetCurlDefaultLimits(lLimits);
}

// Reads a delay in seconds or an HTTP date, measured from pNow, and gives 0 to 60, or -1 when the
// value is empty or unreadable. "120" gives 60, and a date 5 seconds after pNow gives 5.
long TRESTClient::RetryAfterSeconds(const std::string& pValue, long long pNow)
{
    constexpr long cMaxWait = 60;
    const std::string lValue = Trimmed(pValue);
    if (lValue.empty())
        return -1;
    if (std::all_of(lValue.begin(), lValue.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        // Long digit strings would overflow; anything over the cap is the cap.
        if (lValue.size() > 4)
            return cMaxWait;
        return std::min(std::strtol(std::string(lValue).c_str(), nullptr, 10), cMaxWait);
    }
    const time_t lWhen = curl_getdate(std::string(lValue).c_str(), nullptr);
    if (lWhen == -1)
        return -1;
    const long long lWait = static_cast<long long>(lWhen) - pNow;
    // A date already past gives 0, which means retry at once, unlike -1.
    return static_cast<long>(std::clamp<long long>(lWait, 0, cMaxWait));
}

namespace {

// The error of an exchange that the run's deadline or a stop request cut short.
[[noreturn]] void ThrowRunStop(TRunStop pStop)
{
    throw ERestError(RunStopReason(pStop), RunStopFailureKind(pStop));
}

// Waits pSeconds; with an idle hook on this thread the wait is cut into short
// slices so the windows stay responsive. A wait that would end past the run's
// deadline is not begun, and a stop request ends it: either way the exchange
// fails at once, as a transfer cut short by them does.
void WaitBeforeRetry(long pSeconds, const std::string& pAnswer)
{
    const auto lWait = std::chrono::seconds(pSeconds);
    if (RunDeadlineSet() && RunTimeLeft() < lWait)
        throw ERestError(pAnswer + ": a wait of " + std::to_string(pSeconds) +
                             " s would pass the run deadline",
                         TFailureKind::fkTimeout);
    const auto lEnd = std::chrono::steady_clock::now() + lWait;
    while (std::chrono::steady_clock::now() < lEnd) {
        if (const TRunStop lStop = RunStopState(); lStop != TRunStop::rsNone)
            ThrowRunStop(lStop);
        TRESTClient::CallIdleHook();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(10), lEnd - std::chrono::steady_clock::now()));
    }
}

} // namespace

void TRESTClient::Execute(const tyRestExchange& pExchange, TRESTResponse& pResponse)
{
    RegisterCredentials(pExchange);
    constexpr int cMaxRetries = 3;
    for (int lRetry = 0;; ++lRetry) {
        pResponse.Clear();
        // No request starts once the run must end, whatever carries it.
        if (const TRunStop lStop = RunStopState(); lStop != TRunStop::rsNone)
            ThrowRunStop(lStop);
        if (FTransport)
            FTransport(pExchange, pResponse);
        else
            Perform(pExchange, pResponse);
        const long lStatus = pResponse.FStatusCode;
        if ((lStatus != 429 && lStatus != 503) || lRetry == cMaxRetries)
            break;
        long lWait = RetryAfterSeconds(pResponse.FRetryAfter, std::time(nullptr));
        if (lWait < 0) {
            if (lStatus == 503) // a plain outage: no point asking again
                break;
            lWait = 1; // 429 without a usable delay
        }
        const std::string lAnswer = "HTTP " + std::to_string(lStatus) + " " + pResponse.FStatusText;
        SendDebugWarning(lAnswer + ": new attempt " + std::to_string(lRetry + 1) + " of " +
                         std::to_string(cMaxRetries) + " in " + std::to_string(lWait) + " s");
        // The answer waited for is no answer: a wait cut short fails the
        // exchange with its own reason, not with this status.
        pResponse.Clear();
        WaitBeforeRetry(lWait, lAnswer);
    }
    if (FRaiseServerErrors && pResponse.FStatusCode >= 500)
        throw ERestError("HTTP " + std::to_string(pResponse.FStatusCode) + " " +
                             pResponse.FStatusText,
                         TFailureKind::fkServerError, static_cast<int>(pResponse.FStatusCode));
}

void TRESTClient::Perform(const tyRestExchange& pExchange, TRESTResponse& pResponse)
{
    TCurlSession& lSession = *Session();
    CURL* lEasy = lSession.Easy();
    lSession.Prepare(FLimits);
    lSession.SetAnswerSink(
        [&pResponse](std::string_view pBytes) { return TakeBody(pResponse, pBytes); });
    lSession.SetHeaderSink(
        [&pResponse](std::string_view pLine) { return TakeHeader(pResponse, pLine); });

    curl_easy_setopt(lEasy, CURLOPT_URL, pExchange.URL.c_str());
    // HTTP/1.1 keeps the status line's reason phrase, which the token
    // request traces.
    curl_easy_setopt(lEasy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // A redirect is not followed: the caller gets the 3xx status itself.
    curl_easy_setopt(lEasy, CURLOPT_FOLLOWLOCATION, 0L);

    const bool lPost = pExchange.Method == TRESTRequestMethod::rmPOST;
    if (lPost || pExchange.HasBody) {
        // The explicit size lets a body contain zero bytes. libcurl keeps only the pointer to the
        // body, so pExchange must stay unchanged until the transfer ends.
        curl_easy_setopt(lEasy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(pExchange.Body.size()));
        curl_easy_setopt(lEasy, CURLOPT_POSTFIELDS, pExchange.Body.c_str());
        // The service's list queries are GET requests that carry a body.
        curl_easy_setopt(lEasy, CURLOPT_CUSTOMREQUEST, lPost ? nullptr : "GET");
    } else {
        // The handle is reused: both options are set to undo the POST or the custom method a
        // previous exchange may have left.
        curl_easy_setopt(lEasy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(lEasy, CURLOPT_CUSTOMREQUEST, nullptr);
    }

    curl_slist* lHeaders = nullptr;
    bool lHasContentType = false;
    for (const auto& lHeader : pExchange.Headers) {
        // "Name;" is libcurl's way to send a header with an empty value.
        const std::string lLine =
            lHeader.Value.empty() ? lHeader.Name + ";" : lHeader.Name + ": " + lHeader.Value;
        // libcurl copies the line into the list, so lLine may end with each round.
        lHeaders = curl_slist_append(lHeaders, lLine.c_str());
        lHasContentType = lHasContentType || SameName(lHeader.Name, "Content-Type");
    }
    if (lPost && !lHasContentType) // no made-up form content type on a POST
        lHeaders = curl_slist_append(lHeaders, "Content-Type:");
    // A name without a value removes the header libcurl would add by itself for some bodies, and
    // with it the wait for an interim 100 answer.
    lHeaders = curl_slist_append(lHeaders, "Expect:");
    curl_easy_setopt(lEasy, CURLOPT_HTTPHEADER, lHeaders);
    // The handle outlives this call and refers to the list without copying it, so the list is
    // detached before it is freed, also when the throw below leaves the method.
    struct TCleanup {
        CURL* Easy;
        curl_slist* Headers;
        ~TCleanup()
        {
            curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, nullptr);
            curl_slist_free_all(Headers);
        }
    } lCleanup{lEasy, lHeaders};

    const tyCurlResult lResult = lSession.Perform();

    if (!lResult.Ok()) {
        // A transfer can break off after part of the answer has arrived; the caller must not find
        // that part.
        pResponse.Clear();
        throw ERestError(lResult.Text(), lResult.Kind);
    }
    long lStatus = 0;
    curl_easy_getinfo(lEasy, CURLINFO_RESPONSE_CODE, &lStatus);
    pResponse.FStatusCode = lStatus;
}

// ---------------------------------------------------------------- request

void TRESTRequest::AddHeader(const std::string& pName, const std::string& pValue)
{
    // Unlike SetHeaderParam this does not replace: a name added twice is sent twice.
    FParams.push_back({pName, pValue});
}

void TRESTRequest::ClearBody()
{
    FBody.clear();
    FContentType.clear();
    FHasBody = false;
}

void TRESTRequest::SetBody(std::string pBody, std::string pContentType)
{
    FBody = std::move(pBody);
    FContentType = std::move(pContentType);
    // Kept apart from the text, as an empty body still counts as one and makes Perform take its
    // body branch.
    FHasBody = true;
}

void TRESTRequest::Execute()
{
    tyRestExchange lExchange;
    lExchange.Method = Method;
    lExchange.URL = FClient.BaseURL();
    // Client-level headers first; a request-level one of the same name wins.
    for (const auto& lParam : FClient.Params()) {
        // A client header is dropped when the request has one of that name in any case, so the two
        // never go out together.
        bool lOverridden = false;
        for (const auto& lOwn : FParams)
            lOverridden = lOverridden || SameName(lOwn.Name, lParam.Name);
        if (!lOverridden)
            lExchange.Headers.push_back(lParam);
    }
    bool lHasContentType = false;
    for (const auto& lParam : FParams) {
        lExchange.Headers.push_back(lParam);
        lHasContentType = lHasContentType || SameName(lParam.Name, "Content-Type");
    }
    // A Content-Type added through AddHeader wins over the one given with the body.
    if (FHasBody && !FContentType.empty() && !lHasContentType)
        lExchange.Headers.push_back({"Content-Type", FContentType});
    lExchange.Body = FBody;
    lExchange.HasBody = FHasBody;
    FClient.Execute(lExchange, FResponse);
}
