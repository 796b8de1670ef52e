#include "net/curlsession.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/runstop.h"

namespace {

void GlobalInit()
{
    static std::once_flag sOnce;
    std::call_once(sOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What every handle of the process shares: the TLS sessions (a handle that
// connects after another resumes its session instead of a full handshake)
// and the resolved names. The REST workers are threads, so libcurl takes a
// lock of its kind around each use.
class TCurlShare {
public:
    TCurlShare()
    {
        FShare = curl_share_init();
        if (!FShare)
            return; // the handles then work alone, as they would without sharing
        curl_share_setopt(FShare, CURLSHOPT_LOCKFUNC, &TCurlShare::Lock);
        curl_share_setopt(FShare, CURLSHOPT_UNLOCKFUNC, &TCurlShare::Unlock);
        curl_share_setopt(FShare, CURLSHOPT_USERDATA, this);
        curl_share_setopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    // Never cleaned up: a handle may still point at it while the program
    // ends, and libcurl refuses to clean up a share in use.
    CURLSH* Handle() const { return FShare; }

private:
    static void Lock(CURL*, curl_lock_data pData, curl_lock_access, void* pUser)
    {
        static_cast<TCurlShare*>(pUser)->Mutex(pData).lock();
    }
    static void Unlock(CURL*, curl_lock_data pData, void* pUser)
    {
        static_cast<TCurlShare*>(pUser)->Mutex(pData).unlock();
    }
    std::mutex& Mutex(curl_lock_data pData)
    {
        const auto lIndex = static_cast<std::size_t>(pData);
        return FMutexes[lIndex < FMutexes.size() ? lIndex : 0];
    }

    CURLSH* FShare = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> FMutexes;
};

CURLSH* SharedData()
{
    static TCurlShare* const sShare = new TCurlShare; // see TCurlShare::Handle
    return sShare->Handle();
}

// A positive whole number from the environment, else pDefault.
long long EnvNumber(const char* pName, long long pDefault)
{
    const char* lValue = std::getenv(pName);
    if (!lValue || !*lValue)
        return pDefault;
    char* lEnd = nullptr;
    const long long lNumber = std::strtoll(lValue, &lEnd, 10);
    return (lEnd && *lEnd == '\0' && lNumber > 0) ? lNumber : pDefault;
}

} // namespace

tyCurlLimits CurlLimitsFromEnvironment()
{
    tyCurlLimits lLimits;
    lLimits.ConnectSeconds = EnvNumber("PEL_HTTP_CONNECT_TIMEOUT", lLimits.ConnectSeconds);
    lLimits.TotalSeconds = EnvNumber("PEL_HTTP_TIMEOUT", lLimits.TotalSeconds);
    lLimits.LowSpeedBytes = EnvNumber("PEL_HTTP_LOW_SPEED_LIMIT", lLimits.LowSpeedBytes);
    lLimits.LowSpeedSeconds = EnvNumber("PEL_HTTP_LOW_SPEED_TIME", lLimits.LowSpeedSeconds);
    lLimits.MaxAnswerBytes = EnvNumber("PEL_HTTP_MAX_ANSWER_SIZE", lLimits.MaxAnswerBytes);
    return lLimits;
}

namespace {

std::mutex gLimitsMutex;
tyCurlLimits& DefaultLimits()
{
    static tyCurlLimits sLimits = CurlLimitsFromEnvironment();
    return sLimits;
}

std::mutex gHookMutex;
std::function<void()> gIdleHook;
std::thread::id gHookThread;

bool HookOnThisThread()
{
    const std::lock_guard lLock(gHookMutex);
    return gIdleHook && gHookThread == std::this_thread::get_id();
}

// The CA bundle the environment names: libcurl leaves these variables to its
// command-line tool.
std::string CaBundleFromEnvironment()
{
    for (const char* lName : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
        const char* lValue = std::getenv(lName);
        if (lValue && *lValue)
            return lValue;
    }
    return {};
}

std::string ExceptionText(const std::exception_ptr& pError)
{
    try {
        std::rethrow_exception(pError);
    } catch (const std::exception& lError) {
        return lError.what();
    } catch (...) {
        // Only its text is wanted here; the transfer already stopped.
        return "unknown error";
    }
}

} // namespace

tyCurlLimits CurlDefaultLimits()
{
    const std::lock_guard lLock(gLimitsMutex);
    return DefaultLimits();
}

void SetCurlDefaultLimits(const tyCurlLimits& pLimits)
{
    const std::lock_guard lLock(gLimitsMutex);
    DefaultLimits() = pLimits;
}

void SetCurlIdleHook(std::function<void()> pHook)
{
    const std::lock_guard lLock(gHookMutex);
    gIdleHook = std::move(pHook);
    gHookThread = std::this_thread::get_id();
}

void CallCurlIdleHook()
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

std::string tyCurlResult::Text() const
{
    // libcurl's own message often repeats the summary ("Failed to connect to
    // ... after 0 ms: Couldn't connect to server"): it is said once, first.
    std::string lDetail = Detail;
    const std::size_t lAt = Summary.empty() ? std::string::npos : lDetail.find(Summary);
    if (lAt != std::string::npos) {
        std::size_t lFrom = lAt;
        std::size_t lTo = lAt + Summary.size();
        if (lFrom >= 2 && lDetail.compare(lFrom - 2, 2, ": ") == 0)
            lFrom -= 2;
        else if (lDetail.compare(lTo, 2, ": ") == 0)
            lTo += 2;
        lDetail.erase(lFrom, lTo - lFrom);
    }
    return lDetail.empty() ? Summary : Summary + ": " + lDetail;
}

TCurlSession::TCurlSession()
{
    GlobalInit();
    FEasy = curl_easy_init();
    FMulti = curl_multi_init();
    if (!FEasy || !FMulti) {
        if (FEasy)
            curl_easy_cleanup(FEasy);
        if (FMulti)
            curl_multi_cleanup(FMulti);
        throw std::runtime_error("libcurl could not be initialised");
    }
    if (CURLSH* lShare = SharedData())
        curl_easy_setopt(FEasy, CURLOPT_SHARE, lShare);
    char* lDefault = nullptr;
    if (curl_easy_getinfo(FEasy, CURLINFO_CAINFO, &lDefault) == CURLE_OK && lDefault)
        FSystemCaBundle = lDefault;
}

TCurlSession::~TCurlSession()
{
    curl_easy_cleanup(FEasy);
    curl_multi_cleanup(FMulti);
}

void TCurlSession::Prepare(const tyCurlLimits& pLimits)
{
    curl_easy_setopt(FEasy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(FEasy, CURLOPT_ERRORBUFFER, FErrorBuffer);
    curl_easy_setopt(FEasy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(FEasy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Read at each transfer: a handle kept across transfers must not keep a
    // bundle the environment no longer names.
    FCaBundle = CaBundleFromEnvironment();
    if (FCaBundle.empty())
        FCaBundle = FSystemCaBundle;
    curl_easy_setopt(FEasy, CURLOPT_CAINFO, FCaBundle.empty() ? nullptr : FCaBundle.c_str());

    curl_easy_setopt(FEasy, CURLOPT_CONNECTTIMEOUT, pLimits.ConnectSeconds);
    curl_easy_setopt(FEasy, CURLOPT_TIMEOUT, pLimits.TotalSeconds);
    const bool lLowSpeed = pLimits.LowSpeedBytes > 0 && pLimits.LowSpeedSeconds > 0;
    curl_easy_setopt(FEasy, CURLOPT_LOW_SPEED_LIMIT, lLowSpeed ? pLimits.LowSpeedBytes : 0L);
    curl_easy_setopt(FEasy, CURLOPT_LOW_SPEED_TIME, lLowSpeed ? pLimits.LowSpeedSeconds : 0L);
    // An announced length over the cap is refused before the body comes;
    // OnAnswer stops an answer that did not announce it.
    FMaxAnswerBytes = pLimits.MaxAnswerBytes > 0 ? pLimits.MaxAnswerBytes : 0;
    curl_easy_setopt(FEasy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(FMaxAnswerBytes));

    curl_easy_setopt(FEasy, CURLOPT_WRITEFUNCTION, &TCurlSession::OnAnswer);
    curl_easy_setopt(FEasy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(FEasy, CURLOPT_HEADERFUNCTION, &TCurlSession::OnHeader);
    curl_easy_setopt(FEasy, CURLOPT_HEADERDATA, this);
    // Called at least once a second, and whenever data moves, on the thread
    // of the transfer: the one place where a deadline or a stop request
    // reaches a transfer in progress.
    curl_easy_setopt(FEasy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(FEasy, CURLOPT_XFERINFOFUNCTION, &TCurlSession::OnProgress);
    curl_easy_setopt(FEasy, CURLOPT_XFERINFODATA, this);
}

void TCurlSession::KeepCallbackError(std::exception_ptr pError) noexcept
{
    if (!FCallbackError)
        FCallbackError = std::move(pError);
}

size_t TCurlSession::Deliver(const TCurlSink& pSink, std::string_view pBytes, bool pCounted)
{
    if (FCallbackError)
        return 0;
    if (pCounted) {
        FAnswerBytes += static_cast<long long>(pBytes.size());
        if (FMaxAnswerBytes > 0 && FAnswerBytes > FMaxAnswerBytes) {
            FTooLarge = true;
            return 0; // a short count makes libcurl stop the transfer
        }
    }
    if (!pSink)
        return pBytes.size();
    bool lTaken = false;
    if (!Guard([&] { lTaken = pSink(pBytes); }))
        return 0;
    return lTaken ? pBytes.size() : 0;
}

size_t TCurlSession::OnAnswer(char* pData, size_t pSize, size_t pCount, void* pUser)
{
    auto* lSession = static_cast<TCurlSession*>(pUser);
    return lSession->Deliver(lSession->FAnswerSink, {pData, pSize * pCount}, true);
}

size_t TCurlSession::OnHeader(char* pData, size_t pSize, size_t pCount, void* pUser)
{
    auto* lSession = static_cast<TCurlSession*>(pUser);
    return lSession->Deliver(lSession->FHeaderSink, {pData, pSize * pCount}, false);
}

int TCurlSession::OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return RunMustStop() ? 1 : 0; // non-zero: CURLE_ABORTED_BY_CALLBACK
}

namespace {

tyCurlResult StoppedResult(TRunStop pState)
{
    tyCurlResult lResult;
    lResult.Code = CURLE_ABORTED_BY_CALLBACK;
    lResult.Summary = RunStopReason(pState);
    lResult.Kind = RunStopFailureKind(pState);
    return lResult;
}

// How long one wait of a transfer may last: with an idle hook, short slices
// so the GUI keeps painting; without one, short enough that a stop request
// reaches a worker's transfer well within a second.
constexpr int cPollWithHookMs = 10;
constexpr int cPollMs = 100;

} // namespace

tyCurlResult TCurlSession::Perform()
{
    // No new transfer once the run must end.
    if (const TRunStop lStop = RunStopState(); lStop != TRunStop::rsNone)
        return StoppedResult(lStop);

    FErrorBuffer[0] = '\0';
    FAnswerBytes = 0;
    FTooLarge = false;
    FCallbackError = nullptr;

    curl_multi_add_handle(FMulti, FEasy);
    struct TDetach {
        CURLM* Multi;
        CURL* Easy;
        ~TDetach() { curl_multi_remove_handle(Multi, Easy); }
    } lDetach{FMulti, FEasy};

    tyCurlResult lResult;
    struct TCountConnections {
        CURL* Easy;
        long& Count;
        ~TCountConnections()
        {
            long lConnects = 0;
            if (curl_easy_getinfo(Easy, CURLINFO_NUM_CONNECTS, &lConnects) == CURLE_OK)
                Count += lConnects;
        }
    } lCount{FEasy, FConnectionsOpened};
    const bool lHasHook = HookOnThisThread();
    using TClock = std::chrono::steady_clock;
    auto lNextHook = TClock::now() + std::chrono::milliseconds(cPollWithHookMs);
    for (int lRunning = 1;;) {
        const CURLMcode lCode = curl_multi_perform(FMulti, &lRunning);
        if (lCode != CURLM_OK) {
            lResult.Code = CURLE_FAILED_INIT;
            lResult.Summary = curl_multi_strerror(lCode);
            return lResult;
        }
        // A callback that failed without a way to say so (a protocol log
        // callback) ends the transfer here.
        if (!lRunning || FCallbackError)
            break;
        // Between two calls of libcurl as well: in a wait for a resolver or
        // a connection, libcurl may leave the progress callback out.
        if (const TRunStop lStop = RunStopState(); lStop != TRunStop::rsNone)
            return StoppedResult(lStop);
        curl_multi_poll(FMulti, nullptr, 0, lHasHook ? cPollWithHookMs : cPollMs, nullptr);
        // The hook once per slice, not at each step of a transfer that moves:
        // a paint between each two steps of a handshake would hold up a short
        // request by the whole paint.
        if (lHasHook && TClock::now() >= lNextHook) {
            CallCurlIdleHook();
            lNextHook = TClock::now() + std::chrono::milliseconds(cPollWithHookMs);
        }
    }

    lResult.Code = FCallbackError ? CURLE_ABORTED_BY_CALLBACK : CURLE_OK;
    int lQueued = 0;
    while (CURLMsg* lMessage = curl_multi_info_read(FMulti, &lQueued))
        if (lMessage->msg == CURLMSG_DONE && lMessage->easy_handle == FEasy && !FCallbackError)
            lResult.Code = lMessage->data.result;
    if (lResult.Ok())
        return lResult;

    // The progress callback refused to go on.
    if (lResult.Code == CURLE_ABORTED_BY_CALLBACK && !FCallbackError) {
        const TRunStop lStop = RunStopState();
        return StoppedResult(lStop != TRunStop::rsNone ? lStop : TRunStop::rsStopped);
    }
    if (FTooLarge || lResult.Code == CURLE_FILESIZE_EXCEEDED) {
        lResult.Code = CURLE_FILESIZE_EXCEEDED;
        lResult.Summary = curl_easy_strerror(lResult.Code);
        // How much came; libcurl refuses an announced length over the cap
        // before any of the body, and keeps that length to itself.
        lResult.Detail = "answer larger than " + std::to_string(FMaxAnswerBytes) + " bytes (" +
                         (FTooLarge ? std::to_string(FAnswerBytes) + " received"
                                    : std::string("by its announced length")) +
                         ")";
    } else if (FCallbackError) {
        lResult.Summary = "Transfer stopped";
        lResult.Detail = ExceptionText(FCallbackError);
    } else {
        lResult.Summary = curl_easy_strerror(lResult.Code);
        lResult.Detail = FErrorBuffer;
    }
    lResult.Kind = lResult.Code == CURLE_OPERATION_TIMEDOUT ? TFailureKind::fkTimeout
                                                            : TFailureKind::fkTransport;
    return lResult;
}
