/*
 * Works out the program's own version and the announced one as the same four 16-bit parts, so that
 * they compare part by part, and fetches the update files over HTTPS. ReadINF ties the pieces
 * together: it derives the address from the program's file name, downloads to a temporary file,
 * rewrites that as UTF-8 for the INI reader and compares the version found with the caller's.
 * Failed downloads and reads are traced and come back as false or empty results. The calls block
 * until their transfer has ended.
 */
#include "updatecheck/updatecheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QString>
#include <QUrl>
#include <curl/curl.h>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "buildconfig.h"
#include "common/textutil.h"
#include "common/trace.h"
#include "config/inifile.h"
#include "net/curlsession.h"
#include "report/textfilecodec.h"

namespace {

// Short enough that the about box, which waits for the check, still opens
// promptly when the network is dead or the server has stopped answering.
constexpr long cConnectTimeoutSeconds = 4;
constexpr long cLowSpeedSeconds = 4;
constexpr long cMaxRedirects = 3;
// The update-description file is a few hundred bytes: a server that drips
// it must not hold the about box either.
constexpr long cInfMaxSeconds = 10;

constexpr unsigned cPartLimit = 65535;

// Part of a version text: 0 when it is not a decimal number, nothing when it
// is a number that a 16-bit part cannot hold.
std::optional<std::uint16_t> VersionPart(std::string_view pText)
{
    // Blanks are dropped around the text but not after a sign: " +7 " gives 7, while "+ 7" is no
    // decimal number and gives 0.
    while (!pText.empty() && (pText.front() == ' ' || pText.front() == '\t'))
        pText.remove_prefix(1);
    while (!pText.empty() && (pText.back() == ' ' || pText.back() == '\t'))
        pText.remove_suffix(1);
    bool lNegative = false;
    if (!pText.empty() && (pText.front() == '+' || pText.front() == '-')) {
        lNegative = pText.front() == '-';
        pText.remove_prefix(1);
    }
    if (pText.empty())
        return 0;
    // With the limit check in the loop, lValue never passes 655359 (65535 * 10 + 9), so it cannot
    // overflow. Later characters are still looked at: "99999" gives nothing, but "99999x" is no
    // number and gives 0.
    unsigned long long lValue = 0;
    for (const char lChar : pText) {
        if (lChar < '0' || lChar > '9')
            return 0;
        // Saturate: anything past the limit is out of range however long it is.
        if (lValue <= cPartLimit)
            lValue = lValue * 10 + static_cast<unsigned>(lChar - '0');
    }
    // A minus sign is accepted only before zero: "-0" gives 0, "-1" is out of range.
    if (lValue > cPartLimit || (lNegative && lValue != 0))
        return std::nullopt;
    return static_cast<std::uint16_t>(lValue);
}

QString WithExtension(const std::string& pProgramFile, const char* pExtension)
{
    // pExtension brings its own full stop.
    return QString::fromStdString(WithoutExtension(pProgramFile)) + QLatin1String(pExtension);
}

} // namespace

tyVersion GetAppVersion()
{
    // The build's version has up to four numeric parts ("1.0.0").
    tyVersion lVersion;
    // Pointers to the fields let the loop fill them by index. Parts that the text lacks stay 0 and
    // a fifth one is ignored. A part out of range counts as 0 here, whereas ParseAnnouncedVersion
    // then gives up the whole version.
    std::uint16_t* lParts[] = {&lVersion.V1, &lVersion.V2, &lVersion.V3, &lVersion.V4};
    const QStringList lTexts = QString::fromLatin1(PEL_APP_VERSION).split(QLatin1Char('.'));
    for (qsizetype i = 0; i < lTexts.size() && i < 4; ++i)
        *lParts[i] = VersionPart(lTexts[i].toStdString()).value_or(0);
    return lVersion;
}

std::string FormatVersion(const tyVersion& pVersion)
{
    return std::to_string(pVersion.V1) + '.' + std::to_string(pVersion.V2) + '.' +
           std::to_string(pVersion.V3) + '.' + std::to_string(pVersion.V4);
}

std::string GetAppVersionStr()
{
    return FormatVersion(GetAppVersion());
}

std::string GetBuildVersion()
{
#if defined(__clang__)
    // Clang is tested first because it defines __GNUC__ as well and would otherwise be reported as
    // GCC.
    const std::string lCompiler = "Clang " __clang_version__;
#elif defined(__GNUC__)
    const std::string lCompiler = "GCC " __VERSION__;
#else
    const std::string lCompiler = "C++";
#endif
    return lCompiler + " - Qt " QT_VERSION_STR;
}

tyVersion ParseAnnouncedVersion(const std::string& pText)
{
    std::string_view lRest = pText;
    std::optional<std::uint16_t> lParts[4] = {0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const std::size_t lDot = lRest.find('.');
        if (lDot == std::string_view::npos)
            continue; // this part stays 0; the rest is left for the next ones
        lParts[i] = VersionPart(lRest.substr(0, lDot));
        lRest.remove_prefix(lDot + 1);
    }
    // Takes all that is left, further full stops included: for "1.2.3.4.5" the rest is "4.5",
    // which is no decimal number, so the result is 1.2.3.0.
    lParts[3] = VersionPart(lRest);
    for (const auto& lPart : lParts)
        if (!lPart)
            return {};
    return {*lParts[0], *lParts[1], *lParts[2], *lParts[3]};
}

std::string ExpandLineBreaks(const std::string& pText)
{
    std::string lResult;
    lResult.reserve(pText.size());
    for (std::size_t i = 0; i < pText.size(); ++i) {
        // The length is checked before the next character is read, so a backslash at the very end
        // is copied as it is. A doubled backslash has no meaning of its own: two of them and an
        // "n" give one backslash and a line break.
        if (pText[i] == '\\' && i + 1 < pText.size() &&
            (pText[i + 1] == 'n' || pText[i + 1] == 'N')) {
            lResult += '\n';
            ++i;
        } else {
            lResult += pText[i];
        }
    }
    return lResult;
}

std::string UpdateInfFileName(const std::string& pProgramFile)
{
    // Built once and reused by later calls. With it a debug build looks for the same description
    // file as the normal one: "tool_Debug.exe" gives "tool.INF".
    static const QRegularExpression cDebug(QStringLiteral("_debug"),
                                           QRegularExpression::CaseInsensitiveOption);
    return WithExtension(pProgramFile, ".INF").remove(cDebug).toStdString();
}

std::string NewExecutableFileName(const std::string& pProgramFile)
{
    return WithExtension(pProgramFile, ".CAB").toStdString();
}

std::string SetupFileName(const std::string& pRunBefore)
{
    // "C:\Temp\setup.exe" gives "setup.exe". A text that ends in a separator gives an empty name,
    // which TUpdateChecker::Download takes as nothing to fetch.
    const std::size_t lCut = pRunBefore.find_last_of("\\/:");
    std::string lName = lCut == std::string::npos ? pRunBefore : pRunBefore.substr(lCut + 1);
    // "." and ".." name folders, not a file to save in the Downloads folder.
    if (lName == "." || lName == "..")
        lName.clear();
    return lName;
}

std::string UpdateFileUrl(const std::string& pUpdateLocation, const std::string& pFileName)
{
    // The two are joined as they are, so pUpdateLocation must already end in "/", as
    // UpdateLocation sees to. A slash inside the name becomes "%2F" and adds no folder level.
    return pUpdateLocation +
           QUrl::toPercentEncoding(QString::fromStdString(pFileName)).toStdString();
}

std::string UpdateLocation()
{
    // A variable that is set but empty counts as not set.
    std::string lLocation = qEnvironmentVariable("PEL_UPDATE_URL").toStdString();
    if (lLocation.empty())
        lLocation = PEL_UPDATE_URL;
    if (!lLocation.empty() && lLocation.back() != '/')
        lLocation += '/';
    return lLocation;
}

std::string ProgramFileName()
{
    // Qt knows this path only once the application object exists.
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
}

bool DownloadFile(const std::string& pSourceFile, const std::string& pDestFile, long pMaxSeconds)
{
    // Held in an optional so that a failing constructor can be caught here while the session
    // outlives the try block.
    std::optional<TCurlSession> lSession;
    try {
        lSession.emplace();
    } catch (const std::runtime_error& lError) {
        SendDebugWarning(std::string("DownloadFile : ") + lError.what());
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in the place of pDestFile only at commit,
    // so each return before that leaves the old file untouched.
    QSaveFile lFile(QString::fromStdString(pDestFile));
    if (!lFile.open(QIODevice::WriteOnly)) {
        SendDebugWarning("DownloadFile : unable to write to \"" + pDestFile + "\"");
        return false;
    }
    tyCurlLimits lLimits = CurlDefaultLimits();
    lLimits.ConnectSeconds = cConnectTimeoutSeconds;
    lLimits.LowSpeedSeconds = cLowSpeedSeconds;
    lLimits.TotalSeconds = pMaxSeconds > 0 ? pMaxSeconds : 0;
    lSession->Prepare(lLimits);
    // A write that fails stops the transfer.
    lSession->SetAnswerSink([&lFile](std::string_view pBytes) {
        const auto lBytes = static_cast<qint64>(pBytes.size());
        return lFile.write(pBytes.data(), lBytes) == lBytes;
    });
    CURL* c = lSession->Easy();
    curl_easy_setopt(c, CURLOPT_URL, pSourceFile.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, cMaxRedirects);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    const std::string lAgent = std::string("pelVarnelITSM_Tickets/") + PEL_APP_VERSION;
    curl_easy_setopt(c, CURLOPT_USERAGENT, lAgent.c_str());

    const tyCurlResult lResult = lSession->Perform();
    long lStatus = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &lStatus);
    // CURLOPT_FAILONERROR already turns a status of 400 or more into a failed result. The range
    // check also refuses the others outside 2xx, such as a 304, whose answer is not the file.
    if (!lResult.Ok() || lStatus < 200 || lStatus > 299) {
        lFile.cancelWriting();
        const std::string lWhy = lResult.Detail.empty() ? lResult.Summary : lResult.Detail;
        SendDebugWarning("DownloadFile : " + pSourceFile + " : " +
                         (!lResult.Ok() ? lWhy : "HTTP " + std::to_string(lStatus)));
        return false;
    }
    // A write error that shows up only when the buffered bytes are flushed, a full disk for
    // example, is noticed here.
    if (!lFile.commit()) {
        SendDebugWarning("DownloadFile : unable to write to \"" + pDestFile + "\"");
        return false;
    }
    return true;
}

std::string GetTempFile(const std::string& pExtension)
{
    const QString lFolder = QDir::tempPath() + QLatin1Char('/');
    for (;;) {
        // The 64-bit number is padded to 16 hexadecimal digits, so the names have one length: 255
        // gives "pel00000000000000ff" and the extension. A name already taken leads to another
        // draw.
        const QString lName =
            QStringLiteral("pel%1%2")
                .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
                .arg(QString::fromStdString(pExtension));
        if (!QFileInfo::exists(lFolder + lName))
            return (lFolder + lName).toStdString();
    }
}

tyUpdateInfo ReadINF(const std::string& pUpdateLocation, const std::string& pProgramFile,
                     const tyVersion& pOwnVersion)
{
    tyUpdateInfo lInfo;
    const std::string lTemp = GetTempFile(".tmp");
    // A failed download leaves nothing at lTemp, so the file has to be removed only inside this
    // branch.
    if (DownloadFile(UpdateFileUrl(pUpdateLocation, UpdateInfFileName(pProgramFile)), lTemp,
                     cInfMaxSeconds)) {
        std::string lNewVersion;
        try {
            // The maker may publish the file as UTF-16 or Windows-1252: bring
            // it to the form the INI reader takes.
            const tyDecodedTextFile lText = DecodeTextFile(ReadWholeFile(lTemp));
            std::string lUtf8;
            for (const std::string& lLine : lText.Lines)
                lUtf8 += lLine + '\n';
            // Written back to the same path because the INI reader opens a file by its name.
            WriteWholeFile(lTemp, lUtf8);
            const TIniFile lIni(lTemp);
            lNewVersion = lIni.ReadString("file1", "newversion", "");
            lInfo.FNews = lIni.ReadString("update", "descr", "");
            lInfo.FExeSetup = lIni.ReadString("action", "runbefore", "");
        } catch (const std::exception& e) {
            // A file that cannot be read back is no announcement at all.
            SendDebugWarning(std::string("ReadINF : ") + e.what());
            lInfo = {};
        }
        QFile::remove(QString::fromStdString(lTemp));
        lInfo.FNewVersionAvalaible = ParseAnnouncedVersion(lNewVersion) > pOwnVersion;
    }
    lInfo.FNews = ExpandLineBreaks(lInfo.FNews);
    return lInfo;
}
