/*
 * Prepares the state of a run from the data folder, stores changed settings there and writes the
 * logs at the end. FormCreate drives the start: it empties the lists, has InitFichIniLocation
 * judge the folder and set the file paths, then reads the settings. FDataFolderRefused, set on the
 * way, steers the rest: reads then get an empty file name, saves throw and the trace log is not
 * written. Problems met at the start gather in FStartFailures, while FConfigUnreadable makes
 * InstanceNotConfigured give the reason. The run log is collected line by line and has to be saved
 * before FormDestroy empties it.
 */
#include "dmmain.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomicfile.h"
#include "common/datetime.h"
#include "common/regional.h"
#include "common/textutil.h"
#include "common/trace.h"
#include "config/configsettings.h"
#include "config/inifile.h"
#include "config/scrambling.h"
#include "report/htmltextfiles.h"
#include "rest/ensuretoken.h"

namespace {

std::string Quoted(const std::string& pText)
{
    return "\"" + pText + "\"";
}

// While the data folder is refused, the settings are read from no file at
// all: every one has its default.
const std::string cNoFile;

// Why the data folder (with its final slash) is not used at all, or nothing:
// a folder of another user (or a link of another user to it) could hold
// links planted to redirect our files.
std::optional<std::string> DataFolderRefusal(const std::string& pFolder)
{
    // Drops the final slash, which pFolder must have: with it lstat would follow a link and show
    // its target instead of the link itself.
    const std::string lBare = pFolder.substr(0, pFolder.size() - 1);
    struct stat lLink {};
    struct stat lStat {};
    // lstat gives the owner of a link, stat the owner and type of what it leads to; both owners
    // must be the effective user. A folder that does not exist yet fails lstat and is not refused.
    if (::lstat(lBare.c_str(), &lLink) == 0 && ::stat(lBare.c_str(), &lStat) == 0 &&
        (lLink.st_uid != ::geteuid() || lStat.st_uid != ::geteuid() || !S_ISDIR(lStat.st_mode)))
        return S_ISDIR(lStat.st_mode) ? "the data folder belongs to another user"
                                      : "the data folder is not a folder";
    return std::nullopt;
}

// One start failure as the trace and the window word it.
std::string StartFailureLine(const tyFailure& pFailure)
{
    const char* lVerb =
        pFailure.Kind == TFailureKind::fkReadRefused ? "Unable to read " : "Unable to use ";
    return lVerb + Quoted(pFailure.Subject) + ": " + pFailure.Reason;
}

} // namespace

TdmMain::TdmMain(std::string pProgramFile, TDateTime pStartTime)
    : FProgramFile(std::move(pProgramFile))
    , FStartTime(pStartTime)
{}

// Out of line: the derivation ahead is only declared in the header.
TdmMain::~TdmMain() = default;

// Works out the path itself, since FFichINI is still empty before InitFichIniLocation; both build
// it from the same two parts. A second call does nothing once FKeyAhead is there.
void TdmMain::DeriveKeyAhead()
{
    const std::string lFolder = DataFolder();
    if (!FKeyAhead && !DataFolderRefusal(lFolder))
        FKeyAhead = std::make_unique<TKeyDerivationAhead>(lFolder + IniFileName(FProgramFile));
}

std::string TdmMain::DataFolder()
{
    // A relative XDG_CONFIG_HOME counts as unset, so the folder does not depend on the current
    // directory.
    QString lRoaming = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (lRoaming.isEmpty() || !QDir::isAbsolutePath(lRoaming))
        lRoaming = QDir::homePath() + QStringLiteral("/.config");
    // "/srv/cfg" and "/srv/cfg/" must give the same folder, without a missing or doubled slash.
    if (!lRoaming.endsWith(QLatin1Char('/')))
        lRoaming += QLatin1Char('/');
    return (lRoaming + QStringLiteral("Pellor/pelVarnelITSM/")).toStdString();
}

std::string TdmMain::BaseName(const std::string& pProgramFile)
{
    return WithoutExtension(pProgramFile);
}

// "Tool_DEBUG.exe" gives "Tool.ini", so a debug program shares the configuration of the normal
// one. The log names come from BaseName alone and keep the "_debug".
std::string TdmMain::IniFileName(const std::string& pProgramFile)
{
    QString lName = QString::fromStdString(BaseName(pProgramFile)) + QStringLiteral(".ini");
    static const QRegularExpression cDebug(QStringLiteral("_debug"),
                                           QRegularExpression::CaseInsensitiveOption);
    lName.remove(cDebug);
    return lName.toStdString();
}

// Takes the folder from FFichINI, so it is meaningful only after InitFichIniLocation.
std::string TdmMain::TraceLogPath() const
{
    const QString lFolder = QFileInfo(QString::fromStdString(FFichINI)).absolutePath();
    return (lFolder + QLatin1Char('/') + QString::fromStdString(BaseName(FProgramFile)) +
            QStringLiteral(".log"))
        .toStdString();
}

std::string TdmMain::Timestamp(bool pWithMs)
{
    const QDateTime lNow = QDateTimeFromDateTime(Now());
    return lNow
        .toString(pWithMs ? QStringLiteral("yyyyMMdd_HHmmss.zzz")
                          : QStringLiteral("yyyyMMdd_HHmmss"))
        .toStdString();
}

// FStatusToIgnore is a setting, so this must run before ReadConfigFilters fills it. FslLog goes
// too: SaveRunLog after this would write an empty log.
void TdmMain::ClearLists()
{
    FHtmlContent.clear();
    FSlRecipientTo.clear();
    FSlRecipientCc.clear();
    FHtmlTexts = {};
    FStatusToIgnore.clear();
    FslLog.clear();
}

// The failure list and FConfigUnreadable are emptied before InitFichIniLocation, because that step
// may already fill both.
void TdmMain::FormCreate()
{
    ClearLists();
    FAutomatic = false;
    FStartFailures.clear();
    FHtmlTextFailures = 0;
    FConfigUnreadable.clear();
    InitFichIniLocation();
    // A refused folder has been recorded by InitFichIniLocation, so the file in it is not opened
    // to add a second failure.
    if (!FDataFolderRefused) {
        const std::string lReason = TIniFile(FFichINI).ReadError();
        if (!lReason.empty()) {
            RecordStartFailure(FFichINI, TFailureKind::fkReadRefused, lReason);
            FConfigUnreadable = lReason;
        }
    }
    ReadConfigITSM();
    ReadConfigSMTP();
    ReadConfigOrgaAndTeams();
    ReadConfigFilters();
    // A key file that is there but unusable leaves the stored secrets empty.
    if (const auto [lKeyFile, lReason] = TScrambler::KeyError(FFichINI); !lReason.empty())
        RecordStartFailure(lKeyFile, TFailureKind::fkReadRefused, lReason);
}

void TdmMain::InitFichIniLocation()
{
    TRACE_METHOD("TfrmMain.InitFichIniLocation");
    const std::string lFolder = DataFolder();
    // Missing parents are created too; a folder that cannot be made shows up
    // later, when a setting cannot be stored.
    QDir().mkpath(QString::fromStdString(lFolder));
    // Back to false before the check, so that a repeated call judges the folder afresh.
    FDataFolderRefused = false;
    RefuseWritesUnder({});
    if (const auto lRefusal = DataFolderRefusal(lFolder)) {
        FDataFolderRefused = true;
        // Makes InstanceNotConfigured answer with this reason, although the settings themselves
        // merely have their defaults.
        FConfigUnreadable = *lRefusal;
        RefuseWritesUnder(lFolder);
        RecordStartFailure(lFolder, TFailureKind::fkWriteRefused, *lRefusal);
    } else
        ::chmod(lFolder.c_str(), 0700);
    // The paths are set even for a refused folder: the trace lines and the exception of
    // CheckDataFolder name them.
    FFichINI = lFolder + IniFileName(FProgramFile);
    const QString lStart =
        QDateTimeFromDateTime(FStartTime).toString(QStringLiteral("yyyyMMdd_HHmmss"));
    // Named by the program's start, not by now; two runs started in the same second get the same
    // name, which SaveRunLog sorts out when it writes.
    FLogFile = lFolder + BaseName(FProgramFile) + "_" + lStart.toStdString() + ".log";
    SendDebug("FFichINI = " + Quoted(FFichINI));
    SendDebug("FLogFile = " + Quoted(FLogFile));
    // Comes after FFichINI is set, since TraceLogPath derives its folder from it.
    if (!FDataFolderRefused)
        TraceSetStreamFile(TraceLogPath());
}

void TdmMain::FormDestroy()
{
    TRACE_METHOD("TfrmMain.FormDestroy");
    ClearLists();
    const std::string lPath = TraceLogPath();
    SendDebug("Save log to " + Quoted(lPath));
    if (!FDataFolderRefused)
        SendDebugSaveLog(lPath);
}

void TdmMain::ReadConfigITSM()
{
    TRACE_METHOD("TfrmMain.ReadConfigITSM");
    ::ReadConfigITSM(ReadableFichINI(), FICI);
    // Without the key the instance is the built-in default, which nobody chose.
    FInstanceDefaulted = !TIniFile(ReadableFichINI()).ValueExists("VarnelITSM", "Instance");
    // Remembers the default, so that InstanceNotConfigured can tell an instance changed in memory
    // since then from one nobody touched.
    FDefaultedInstance = FInstanceDefaulted ? FICI.Instance : std::string();
}

void TdmMain::ReadConfigSMTP()
{
    TRACE_METHOD("TfrmMain.ReadConfigSMTP");
    ::ReadConfigSMTP(ReadableFichINI(), FSmtp);
}

void TdmMain::ReadConfigOrgaAndTeams()
{
    TRACE_METHOD("TfrmMain.ReadConfigOrgaAndTeams");
    ::ReadConfigOrgaAndTeams(ReadableFichINI(), FSelectedOrganizations, FSelectedTeams);
}

void TdmMain::ReadConfigFilters()
{
    TRACE_METHOD("TfrmMain.ReadConfigFilters");
    ::ReadConfigFilters(ReadableFichINI(), FNbMinutes, FNbDays, FStatusToIgnore);
    // Read along with the filters, but SaveConfigFilters does not store it.
    FWorkingTime = ReadConfigWorkingTime(ReadableFichINI());
}

void TdmMain::SaveConfigITSM()
{
    TRACE_METHOD("TfrmMain.SaveConfigITSM");
    // Throws on a refused folder before anything is stored, so the two members below keep their
    // values; the same holds when the saving itself throws.
    CheckDataFolder();
    ::SaveConfigITSM(FFichINI, FICI);
    // What is stored now is what the commands use.
    FInstanceDefaulted = false;
    FConfigUnreadable.clear();
}

void TdmMain::SaveConfigOrgaAndTeams()
{
    TRACE_METHOD("TfrmMain.SaveConfigOrgaAndTeams");
    CheckDataFolder();
    ::SaveConfigOrgaAndTeams(FFichINI, FSelectedOrganizations, FSelectedTeams);
}

void TdmMain::SaveConfigSMTP()
{
    TRACE_METHOD("TfrmMain.SaveConfigSMTP");
    CheckDataFolder();
    ::SaveConfigSMTP(FFichINI, FSmtp);
}

void TdmMain::SaveConfigFilters()
{
    TRACE_METHOD("TfrmMain.SaveConfigFilters");
    CheckDataFolder();
    ::SaveConfigFilters(FFichINI, FNbMinutes, FNbDays, FStatusToIgnore);
}

std::string TdmMain::InstanceNotConfigured() const
{
    // Comes first: after a failed read the settings are defaults, and naming them as missing would
    // hide the real cause.
    if (!FConfigUnreadable.empty())
        return "the configuration cannot be read (" + FConfigUnreadable + ")";
    std::vector<std::string> lMissing = MissingInstanceSettings(FICI);
    // An untouched default counts as missing. The test of the first entry avoids naming "instance"
    // twice and relies on MissingInstanceSettings putting it first.
    if (FInstanceDefaulted && FICI.Instance == FDefaultedInstance &&
        (lMissing.empty() || lMissing.front() != "instance"))
        lMissing.insert(lMissing.begin(), "instance");
    if (lMissing.empty())
        return {};
    std::string lText = "no ";
    // Three entries A, B, C read "no A, B or C", two "no A or B", and one just "no A".
    for (size_t i = 0; i < lMissing.size(); ++i)
        lText += (i == 0 ? "" : i + 1 == lMissing.size() ? " or " : ", ") + lMissing[i];
    return lText + " in the settings (\"Varnel ITSM API\")";
}

// Secrets are redacted on the way in, which is why SaveRunLog can write the lines as they stand
// and redacts only its own reason.
void TdmMain::AddLogLine(const std::string& pText)
{
    FslLog.push_back(DateTimeToRegionalStr(Now()).toStdString() + RedactSecrets(pText));
}

void TdmMain::ReadHtmlTexts()
{
    if (FDataFolderRefused) {
        FHtmlTexts = DefaultHtmlTexts();
        return;
    }
    // Adds to the failures without emptying them, so it belongs after FormCreate, which resets
    // both the list and the counter. The counter decides StartFailuresWantMessage.
    for (tyFailure& lFailure :
         ::ReadHtmlTexts(ReportBasePath(FFichINI, FProgramFile), FHtmlTexts)) {
        FStartFailures.push_back(std::move(lFailure));
        ++FHtmlTextFailures;
    }
}

void TdmMain::SaveRunLog()
{
    std::string lContent;
    for (const auto& lLine : FslLog)
        lContent += lLine + "\r\n";
    // Cleared so that a value found in the handler comes from this write and not from some earlier
    // call.
    errno = 0;
    try {
        // Mode 0600 leaves the log readable and writable by its owner alone.
        const std::string lWritten = WriteNewFileAtomically(FLogFile, lContent, 0600);
        if (lWritten != FLogFile) {
            // A run of the same second had the name: the trace names the file written.
            FLogFile = lWritten;
            SendDebug("FLogFile = " + Quoted(FLogFile));
        }
    } catch (const EFileWriteError& lError) {
        // A scheduler mails standard error to the user: the run is not lost unseen.
        std::string lReason = lError.what();
        if (FDataFolderRefused)
            lReason += ": the data folder belongs to another user";
        else if (errno != 0)
            lReason += std::string(": ") + std::strerror(errno);
        std::fprintf(stderr, "%s\n", RedactSecrets(lReason).c_str());
        for (const auto& lLine : FslLog)
            std::fprintf(stderr, "%s\n", lLine.c_str());
        std::fflush(stderr);
        // Passed on once the lines are on standard error, so the caller still learns that no file
        // was written.
        throw;
    }
}

// The trace line is made from the stored record, so trace and window word a failure alike.
void TdmMain::RecordStartFailure(const std::string& pPath, TFailureKind pKind,
                                 const std::string& pReason)
{
    FStartFailures.push_back(tyFailure{pPath, {}, 0, 0, pKind, pReason});
    SendDebugError(StartFailureLine(FStartFailures.back()));
}

std::vector<std::string> TdmMain::StartFailureLines() const
{
    std::vector<std::string> lLines;
    for (const tyFailure& lFailure : FStartFailures)
        lLines.push_back(StartFailureLine(lFailure));
    return lLines;
}

// Returns a reference to a member or to a constant, so no copy is made; it follows later changes
// of FFichINI.
const std::string& TdmMain::ReadableFichINI() const
{
    return FDataFolderRefused ? cNoFile : FFichINI;
}

// Called first in the four SaveConfig methods; the exception carries the configuration's path.
void TdmMain::CheckDataFolder() const
{
    if (FDataFolderRefused)
        throw EFileWriteError(FFichINI);
}
