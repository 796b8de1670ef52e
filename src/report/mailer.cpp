#include "mailer.h"

#include <QDateTime>
#include <QSysInfo>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <curl/curl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "buildconfig.h"
#include "common/base64.h"
#include "common/textutil.h"
#include "common/trace.h"
#include "net/curlsession.h"
#include "report/mailmessage.h"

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

// One receiver of the envelope and what became of it.
struct tyEnvelopeReceiver {
    tyMailAddress Address; // Address in its envelope form
    bool InCc = false;
    bool Utf8 = false;     // its local part needs SMTPUTF8
    bool Offered = false;  // a RCPT TO was sent for it
    bool Accepted = false; // the server took it
    std::string LeftOutReason;
};

// What the session has shown so far, gathered from libcurl's protocol log.
struct tySessionWatch {
    TCurlSession* Session = nullptr;
    bool AuthSent = false;            // libcurl started a login
    bool NeedAuth = false;            // a user name is set
    bool SentUnauthenticated = false; // stopped: it would have sent without login
    bool NoReceiverLeft = false;      // stopped: no receiver can go to this server
    bool GotReply = false;            // the server said anything at all
    bool SmtpUtf8 = false;            // the last EHLO answer offered SMTPUTF8
    bool InQuit = false;              // the client said QUIT: what follows is no cause
    int LastCode = 0;                 // reply code of the last line the server sent
    std::string LastReply;            // last line the server sent
    std::string Reply;                // the lines of the reply being read, joined
    std::vector<tyEnvelopeReceiver> Receivers;
    std::vector<size_t> RcptOrder; // index in Receivers of each entry of the RCPT list
    size_t RcptSent = 0;           // RCPT TO commands sent
    bool InRcpt = false;           // the reply being read answers a RCPT TO
};

bool HasReplyCode(const std::string& pLine)
{
    return pLine.size() >= 3 && std::isdigit(static_cast<unsigned char>(pLine[0])) &&
           std::isdigit(static_cast<unsigned char>(pLine[1])) &&
           std::isdigit(static_cast<unsigned char>(pLine[2]));
}

void WatchCommand(tySessionWatch& pWatch, const std::string& pText)
{
    // Only the command verb is looked at: the AUTH line carries the credentials.
    const std::string lVerb = Upper(pText.substr(0, 8));
    if (lVerb.starts_with("AUTH "))
        pWatch.AuthSent = true;
    if (lVerb.starts_with("EHLO "))
        pWatch.SmtpUtf8 = false; // offered again after STARTTLS, or not
    pWatch.InQuit = lVerb.starts_with("QUIT");
    pWatch.InRcpt = lVerb.starts_with("RCPT TO:");
    if (pWatch.InRcpt) {
        if (pWatch.RcptSent < pWatch.RcptOrder.size())
            pWatch.Receivers[pWatch.RcptOrder[pWatch.RcptSent]].Offered = true;
        ++pWatch.RcptSent;
    }
    pWatch.Reply.clear();
}

// A whole reply to a RCPT TO: its receiver is taken or refused.
void WatchRcptReply(tySessionWatch& pWatch, int pCode)
{
    if (pWatch.RcptSent == 0 || pWatch.RcptSent > pWatch.RcptOrder.size())
        return;
    tyEnvelopeReceiver& lReceiver = pWatch.Receivers[pWatch.RcptOrder[pWatch.RcptSent - 1]];
    if (pCode >= 200 && pCode < 300)
        lReceiver.Accepted = true;
    else
        lReceiver.LeftOutReason = pWatch.Reply;
}

void WatchReplyLine(tySessionWatch& pWatch, const std::string& pLine)
{
    if (pLine.empty())
        return;
    pWatch.GotReply = true;
    // Masked before it is cut short: a cut could leave a piece of the
    // password that no longer reads as the whole value.
    const std::string lShown = RedactSecrets(pLine).substr(0, 200);
    const bool lCoded = HasReplyCode(pLine);
    const bool lLast = !lCoded || pLine.size() == 3 || pLine[3] != '-';
    if (lCoded && pLine.size() > 4 && Upper(pLine.substr(4)).starts_with("SMTPUTF8"))
        pWatch.SmtpUtf8 = true;
    if (pWatch.Reply.size() < 400)
        pWatch.Reply += (pWatch.Reply.empty() ? "" : " ") + lShown;
    // The answer to QUIT ("221 bye") says nothing about what went wrong.
    if (!pWatch.InQuit) {
        pWatch.LastReply = lShown;
        pWatch.LastCode = lCoded ? std::stoi(pLine.substr(0, 3)) : 0;
    }
    if (lLast) {
        if (pWatch.InRcpt)
            WatchRcptReply(pWatch, lCoded ? std::stoi(pLine.substr(0, 3)) : 0);
        pWatch.InRcpt = false;
        pWatch.Reply.clear();
    }
}

void WatchLines(tySessionWatch& pWatch, curl_infotype pType, const std::string& pText)
{
    if (pType == CURLINFO_HEADER_OUT) {
        WatchCommand(pWatch, pText);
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
        WatchReplyLine(pWatch, lLine);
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

// The RCPT list libcurl reads after the pre-request hook; the hook may shorten it.
struct tyRcptList {
    curl_slist* Head = nullptr;
    curl_slist* Detached = nullptr; // entries taken off the end, freed with the rest
    ~tyRcptList()
    {
        curl_slist_free_all(Head);
        curl_slist_free_all(Detached);
    }
};

struct tyPrerequest {
    tySessionWatch* Watch = nullptr;
    tyRcptList* Rcpt = nullptr;
};

// Without SMTPUTF8 a non-ASCII local part cannot be written in RCPT TO: such
// receivers are taken off the list before libcurl walks it (it does so after
// this hook, from the list's first node, which stays where it is).
bool DropUtf8Receivers(tySessionWatch& pWatch, tyRcptList& pRcpt)
{
    std::vector<size_t> lKept;
    std::vector<char*> lTexts;
    std::vector<char*> lDropped;
    size_t lIndex = 0;
    for (curl_slist* lNode = pRcpt.Head; lNode; lNode = lNode->next, ++lIndex) {
        tyEnvelopeReceiver& lReceiver = pWatch.Receivers[pWatch.RcptOrder[lIndex]];
        if (lReceiver.Utf8) {
            lReceiver.LeftOutReason =
                "non-ASCII local part, and the server offers no SMTPUTF8: not sent to it";
            lDropped.push_back(lNode->data);
        } else {
            lKept.push_back(pWatch.RcptOrder[lIndex]);
            lTexts.push_back(lNode->data);
        }
    }
    if (lKept.empty())
        return false;
    if (lDropped.empty())
        return true;
    // The kept texts move to the first nodes, the others to the cut-off tail.
    lTexts.insert(lTexts.end(), lDropped.begin(), lDropped.end());
    curl_slist* lNode = pRcpt.Head;
    curl_slist* lLastKept = nullptr;
    for (size_t i = 0; i < lTexts.size(); ++i, lNode = lNode->next) {
        lNode->data = lTexts[i];
        if (i + 1 == lKept.size())
            lLastKept = lNode;
    }
    pRcpt.Detached = lLastKept->next;
    lLastKept->next = nullptr;
    pWatch.RcptOrder = lKept;
    return true;
}

// Called after the greeting, STARTTLS and the login, before MAIL FROM: with
// an account set, a session that did not log in must not send anything.
int CheckBeforeSending(void* pUser, char*, char*, int, int)
{
    auto* lPrerequest = static_cast<tyPrerequest*>(pUser);
    tySessionWatch& lWatch = *lPrerequest->Watch;
    if (lWatch.NeedAuth && !lWatch.AuthSent) {
        lWatch.SentUnauthenticated = true;
        return CURL_PREREQFUNC_ABORT;
    }
    if (!lWatch.SmtpUtf8 && !DropUtf8Receivers(lWatch, *lPrerequest->Rcpt)) {
        lWatch.NoReceiverLeft = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

struct tyUpload {
    std::optional<TMailText> Text;
    tySessionWatch* Watch = nullptr;
    // The message for the receivers the server took (known once DATA starts).
    std::function<TMailText()> Build;
};

size_t ReadUpload(char* pBuffer, size_t pSize, size_t pCount, void* pUser)
{
    auto* lUpload = static_cast<tyUpload*>(pUser);
    // Second guard, should the pre-request hook not have run.
    if (lUpload->Watch->NeedAuth && !lUpload->Watch->AuthSent) {
        lUpload->Watch->SentUnauthenticated = true;
        return CURL_READFUNC_ABORT;
    }
    size_t lCount = 0;
    if (!lUpload->Watch->Session->Guard([&] {
            if (!lUpload->Text)
                lUpload->Text.emplace(lUpload->Build());
            lCount = lUpload->Text->Read(pBuffer, pSize * pCount);
        }))
        return CURL_READFUNC_ABORT;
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
    AddTraceSecret(Base64Encoded(pSmtp.Password));
    AddTraceSecret(Base64Encoded(std::string(1, '\0') + pSmtp.UserName + '\0' + pSmtp.Password));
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

// "a@x (550 5.1.1 no such user), b@y (...)".
std::string LeftOutText(const std::vector<tyEnvelopeReceiver>& pReceivers)
{
    std::string lText;
    for (const tyEnvelopeReceiver& lReceiver : pReceivers) {
        if (lReceiver.LeftOutReason.empty())
            continue;
        if (!lText.empty())
            lText += ", ";
        lText += lReceiver.Address.Address + " (" + lReceiver.LeftOutReason + ")";
    }
    return lText;
}

// A TLS handshake on pSmtp's port, as for implicit TLS, and nothing more:
// true when the server answered it (its certificate checked or not).
bool SpeaksTlsFirst(const tySMTPserver& pSmtp)
{
    std::optional<TCurlSession> lSession;
    try {
        lSession.emplace();
    } catch (const std::runtime_error& lStartError) {
        // Without a probe the cause stays the one libcurl gave.
        SendDebugWarning(std::string("SMTP: no TLS probe: ") + lStartError.what());
        return false;
    }
    tyCurlLimits lLimits = CurlDefaultLimits();
    lLimits.ConnectSeconds = std::min<long>(MailTimeouts().ConnectSeconds, 10);
    lLimits.TotalSeconds = lLimits.ConnectSeconds + 5;
    lSession->Prepare(lLimits);
    CURL* const lHandle = lSession->Easy();
    const std::string lHostPart =
        pSmtp.Server.find(':') != std::string::npos ? "[" + pSmtp.Server + "]" : pSmtp.Server;
    const std::string lUrl = "smtps://" + lHostPart + ":" + std::to_string(pSmtp.Port) + "/";
    curl_easy_setopt(lHandle, CURLOPT_URL, lUrl.c_str());
    curl_easy_setopt(lHandle, CURLOPT_PROTOCOLS_STR, "smtps");
    curl_easy_setopt(lHandle, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(lHandle, CURLOPT_FORBID_REUSE, 1L);
    const tyCurlResult lResult = lSession->Perform();
    return lResult.Ok() || lResult.Code == CURLE_PEER_FAILED_VERIFICATION;
}

tyLeftOutReceivers RedactedLeftOut(tyLeftOutReceivers pLeftOut)
{
    for (tyLeftOutReceiver& lReceiver : pLeftOut) {
        lReceiver.Address = RedactSecrets(lReceiver.Address);
        lReceiver.Reason = RedactSecrets(lReceiver.Reason);
    }
    return pLeftOut;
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
    const std::string lLeftOut = LeftOutText(pWatch.Receivers);
    if (pWatch.NoReceiverLeft)
        return Failure(TFailureKind::fkServerReply,
                       "No receiver can be sent to through " + lWhere + ": " + lLeftOut);
    // Every receiver refused: libcurl gives up before DATA with the last code.
    const bool lAnyOffered = std::any_of(pWatch.Receivers.begin(), pWatch.Receivers.end(),
                                         [](const auto& pReceiver) { return pReceiver.Offered; });
    const bool lAnyAccepted = std::any_of(pWatch.Receivers.begin(), pWatch.Receivers.end(),
                                          [](const auto& pReceiver) { return pReceiver.Accepted; });
    if (lAnyOffered && !lAnyAccepted)
        return Failure(TFailureKind::fkServerReply,
                       "The SMTP server " + lWhere + " refused every receiver: " + lLeftOut);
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
    // Not a word on a port where a greeting was due: the server may be
    // waiting for a TLS handshake.
    if (!pWatch.GotReply && pSmtp.Port != gImplicitTlsPort &&
        (pCurl.Code == CURLE_OPERATION_TIMEDOUT || pCurl.Code == CURLE_RECV_ERROR ||
         pCurl.Code == CURLE_GOT_NOTHING) &&
        SpeaksTlsFirst(pSmtp))
        return Failure(TFailureKind::fkTransport,
                       "TLS failure with the SMTP server " + lWhere +
                           ": the server expects TLS from the first byte (port " +
                           std::to_string(pSmtp.Port) +
                           "), not a greeting in plain text: " + lCurl);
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

    // What libcurl's callbacks and options point at outlives the session.
    tySessionWatch lWatch;
    lWatch.NeedAuth = !pSmtp.UserName.empty();
    tyLeftOutReceivers lNotOffered;
    for (const tyMailAddresses* lList : {&lTo, &lCc})
        for (const tyMailAddress& lAddress : *lList) {
            std::string lReason;
            const std::string lEnvelope = EnvelopeAddress(lAddress.Address, lReason);
            if (lEnvelope.empty()) {
                // A peer's address of kilobytes is shown by its start.
                const bool lLong = lAddress.Address.size() > 80;
                lNotOffered.push_back(
                    {lAddress.Address.substr(0, 80) + (lLong ? "..." : ""), lReason});
                continue;
            }
            tyEnvelopeReceiver lReceiver;
            lReceiver.Address = {lAddress.Name, lEnvelope};
            lReceiver.InCc = lList == &lCc;
            lReceiver.Utf8 = NeedsSmtpUtf8(lEnvelope);
            lWatch.Receivers.push_back(lReceiver);
        }
    auto lNotOfferedText = [&lNotOffered] {
        std::string lText;
        for (const tyLeftOutReceiver& lReceiver : lNotOffered)
            lText +=
                (lText.empty() ? "" : ", ") + lReceiver.Address + " (" + lReceiver.Reason + ")";
        return lText;
    };
    if (lWatch.Receivers.empty()) {
        tyMailResult lFailed =
            Failure(cNotSent, "No receiver can be sent to: " + lNotOfferedText());
        lFailed.LeftOut = RedactedLeftOut(lNotOffered);
        return lFailed;
    }

    const std::string lFrom = MailSenderAddress(pSmtp);
    const std::string lDate = Rfc5322Date(QDateTime::currentDateTime());
    const std::string lMessageId = NewMessageId(lFrom);
    // The headers name the receivers the server took; all of them until then.
    auto lBuild = [&](bool pAcceptedOnly) {
        tyMailAddresses lHeaderTo;
        tyMailAddresses lHeaderCc;
        for (const tyEnvelopeReceiver& lReceiver : lWatch.Receivers)
            if (!pAcceptedOnly || lReceiver.Accepted)
                (lReceiver.InCc ? lHeaderCc : lHeaderTo).push_back(lReceiver.Address);
        return TMailText(pMessage, lFrom, lHeaderTo, lHeaderCc, lDate, lMessageId);
    };
    // The size announced in MAIL FROM: an upper bound, refusals only shorten it.
    const auto lAnnouncedSize = static_cast<curl_off_t>(lBuild(false).Size());
    tyUpload lUpload;
    lUpload.Watch = &lWatch;
    lUpload.Build = [&] { return lBuild(true); };
    tyRcptList lRcpt;
    for (size_t i = 0; i < lWatch.Receivers.size(); ++i) {
        lRcpt.Head = curl_slist_append(lRcpt.Head,
                                       ("<" + lWatch.Receivers[i].Address.Address + ">").c_str());
        lWatch.RcptOrder.push_back(i);
    }
    tyPrerequest lPrerequest{&lWatch, &lRcpt};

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
    curl_easy_setopt(lHandle, CURLOPT_PREREQDATA, &lPrerequest);

    const std::string lMailFrom = "<" + lFrom + ">";
    curl_easy_setopt(lHandle, CURLOPT_MAIL_FROM, lMailFrom.c_str());
    curl_easy_setopt(lHandle, CURLOPT_MAIL_RCPT, lRcpt.Head);
    // A refused receiver is left out, not the mail (one option, two spellings).
#if LIBCURL_VERSION_NUM >= 0x080200
    curl_easy_setopt(lHandle, CURLOPT_MAIL_RCPT_ALLOWFAILS, 1L);
#else
    curl_easy_setopt(lHandle, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
#endif

    curl_easy_setopt(lHandle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(lHandle, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(lHandle, CURLOPT_READDATA, &lUpload);
    curl_easy_setopt(lHandle, CURLOPT_INFILESIZE_LARGE, lAnnouncedSize);

    const tyCurlResult lResult = lSession->Perform();
    if (!lResult.Ok()) {
        tyMailResult lFailed = SessionFailure(pSmtp, lWatch, lResult);
        if (!lNotOffered.empty())
            lFailed.Error += "; not offered: " + RedactSecrets(lNotOfferedText());
        // Those the server refused, by its own words, as a sent mail tells them.
        tyLeftOutReceivers lRefused = lNotOffered;
        for (const tyEnvelopeReceiver& lReceiver : lWatch.Receivers)
            if (!lReceiver.Accepted && !lReceiver.LeftOutReason.empty())
                lRefused.push_back({lReceiver.Address.Address, lReceiver.LeftOutReason});
        lFailed.LeftOut = RedactedLeftOut(lRefused);
        return lFailed;
    }
    tyMailResult lSent;
    lSent.Sent = true;
    lSent.LeftOut = lNotOffered;
    for (const tyEnvelopeReceiver& lReceiver : lWatch.Receivers) {
        if (lReceiver.Accepted && lReceiver.InCc)
            ++lSent.SentCc;
        else if (lReceiver.Accepted)
            lSent.SentTo += (lSent.SentTo.empty() ? "" : ", ") + lReceiver.Address.Address;
        else
            lSent.LeftOut.push_back({lReceiver.Address.Address, lReceiver.LeftOutReason.empty()
                                                                    ? "not taken by the server"
                                                                    : lReceiver.LeftOutReason});
    }
    for (tyLeftOutReceiver& lReceiver : lSent.LeftOut) {
        lReceiver.Address = RedactSecrets(lReceiver.Address);
        lReceiver.Reason = RedactSecrets(lReceiver.Reason);
        SendDebugWarning("Receiver left out: " + lReceiver.Address + " (" + lReceiver.Reason + ")");
    }
    SendDebug("Mail sent");
    return lSent;
}
