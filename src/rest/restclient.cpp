#include "restclient.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <strings.h>
#include <thread>

#include "common/textutil.h"
#include "common/trace.h"

namespace {

std::mutex gHookMutex;
std::function<void()> gIdleHook;
// The hook runs only on the thread that set it (the GUI's); clients working
// on other threads wait without it.
std::thread::id gHookThread;

long EnvSeconds(const char* pName, long pDefault)
{
    const char* lValue = std::getenv(pName);
    if (!lValue || !*lValue)
        return pDefault;
    char* lEnd = nullptr;
    const long lSeconds = std::strtol(lValue, &lEnd, 10);
    return (lEnd && *lEnd == '\0' && lSeconds > 0) ? lSeconds : pDefault;
}

std::atomic<long> gDefaultConnectSeconds{EnvSeconds("PEL_HTTP_CONNECT_TIMEOUT", 30)};
std::atomic<long> gDefaultLowSpeedSeconds{EnvSeconds("PEL_HTTP_LOW_SPEED_TIME", 60)};

void GlobalInit()
{
    static const bool lDone = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)lDone;
}

bool SameName(const std::string& pA, const std::string& pB)
{
    return pA.size() == pB.size() && strncasecmp(pA.c_str(), pB.c_str(), pA.size()) == 0;
}

// The CA bundle that the environment names for this process: libcurl leaves
// these variables to its command-line tool.
std::string CaBundleFromEnvironment()
{
    for (const char* lName : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
        const char* lValue = std::getenv(lName);
        if (lValue && *lValue)
            return lValue;
    }
    return {};
}

// Room the JSON parser reads past the end of a text; with it there, the
// parser reads the content in place instead of copying it first.
constexpr size_t cParserPadding = 64;

size_t WriteBody(char* pData, size_t pSize, size_t pCount, void* pUser)
{
    std::string& lContent = static_cast<TRESTResponse*>(pUser)->FContent;
    const size_t lLength = pSize * pCount;
    if (lContent.capacity() < lContent.size() + lLength + cParserPadding)
        lContent.reserve(
            std::max(lContent.capacity() * 2, lContent.size() + lLength + cParserPadding));
    lContent.append(pData, lLength);
    return lLength;
}

// Keeps the reason phrase of the last status line (an interim 1xx answer is
// followed by the real one) and the "Retry-After" header of that answer.
size_t WriteHeader(char* pData, size_t pSize, size_t pCount, void* pUser)
{
    const size_t lLength = pSize * pCount;
    std::string_view lLine(pData, lLength);
    auto* lResponse = static_cast<TRESTResponse*>(pUser);
    constexpr std::string_view cRetryAfter = "retry-after:";
    if (lLine.size() > cRetryAfter.size() &&
        strncasecmp(lLine.data(), cRetryAfter.data(), cRetryAfter.size()) == 0) {
        lResponse->FRetryAfter = std::string(Trimmed(lLine.substr(cRetryAfter.size())));
    } else if (lLine.starts_with("HTTP/")) {
        while (!lLine.empty() && (lLine.back() == '\r' || lLine.back() == '\n'))
            lLine.remove_suffix(1);
        lResponse->FStatusText.clear();
        lResponse->FRetryAfter.clear();
        const size_t lCodeStart = lLine.find(' ');
        if (lCodeStart != std::string_view::npos) {
            const size_t lTextStart = lLine.find(' ', lCodeStart + 1);
            if (lTextStart != std::string_view::npos)
                lResponse->FStatusText = std::string(lLine.substr(lTextStart + 1));
        }
    }
    return lLength;
}

} // namespace

// ---------------------------------------------------------------- response

void TRESTResponse::Clear()
{
    FContent.clear();
    FStatusCode = 0;
    FStatusText.clear();
    FRetryAfter.clear();
}

// ---------------------------------------------------------------- client

struct TRESTClient::TCurl {
    CURL* Easy = nullptr;
    CURLM* Multi = nullptr;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    std::string DefaultCaBundle; // the system store libcurl was built with

    TCurl()
    {
        GlobalInit();
        Easy = curl_easy_init();
        Multi = curl_multi_init();
        if (!Easy || !Multi)
            throw ERestError("libcurl could not be initialised");
        char* lDefault = nullptr;
        if (curl_easy_getinfo(Easy, CURLINFO_CAINFO, &lDefault) == CURLE_OK && lDefault)
            DefaultCaBundle = lDefault;
    }
    ~TCurl()
    {
        if (Easy)
            curl_easy_cleanup(Easy);
        if (Multi)
            curl_multi_cleanup(Multi);
    }
};

TRESTClient::TRESTClient()
    : FCurl(std::make_unique<TCurl>())
    , FConnectSeconds(gDefaultConnectSeconds.load())
    , FLowSpeedSeconds(gDefaultLowSpeedSeconds.load())
{}

TRESTClient::~TRESTClient() = default;

void TRESTClient::SetHeaderParam(const std::string& pName, const std::string& pValue)
{
    for (auto& lParam : FParams)
        if (SameName(lParam.Name, pName)) {
            lParam.Value = pValue;
            return;
        }
    FParams.push_back({pName, pValue});
}

void TRESTClient::SetTimeouts(long pConnectSeconds, long pLowSpeedSeconds)
{
    FConnectSeconds = pConnectSeconds;
    FLowSpeedSeconds = pLowSpeedSeconds;
}

void TRESTClient::SetIdleHook(std::function<void()> pHook)
{
    const std::lock_guard lLock(gHookMutex);
    gIdleHook = std::move(pHook);
    gHookThread = std::this_thread::get_id();
}

void TRESTClient::CallIdleHook()
{
    std::function<void()> lHook;
    {
        const std::lock_guard lLock(gHookMutex);
        if (gHookThread == std::this_thread::get_id())
            lHook = gIdleHook;
    }
    if (lHook)
        lHook();
}

void TRESTClient::SetDefaultTimeouts(long pConnectSeconds, long pLowSpeedSeconds)
{
    gDefaultConnectSeconds = pConnectSeconds;
    gDefaultLowSpeedSeconds = pLowSpeedSeconds;
}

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
    return static_cast<long>(std::clamp<long long>(lWait, 0, cMaxWait));
}

namespace {

// Waits pSeconds; with an idle hook on this thread the wait is cut into short
// slices so the windows stay responsive.
void WaitBeforeRetry(long pSeconds)
{
    const auto lEnd = std::chrono::steady_clock::now() + std::chrono::seconds(pSeconds);
    while (std::chrono::steady_clock::now() < lEnd) {
        TRESTClient::CallIdleHook();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(10), lEnd - std::chrono::steady_clock::now()));
    }
}

} // namespace

void TRESTClient::Execute(const tyRestExchange& pExchange, TRESTResponse& pResponse)
{
    constexpr int cMaxRetries = 3;
    for (int lRetry = 0;; ++lRetry) {
        pResponse.Clear();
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
        SendDebugWarning("HTTP " + std::to_string(lStatus) + " " + pResponse.FStatusText +
                         ": new attempt " + std::to_string(lRetry + 1) + " of " +
                         std::to_string(cMaxRetries) + " in " + std::to_string(lWait) + " s");
        WaitBeforeRetry(lWait);
    }
    if (FRaiseServerErrors && pResponse.FStatusCode >= 500)
        throw ERestError("HTTP " + std::to_string(pResponse.FStatusCode) + " " +
                         pResponse.FStatusText);
}

void TRESTClient::Perform(const tyRestExchange& pExchange, TRESTResponse& pResponse)
{
    CURL* lEasy = FCurl->Easy;
    FCurl->ErrorBuffer[0] = '\0';

    curl_easy_setopt(lEasy, CURLOPT_URL, pExchange.URL.c_str());
    curl_easy_setopt(lEasy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(lEasy, CURLOPT_ERRORBUFFER, FCurl->ErrorBuffer);
    // HTTP/1.1 keeps the status line's reason phrase, which the token
    // request traces.
    curl_easy_setopt(lEasy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(lEasy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(lEasy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(lEasy, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string lCaBundle = CaBundleFromEnvironment();
    if (lCaBundle.empty())
        lCaBundle = FCurl->DefaultCaBundle;
    curl_easy_setopt(lEasy, CURLOPT_CAINFO, lCaBundle.empty() ? nullptr : lCaBundle.c_str());
    curl_easy_setopt(lEasy, CURLOPT_CONNECTTIMEOUT, FConnectSeconds);
    curl_easy_setopt(lEasy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(lEasy, CURLOPT_LOW_SPEED_TIME, FLowSpeedSeconds);
    curl_easy_setopt(lEasy, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(lEasy, CURLOPT_WRITEDATA, &pResponse);
    curl_easy_setopt(lEasy, CURLOPT_HEADERFUNCTION, &WriteHeader);
    curl_easy_setopt(lEasy, CURLOPT_HEADERDATA, &pResponse);

    const bool lPost = pExchange.Method == TRESTRequestMethod::rmPOST;
    if (lPost || pExchange.HasBody) {
        curl_easy_setopt(lEasy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(pExchange.Body.size()));
        curl_easy_setopt(lEasy, CURLOPT_POSTFIELDS, pExchange.Body.c_str());
        // The service's list queries are GET requests that carry a body.
        curl_easy_setopt(lEasy, CURLOPT_CUSTOMREQUEST, lPost ? nullptr : "GET");
    } else {
        curl_easy_setopt(lEasy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(lEasy, CURLOPT_CUSTOMREQUEST, nullptr);
    }

    curl_slist* lHeaders = nullptr;
    bool lHasContentType = false;
    for (const auto& lHeader : pExchange.Headers) {
        // "Name;" is libcurl's way to send a header with an empty value.
        const std::string lLine =
            lHeader.Value.empty() ? lHeader.Name + ";" : lHeader.Name + ": " + lHeader.Value;
        lHeaders = curl_slist_append(lHeaders, lLine.c_str());
        lHasContentType = lHasContentType || SameName(lHeader.Name, "Content-Type");
    }
    if (lPost && !lHasContentType) // no made-up form content type on a POST
        lHeaders = curl_slist_append(lHeaders, "Content-Type:");
    lHeaders = curl_slist_append(lHeaders, "Expect:");
    curl_easy_setopt(lEasy, CURLOPT_HTTPHEADER, lHeaders);

    CURLM* lMulti = FCurl->Multi;
    curl_multi_add_handle(lMulti, lEasy);
    struct TCleanup {
        CURLM* Multi;
        CURL* Easy;
        curl_slist* Headers;
        ~TCleanup()
        {
            curl_multi_remove_handle(Multi, Easy);
            curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, nullptr);
            curl_slist_free_all(Headers);
        }
    } lCleanup{lMulti, lEasy, lHeaders};

    bool lHasHook;
    {
        const std::lock_guard lLock(gHookMutex);
        lHasHook = gIdleHook && gHookThread == std::this_thread::get_id();
    }
    int lRunning = 1;
    while (true) {
        const CURLMcode lCode = curl_multi_perform(lMulti, &lRunning);
        if (lCode != CURLM_OK)
            throw ERestError(curl_multi_strerror(lCode));
        if (!lRunning)
            break;
        // With an idle hook the wait is cut into short slices so the GUI
        // keeps painting; without one a longer wait costs nothing.
        curl_multi_poll(lMulti, nullptr, 0, lHasHook ? 10 : 1000, nullptr);
        if (lHasHook)
            CallIdleHook();
    }

    long lConnects = 0;
    if (curl_easy_getinfo(lEasy, CURLINFO_NUM_CONNECTS, &lConnects) == CURLE_OK)
        FConnectionsOpened += lConnects;

    CURLcode lResult = CURLE_OK;
    int lQueued = 0;
    while (CURLMsg* lMessage = curl_multi_info_read(lMulti, &lQueued))
        if (lMessage->msg == CURLMSG_DONE && lMessage->easy_handle == lEasy)
            lResult = lMessage->data.result;
    if (lResult != CURLE_OK) {
        std::string lText = curl_easy_strerror(lResult);
        if (FCurl->ErrorBuffer[0])
            lText += std::string(": ") + FCurl->ErrorBuffer;
        pResponse.Clear();
        throw ERestError(lText);
    }
    long lStatus = 0;
    curl_easy_getinfo(lEasy, CURLINFO_RESPONSE_CODE, &lStatus);
    pResponse.FStatusCode = lStatus;
}

// ---------------------------------------------------------------- request

void TRESTRequest::AddHeader(const std::string& pName, const std::string& pValue)
{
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
    FHasBody = true;
}

void TRESTRequest::Execute()
{
    tyRestExchange lExchange;
    lExchange.Method = Method;
    lExchange.URL = FClient.BaseURL();
    // Client-level headers first; a request-level one of the same name wins.
    for (const auto& lParam : FClient.Params()) {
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
    if (FHasBody && !FContentType.empty() && !lHasContentType)
        lExchange.Headers.push_back({"Content-Type", FContentType});
    lExchange.Body = FBody;
    lExchange.HasBody = FHasBody;
    FClient.Execute(lExchange, FResponse);
}
