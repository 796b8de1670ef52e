#include "mailer.h"

#include <QByteArray>
#include <QDateTime>
#include <QSysInfo>
#include <atomic>
#include <cctype>
#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <optional>

#include "buildconfig.h"
#include "common/textutil.h"
#include "common/trace.h"
#include "report/mailmessage.h"
#include "rest/curlsession.h"

namespace {

std::mutex gTimeoutsMutex;
std::optional<tyMailTimeouts> gTimeouts; // none set: the shared transfer bounds
std::atomic<int> gImplicitTlsPort{465};

std::string Upper(std::string pText)
{
    for (char& lChar : pText)
        if (lChar >= 'a' && lChar <= 'z')
            lChar = static_cast<char>(lChar - 'a' + 'A');
    return pText;
}

// A host name or an IP address; anything else could change the URL we build.
bool IsValidHost(const std::string& pHost)
{
    if (pHost.empty())
        return false;
    for (const char lChar : pHost) {
        const bool lOk = (lChar >= 'a' && lChar <= 'z') || (lChar >= 'A' && lChar <= 'Z') ||
                         (lChar >= '0' && lChar <= '9') || lChar == '.' || lChar == '-' ||
                         lChar == ':' || lChar == '_';
        if (!lOk)
            return false;
    }
    return true;
}

std::string EhloDomain()
{
    const std::string lHost = QSysInfo::machineHostName().toStdString();
    if (IsValidHost(lHost) && lHost.find(':') == std::string::npos)
        return lHost;
    return "localhost";
}

// What the session has shown so far, gathered from libcurl's protocol log.
struct tySessionWatch {
    TCurlSession* Session = nullptr;
    bool AuthSent = false;            // libcurl started a login
    bool NeedAuth = false;            // a user name is set
    bool SentUnauthenticated = false; // stopped: it would have sent without login
    bool GotReply = false;            // the server said anything at all
    int LastCode = 0;                 // reply code of the last line the server sent
    std::string LastReply;            // last line the server sent
};

void WatchLines(tySessionWatch& pWatch, curl_infotype pType, const std::string& pText)
{
    if (pType == CURLINFO_HEADER_OUT) {
        // Only the command verb is looked at: the AUTH line carries the credentials.
        if (Upper(pText.substr(0, 5)) == "AUTH ")
            pWatch.AuthSent = true;
        return;
    }
    size_t lStart = 0;
    while (lStart < pText.size()) {
        size_t lEnd = pText.find('\n', lStart);
        if (lEnd == std::string::npos)
            lEnd = pText.size();
        std::string lLine = pText.substr(lStart, lEnd - lStart);
        if (!lLine.empty() && lLine.back() == '\r')
            lLine.pop_back();
        if (!lLine.empty()) {
            pWatch.GotReply = true;
            // Masked before it is cut short: a cut could leave a piece of
            // the password that no longer reads as the whole value.
            pWatch.LastReply = RedactSecrets(lLine).substr(0, 200);
            pWatch.LastCode = 0;
            if (lLine.size() >= 3 && std::isdigit(static_cast<unsigned char>(lLine[0])) &&
                std::isdigit(static_cast<unsigned char>(lLine[1])) &&
                std::isdigit(static_cast<unsigned char>(lLine[2])))
                pWatch.LastCode = std::stoi(lLine.substr(0, 3));
        }
        lStart = lEnd + 1;
    }
}

int WatchSession(CURL*, curl_infotype pType, char* pData, size_t pSize, void* pUser)
{
    auto* lWatch = static_cast<tySessionWatch*>(pUser);
    if (pType == CURLINFO_HEADER_OUT || pType == CURLINFO_HEADER_IN)
        lWatch->Session->Guard([&] { WatchLines(*lWatch, pType, std::string(pData, pSize)); });
    return 0;
}

// Called after the greeting, STARTTLS and the login, before MAIL FROM: with
// an account set, a session that did not log in must not send anything.
int CheckBeforeSending(void* pUser, char*, char*, int, int)
{
    auto* lWatch = static_cast<tySessionWatch*>(pUser);
    if (lWatch->NeedAuth && !lWatch->AuthSent) {
        lWatch->SentUnauthenticated = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

struct tyUpload {
    const std::string* Text = nullptr;
    size_t Offset = 0;
    tySessionWatch* Watch = nullptr;
};

size_t ReadUpload(char* pBuffer, size_t pSize, size_t pCount, void* pUser)
{
    auto* lUpload = static_cast<tyUpload*>(pUser);
    // Second guard, should the pre-request hook not have run.
    if (lUpload->Watch->NeedAuth && !lUpload->Watch->AuthSent) {
        lUpload->Watch->SentUnauthenticated = true;
        return CURL_READFUNC_ABORT;
    }
    const size_t lLeft = lUpload->Text->size() - lUpload->Offset;
    const size_t lCount = std::min(lLeft, pSize * pCount);
    std::memcpy(pBuffer, lUpload->Text->data() + lUpload->Offset, lCount);
    lUpload->Offset += lCount;
    return lCount;
}

// The forms in which the password travels, each of which a server could
// quote back: as typed, and base64-encoded in an AUTH LOGIN or AUTH PLAIN
// exchange.
void RegisterPassword(const tySMTPserver& pSmtp)
{
    if (pSmtp.Password.empty())
        return;
    AddTraceSecret(pSmtp.Password);
    const auto lBase64 = [](const std::string& pText) {
        return QByteArray::fromStdString(pText).toBase64().toStdString();
    };
    AddTraceSecret(lBase64(pSmtp.Password));
    AddTraceSecret(lBase64(std::string(1, '\0') + pSmtp.UserName + '\0' + pSmtp.Password));
}

bool IsTlsFailure(CURLcode pCode)
{
    switch (pCode) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
        return true;
    default:
        return false;
    }
}

tyMailResult Failure(TFailureKind pKind, const std::string& pError)
{
    tyMailResult lResult;
    lResult.Kind = pKind;
    // The password can only be in what a server quoted back; control
    // characters of its reply are shown, not passed on.
    lResult.Error = RedactSecrets(pError);
    return lResult;
}

// The error of a session that failed, by its cause: libcurl's words and the
// server's last reply.
tyMailResult SessionFailure(const tySMTPserver& pSmtp, const tySessionWatch& pWatch,
                            const tyCurlResult& pCurl)
{
    const std::string lWhere = pSmtp.Server + ":" + std::to_string(pSmtp.Port);
    const std::string lReply =
        pWatch.LastReply.empty() ? std::string() : " (server: " + pWatch.LastReply + ")";
    const std::string lCurl = pCurl.Text();
    if (pWatch.SentUnauthenticated)
        return Failure(TFailureKind::fkServerReply,
                       "The SMTP server " + pSmtp.Server +
                           " offers no login (AUTH): the mail was not sent "
                           "without authentication.");
    switch (pCurl.Code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return Failure(TFailureKind::fkTransport,
                       "The SMTP server " + pSmtp.Server + " is not known: " + lCurl);
    case CURLE_COULDNT_CONNECT:
        return Failure(TFailureKind::fkTransport,
                       "No connection to the SMTP server " + lWhere + ": " + lCurl);
    default:
        break;
    }
    // Plain SMTP against the TLS port: both sides wait for the other, or the
    // server gives up on the handshake.
    if (!pSmtp.UseSSL && pSmtp.Port == gImplicitTlsPort && !pWatch.GotReply)
        return Failure(
            TFailureKind::fkTransport,
            "TLS failure with the SMTP server " + lWhere +
                ": no greeting in plain text, the port expects TLS (SSL is off): " + lCurl);
    switch (pCurl.Code) {
    case CURLE_OPERATION_TIMEDOUT:
        return Failure(TFailureKind::fkTimeout,
                       "The SMTP server " + lWhere + " did not answer in time: " + lCurl + lReply);
    case CURLE_USE_SSL_FAILED:
        return Failure(
            TFailureKind::fkTransport,
            "TLS failure with the SMTP server " + lWhere +
                ": no STARTTLS (not offered, or refused), the mail was not sent in clear: " +
                lCurl + lReply);
    case CURLE_LOGIN_DENIED:
        return Failure(TFailureKind::fkServerReply, "The SMTP server " + lWhere +
                                                        " refused the login of \"" +
                                                        pSmtp.UserName + "\": " + lCurl + lReply);
    default:
        break;
    }
    if (IsTlsFailure(pCurl.Code))
        return Failure(TFailureKind::fkTransport,
                       "TLS failure with the SMTP server " + lWhere + ": " + lCurl + lReply);
    return Failure(pWatch.LastCode >= 400 ? TFailureKind::fkServerReply : pCurl.Kind,
                   "SMTP error with " + lWhere + ": " + lCurl + lReply);
}

} // namespace

void SetMailTimeouts(const tyMailTimeouts& pTimeouts)
{
    const std::lock_guard lLock(gTimeoutsMutex);
    gTimeouts = pTimeouts;
}

void SetImplicitTlsPort(int pPort)
{
    gImplicitTlsPort = pPort;
}

tyMailTimeouts MailTimeouts()
{
    const std::lock_guard lLock(gTimeoutsMutex);
    if (gTimeouts)
        return *gTimeouts;
    const tyCurlLimits lLimits = CurlDefaultLimits();
    return {lLimits.ConnectSeconds, lLimits.LowSpeedSeconds};
}

std::string MailSenderAddress(const tySMTPserver& pSmtp)
{
    tyMailAddresses lAddresses;
    std::string lError;
    for (const std::string* lCandidate : {&pSmtp.From, &pSmtp.UserName}) {
        if (ParseMailAddresses(*lCandidate, lAddresses, lError) && lAddresses.size() == 1)
            return lAddresses.front().Address;
    }
    return PEL_DEFAULT_MAIL_FROM;
}

tyMailResult SendMail(const tySMTPserver& pSmtp, const tyMailMessage& pMessage)
{
    TRACE_METHOD("TMailer.SendMail");
    RegisterPassword(pSmtp);
    // The server as it stands: the settings dialog trims it when it saves it,
    // the test mail uses the field as typed.
    const std::string& lHost = pSmtp.Server;
    SendDebug("Server = \"" + lHost + "\"");
    SendInteger("Port", pSmtp.Port);
    SendBoolean("UseSSL", pSmtp.UseSSL);

    // Nothing has left the program in these cases; they read as a peer that
    // cannot be reached.
    constexpr TFailureKind cNotSent = TFailureKind::fkTransport;
    tyMailAddresses lTo;
    tyMailAddresses lCc;
    std::string lError;
    if (!ParseMailAddresses(pMessage.To, lTo, lError) ||
        !ParseMailAddresses(pMessage.Cc, lCc, lError))
        return Failure(cNotSent, lError);
    if (lTo.empty() && lCc.empty())
        return Failure(cNotSent, "No receiver: the mail was not sent.");
    if (!IsValidHost(lHost))
        return Failure(cNotSent, "Invalid SMTP server name: \"" + lHost + "\"");
    if (pSmtp.Port <= 0 || pSmtp.Port > 65535)
        return Failure(cNotSent, "Invalid SMTP port: " + std::to_string(pSmtp.Port));

    const std::string lFrom = MailSenderAddress(pSmtp);
    const std::string lMessage = BuildMailMessage(
        pMessage, lFrom, lTo, lCc, Rfc5322Date(QDateTime::currentDateTime()), NewMessageId(lFrom));

    // What libcurl's callbacks and options point at outlives the session.
    tySessionWatch lWatch;
    lWatch.NeedAuth = !pSmtp.UserName.empty();
    tyUpload lUpload{&lMessage, 0, &lWatch};
    curl_slist* lReceivers = nullptr;
    for (const tyMailAddresses* lList : {&lTo, &lCc})
        for (const tyMailAddress& lAddress : *lList)
            lReceivers = curl_slist_append(lReceivers, ("<" + lAddress.Address + ">").c_str());
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> lReceiversOwner(
        lReceivers, &curl_slist_free_all);

    std::optional<TCurlSession> lSession;
    try {
        lSession.emplace();
    } catch (const std::runtime_error& lStartError) {
        return Failure(cNotSent, std::string("SMTP: ") + lStartError.what());
    }
    CURL* const lHandle = lSession->Easy();

    const tyMailTimeouts lTimeouts = MailTimeouts();
    tyCurlLimits lLimits = CurlDefaultLimits();
    lLimits.ConnectSeconds = lTimeouts.ConnectSeconds;
    lLimits.LowSpeedSeconds = lTimeouts.ResponseSeconds;
    lSession->Prepare(lLimits);
    curl_easy_setopt(lHandle, CURLOPT_SERVER_RESPONSE_TIMEOUT, lTimeouts.ResponseSeconds);

    // Port 465 speaks TLS from the first byte; any other port upgrades with STARTTLS.
    const bool lImplicitTls = pSmtp.UseSSL && pSmtp.Port == gImplicitTlsPort;
    const std::string lHostPart = lHost.find(':') != std::string::npos ? "[" + lHost + "]" : lHost;
    const std::string lUrl = std::string(lImplicitTls ? "smtps://" : "smtp://") + lHostPart + ":" +
                             std::to_string(pSmtp.Port) + "/" + EhloDomain();
    curl_easy_setopt(lHandle, CURLOPT_URL, lUrl.c_str());
    curl_easy_setopt(lHandle, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // One mail, one session: QUIT is said before Perform returns, while
    // everything the protocol log reports to is still there.
    curl_easy_setopt(lHandle, CURLOPT_FORBID_REUSE, 1L);
    if (pSmtp.UseSSL && !lImplicitTls)
        curl_easy_setopt(lHandle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));

    lWatch.Session = &*lSession;
    if (lWatch.NeedAuth) {
        curl_easy_setopt(lHandle, CURLOPT_USERNAME, pSmtp.UserName.c_str());
        curl_easy_setopt(lHandle, CURLOPT_PASSWORD, pSmtp.Password.c_str());
    }
    // The protocol log is read, never written anywhere: it holds the login.
    curl_easy_setopt(lHandle, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(lHandle, CURLOPT_DEBUGFUNCTION, WatchSession);
    curl_easy_setopt(lHandle, CURLOPT_DEBUGDATA, &lWatch);
    curl_easy_setopt(lHandle, CURLOPT_PREREQFUNCTION, CheckBeforeSending);
    curl_easy_setopt(lHandle, CURLOPT_PREREQDATA, &lWatch);

    const std::string lMailFrom = "<" + lFrom + ">";
    curl_easy_setopt(lHandle, CURLOPT_MAIL_FROM, lMailFrom.c_str());
    curl_easy_setopt(lHandle, CURLOPT_MAIL_RCPT, lReceivers);

    curl_easy_setopt(lHandle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(lHandle, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(lHandle, CURLOPT_READDATA, &lUpload);
    curl_easy_setopt(lHandle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(lMessage.size()));

    const tyCurlResult lResult = lSession->Perform();
    if (lResult.Ok()) {
        SendDebug("Mail sent");
        tyMailResult lSent;
        lSent.Sent = true;
        return lSent;
    }
    return SessionFailure(pSmtp, lWatch, lResult);
}
