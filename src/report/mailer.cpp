#include "mailer.h"

#include <QDateTime>
#include <QSysInfo>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <mutex>

#include "buildconfig.h"
#include "common/textutil.h"
#include "common/trace.h"
#include "report/mailmessage.h"

namespace {

std::mutex gTimeoutsMutex;
tyMailTimeouts gTimeouts;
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
    bool AuthOffered = false; // the last EHLO reply listed AUTH
    bool AuthSent = false;    // libcurl started a login
    bool NeedAuth = false;    // a user name is set
    std::string LastReply;    // last line the server sent
};

int WatchSession(CURL*, curl_infotype pType, char* pData, size_t pSize, void* pUser)
{
    auto* lWatch = static_cast<tySessionWatch*>(pUser);
    const std::string lText(pData, pSize);
    if (pType == CURLINFO_HEADER_OUT) {
        // Only the command verb is looked at: the AUTH line carries the credentials.
        const std::string lVerb = Upper(lText.substr(0, 5));
        if (lVerb == "EHLO " || lVerb == "HELO ")
            lWatch->AuthOffered = false;
        else if (lVerb == "AUTH ")
            lWatch->AuthSent = true;
    } else if (pType == CURLINFO_HEADER_IN) {
        size_t lStart = 0;
        while (lStart < lText.size()) {
            size_t lEnd = lText.find('\n', lStart);
            if (lEnd == std::string::npos)
                lEnd = lText.size();
            std::string lLine = lText.substr(lStart, lEnd - lStart);
            if (!lLine.empty() && lLine.back() == '\r')
                lLine.pop_back();
            if (!lLine.empty())
                lWatch->LastReply = lLine.substr(0, 200);
            if (lLine.size() > 4 && lLine.compare(0, 3, "250") == 0 &&
                (lLine[3] == '-' || lLine[3] == ' ')) {
                const std::string lKeyword = Upper(lLine.substr(4, 5));
                if (lKeyword == "AUTH " || lKeyword == "AUTH=")
                    lWatch->AuthOffered = true;
            }
            lStart = lEnd + 1;
        }
    }
    return 0;
}

// Called after the greeting, STARTTLS and the login, before MAIL FROM: with
// an account set, a session that did not log in must not send anything.
int CheckBeforeSending(void* pUser, char*, char*, int, int)
{
    const auto* lWatch = static_cast<const tySessionWatch*>(pUser);
    if (lWatch->NeedAuth && !lWatch->AuthSent)
        return CURL_PREREQFUNC_ABORT;
    return CURL_PREREQFUNC_OK;
}

struct tyUpload {
    const std::string* Text = nullptr;
    size_t Offset = 0;
    const tySessionWatch* Watch = nullptr;
};

size_t ReadUpload(char* pBuffer, size_t pSize, size_t pCount, void* pUser)
{
    auto* lUpload = static_cast<tyUpload*>(pUser);
    // Second guard, should the pre-request hook not have run.
    if (lUpload->Watch->NeedAuth && !lUpload->Watch->AuthSent)
        return CURL_READFUNC_ABORT;
    const size_t lLeft = lUpload->Text->size() - lUpload->Offset;
    const size_t lCount = std::min(lLeft, pSize * pCount);
    std::memcpy(pBuffer, lUpload->Text->data() + lUpload->Offset, lCount);
    lUpload->Offset += lCount;
    return lCount;
}

// The CA bundle that replaces the system store, as for the REST client.
std::string CaBundleFromEnvironment()
{
    for (const char* lName : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
        const char* lValue = std::getenv(lName);
        if (lValue && *lValue)
            return lValue;
    }
    return {};
}

std::string WithoutSecret(std::string pText, const std::string& pSecret)
{
    if (pSecret.empty())
        return pText;
    for (size_t lPos = pText.find(pSecret); lPos != std::string::npos;
         lPos = pText.find(pSecret, lPos))
        pText.replace(lPos, pSecret.size(), "***");
    return pText;
}

void InitCurlOnce()
{
    static std::once_flag sOnce;
    std::call_once(sOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct tyCurlCleanup {
    CURL* Handle = nullptr;
    curl_slist* Receivers = nullptr;
    ~tyCurlCleanup()
    {
        curl_slist_free_all(Receivers);
        if (Handle)
            curl_easy_cleanup(Handle);
    }
};

tyMailResult Failure(const std::string& pError)
{
    tyMailResult lResult;
    lResult.Error = pError;
    return lResult;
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
    return gTimeouts;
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
    const std::string lHost = Trimmed(pSmtp.Server);
    SendDebug("Server = \"" + lHost + "\"");
    SendInteger("Port", pSmtp.Port);
    SendBoolean("UseSSL", pSmtp.UseSSL);

    tyMailAddresses lTo;
    tyMailAddresses lCc;
    std::string lError;
    if (!ParseMailAddresses(pMessage.To, lTo, lError) ||
        !ParseMailAddresses(pMessage.Cc, lCc, lError))
        return Failure(lError);
    if (lTo.empty() && lCc.empty())
        return Failure("No receiver: the mail was not sent.");
    if (!IsValidHost(lHost))
        return Failure("Invalid SMTP server name: \"" + lHost + "\"");
    if (pSmtp.Port <= 0 || pSmtp.Port > 65535)
        return Failure("Invalid SMTP port: " + std::to_string(pSmtp.Port));

    const std::string lFrom = MailSenderAddress(pSmtp);
    const std::string lMessage = BuildMailMessage(
        pMessage, lFrom, lTo, lCc, Rfc5322Date(QDateTime::currentDateTime()), NewMessageId(lFrom));

    InitCurlOnce();
    tyCurlCleanup lCurl;
    lCurl.Handle = curl_easy_init();
    if (!lCurl.Handle)
        return Failure("SMTP: unable to start a session.");
    CURL* const lHandle = lCurl.Handle;

    // Port 465 speaks TLS from the first byte; any other port upgrades with STARTTLS.
    const bool lImplicitTls = pSmtp.UseSSL && pSmtp.Port == gImplicitTlsPort;
    const std::string lHostPart = lHost.find(':') != std::string::npos ? "[" + lHost + "]" : lHost;
    const std::string lUrl = std::string(lImplicitTls ? "smtps://" : "smtp://") + lHostPart + ":" +
                             std::to_string(pSmtp.Port) + "/" + EhloDomain();
    curl_easy_setopt(lHandle, CURLOPT_URL, lUrl.c_str());
    curl_easy_setopt(lHandle, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(lHandle, CURLOPT_NOSIGNAL, 1L);
    if (pSmtp.UseSSL && !lImplicitTls)
        curl_easy_setopt(lHandle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(lHandle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(lHandle, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string lCaBundle = CaBundleFromEnvironment();
    if (!lCaBundle.empty())
        curl_easy_setopt(lHandle, CURLOPT_CAINFO, lCaBundle.c_str());

    const tyMailTimeouts lTimeouts = MailTimeouts();
    curl_easy_setopt(lHandle, CURLOPT_CONNECTTIMEOUT, lTimeouts.ConnectSeconds);
    curl_easy_setopt(lHandle, CURLOPT_SERVER_RESPONSE_TIMEOUT, lTimeouts.ResponseSeconds);
    curl_easy_setopt(lHandle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(lHandle, CURLOPT_LOW_SPEED_TIME, lTimeouts.ResponseSeconds);

    tySessionWatch lWatch;
    lWatch.NeedAuth = !pSmtp.UserName.empty();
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
    for (const tyMailAddresses* lList : {&lTo, &lCc})
        for (const tyMailAddress& lAddress : *lList)
            lCurl.Receivers =
                curl_slist_append(lCurl.Receivers, ("<" + lAddress.Address + ">").c_str());
    curl_easy_setopt(lHandle, CURLOPT_MAIL_RCPT, lCurl.Receivers);

    tyUpload lUpload{&lMessage, 0, &lWatch};
    curl_easy_setopt(lHandle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(lHandle, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(lHandle, CURLOPT_READDATA, &lUpload);
    curl_easy_setopt(lHandle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(lMessage.size()));

    char lErrorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(lHandle, CURLOPT_ERRORBUFFER, lErrorBuffer);

    const CURLcode lCode = curl_easy_perform(lHandle);
    if (lCode == CURLE_OK) {
        SendDebug("Mail sent");
        tyMailResult lResult;
        lResult.Sent = true;
        return lResult;
    }

    std::string lText;
    if (lWatch.NeedAuth && !lWatch.AuthSent &&
        (lCode == CURLE_ABORTED_BY_CALLBACK || !lWatch.AuthOffered))
        lText = "The SMTP server " + lHost +
                " offers no login (AUTH): the mail was not sent "
                "without authentication.";
    else {
        lText = "SMTP error with " + lHost + ":" + std::to_string(pSmtp.Port) + ": " +
                (lErrorBuffer[0] ? lErrorBuffer : curl_easy_strerror(lCode));
        if (!lWatch.LastReply.empty())
            lText += " (server: " + lWatch.LastReply + ")";
    }
    return Failure(WithoutSecret(lText, pSmtp.Password));
}
