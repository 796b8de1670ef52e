// The one libcurl set-up of the program, shared by the REST client, the
// mailer and the update download: global initialisation, certificate checks,
// the CA bundle, proxies, the bounds of a transfer, the cap on an answer's
// size, a wait that calls the idle hook so the windows keep painting, and the
// abort of a transfer at the run's deadline or on a stop request.
#pragma once

#include <curl/curl.h>

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "records/failures.h"

// Bounds of one transfer; 0 switches a bound off.
struct tyCurlLimits {
    long ConnectSeconds = 30;  // TCP connection and TLS handshake
    long TotalSeconds = 300;   // the whole transfer, whatever the peer does
    long LowSpeedBytes = 1024; // a transfer slower than this many bytes a second...
    long LowSpeedSeconds = 60; // ...for this long is given up
    long long MaxAnswerBytes = 256LL * 1024 * 1024; // the largest answer taken in
};

// The bounds a new transfer starts from: the built-in values above, each
// replaced by its environment variable when that holds a number
// (PEL_HTTP_CONNECT_TIMEOUT, PEL_HTTP_TIMEOUT, PEL_HTTP_LOW_SPEED_LIMIT,
// PEL_HTTP_LOW_SPEED_TIME, PEL_HTTP_MAX_ANSWER_SIZE), or what
// SetCurlDefaultLimits set last.
tyCurlLimits CurlDefaultLimits();
void SetCurlDefaultLimits(const tyCurlLimits& pLimits);
// The built-in bounds with the environment's values as they stand now (the
// defaults above read them once, at their first use).
tyCurlLimits CurlLimitsFromEnvironment();

// Called every few milliseconds while a transfer waits (the GUI processes
// its events there), on the thread that set it only; other threads wait
// without it. Empty: transfers block without waking up.
void SetCurlIdleHook(std::function<void()> pHook);
void CallCurlIdleHook();

// How a transfer ended.
struct tyCurlResult {
    CURLcode Code = CURLE_OK;
    std::string Summary; // libcurl's text for the code, or what stopped the transfer
    std::string Detail;  // libcurl's error buffer ("" when it said nothing more)
    TFailureKind Kind = TFailureKind::fkTransport; // meaningful when !Ok()

    bool Ok() const { return Code == CURLE_OK; }
    // "Summary: Detail", or the summary alone.
    std::string Text() const;
};

// Receives a piece of the answer; false refuses it (the transfer stops).
using TCurlSink = std::function<bool(std::string_view)>;

// One easy handle (kept across transfers, so a connection stays open) and
// the multi handle that drives it.
class TCurlSession {
public:
    TCurlSession(); // throws std::runtime_error when libcurl cannot start
    ~TCurlSession();
    TCurlSession(const TCurlSession&) = delete;
    TCurlSession& operator=(const TCurlSession&) = delete;

    CURL* Easy() const { return FEasy; }

    // Sets what every transfer shares: no signals, the error buffer,
    // certificates verified (peer and host name) against the bundle named by
    // SSL_CERT_FILE, else CURL_CA_BUNDLE, else the system store, and the
    // bounds of pLimits. Proxies are those of the environment (http_proxy,
    // https_proxy, all_proxy, no_proxy, read by libcurl). Called before each
    // transfer; the protocol's own options come after it.
    void Prepare(const tyCurlLimits& pLimits);

    // Where the answer's bytes and header lines go. A sink may throw: the
    // exception never crosses libcurl, the transfer stops and Perform reports
    // it. Bytes past the cap of Prepare's limits stop the transfer too.
    void SetAnswerSink(TCurlSink pSink) { FAnswerSink = std::move(pSink); }
    void SetHeaderSink(TCurlSink pSink) { FHeaderSink = std::move(pSink); }

    // Runs pWork inside another libcurl callback of the caller's: an exception
    // is kept and stops the transfer instead of crossing libcurl. False when
    // pWork threw.
    template <typename TWork> bool Guard(TWork&& pWork) noexcept
    {
        try {
            pWork();
            return true;
        } catch (...) {
            KeepCallbackError(std::current_exception());
            return false;
        }
    }

    // Runs the prepared transfer to its end, waiting in short slices and
    // calling the idle hook between them when this thread has one. Once the
    // run's deadline has passed or a stop was asked for (common/runstop.h)
    // the transfer is aborted, or not started at all: the result then says
    // so (RunStopReason), with kind fkTimeout for the deadline.
    tyCurlResult Perform();

    // Connections the transfers of this handle had to open so far (a kept
    // connection that the peer closed meanwhile is opened again).
    long ConnectionsOpened() const { return FConnectionsOpened; }

private:
    static size_t OnAnswer(char* pData, size_t pSize, size_t pCount, void* pUser);
    static size_t OnHeader(char* pData, size_t pSize, size_t pCount, void* pUser);
    static int OnProgress(void* pUser, curl_off_t pDownTotal, curl_off_t pDownNow,
                          curl_off_t pUpTotal, curl_off_t pUpNow);
    size_t Deliver(const TCurlSink& pSink, std::string_view pBytes, bool pCounted);
    void KeepCallbackError(std::exception_ptr pError) noexcept;

    CURL* FEasy = nullptr;
    CURLM* FMulti = nullptr;
    char FErrorBuffer[CURL_ERROR_SIZE] = {};
    std::string FSystemCaBundle; // the store libcurl was built with
    std::string FCaBundle;       // kept alive while the handle points at it
    TCurlSink FAnswerSink;
    TCurlSink FHeaderSink;
    long long FMaxAnswerBytes = 0;
    long long FAnswerBytes = 0;
    bool FTooLarge = false;
    long FConnectionsOpened = 0;
    std::exception_ptr FCallbackError;
};
