/*
 * Holds the state of a run and leads it through start, settings and end, leaving paths and folder
 * checks to FFolder and the run log to FRunLog. FormCreate empties the state, has
 * InitFichIniLocation prepare the folder, then reads the settings group by group through
 * ReadSettings and Settings(). A refusal by FFolder is passed to FRunLog and keeps the trace log
 * from being written. What fails at the start is kept in FStartFailures, and FConfigUnreadable
 * lets InstanceNotConfigured explain why the service cannot be asked.
 */
#include "appcore/programstate.h"

#include <QDateTime>

#include "common/datetime.h"
#include "common/trace.h"
#include "config/configsettings.h"
#include "config/inifile.h"
#include "config/scrambling.h"
#include "report/htmltextfiles.h"

namespace {

std::string Quoted(const std::string& pText)
{
    return "\"" + pText + "\"";
}

// One start failure as the trace and the window word it.
std::string StartFailureLine(const tyFailure& pFailure)
{
    const char* lVerb =
        pFailure.Kind == TFailureKind::fkReadRefused ? "Unable to read " : "Unable to use ";
    return lVerb + Quoted(pFailure.Subject) + ": " + pFailure.Reason;
}

} // namespace

// The program name and the profile go straight to FFolder, which is asked for them afterwards; no
// file is touched here.
TdmMain::TdmMain(std::string pProgramFile, TDateTime pStartTime, std::string pProfile)
    : FFolder(std::move(pProgramFile), std::move(pProfile))
    , FStartTime(pStartTime)
{}

// Out of line: the derivation ahead is only declared in the header.
TdmMain::~TdmMain() = default;

void TdmMain::DeriveKeyAhead()
{
    const std::string lFolder = TDataFolder::DataFolder(FFolder.Profile());
    if (!FKeyAhead && !TDataFolder::ProfileRefusal(FFolder.Profile()))
        FKeyAhead = std::make_unique<TKeyDerivationAhead>(lFolder +
                                                          TDataFolder::IniFileName(ProgramFile()));
}

std::string TdmMain::Timestamp(bool pWithMs)
{
    const QDateTime lNow = QDateTimeFromDateTime(Now());
    return lNow
        .toString(pWithMs ? QStringLiteral("yyyyMMdd_HHmmss.zzz")
                          : QStringLiteral("yyyyMMdd_HHmmss"))
        .toStdString();
}

// Also drops the ignored statuses, which ReadConfigFilters has to read again, and the run log's
// lines, which must have been saved by then.
void TdmMain::ClearLists()
{
    ClearReport();
    FStatusToIgnore.clear();
    FRunLog.FslLog.clear();
}

// Order matters: the resets precede InitFichIniLocation, which may record a refusal, and the
// settings are read only once the folder is settled.
void TdmMain::FormCreate()
{
    ClearLists();
    FAutomatic = false;
    FStartFailures.clear();
    FHtmlTextFailures = 0;
    FConfigUnreadable.clear();
    InitFichIniLocation();
    // With a refused folder the reason is already in FConfigUnreadable; reading the file here
    // could only replace it.
    if (!FFolder.Refused()) {
        const std::string lReason = TIniFile(FFolder.FFichINI).ReadError();
        if (!lReason.empty()) {
            RecordStartFailure(FFolder.FFichINI, TFailureKind::fkReadRefused, lReason);
            FConfigUnreadable = lReason;
        }
    }
    ReadConfigITSM();
    ReadConfigSMTP();
    ReadConfigOrgaAndTeams();
    ReadConfigFilters();
    // A key file that is there but unusable leaves the stored secrets empty.
    if (const auto [lKeyFile, lReason] = TScrambler::KeyError(FFolder.FFichINI); !lReason.empty())
        RecordStartFailure(lKeyFile, TFailureKind::fkReadRefused, lReason);
}

void TdmMain::InitFichIniLocation()
{
    TRACE_METHOD("TfrmMain.InitFichIniLocation");
    const std::optional<std::string> lRefusal = FFolder.Prepare();
    // Told on both outcomes, so that a repeated call also takes back an earlier refusal.
    FRunLog.SetFolderRefused(lRefusal.has_value());
    if (lRefusal) {
        FConfigUnreadable = *lRefusal;
        // The kind fkWriteRefused makes StartFailureLine say "Unable to use", which fits a folder
        // better than "Unable to read".
        RecordStartFailure(FFolder.Path(), TFailureKind::fkWriteRefused, *lRefusal);
    }
    // Uses the start time kept since construction, so the name does not depend on how long the
    // preparation took.
    FRunLog.FLogFile = FFolder.RunLogPath(FStartTime);
    SendDebug("FFichINI = " + Quoted(FFolder.FFichINI));
    SendDebug("FLogFile = " + Quoted(FRunLog.FLogFile));
    if (!lRefusal)
        TraceSetStreamFile(FFolder.TraceLogPath());
}

void TdmMain::FormDestroy()
{
    TRACE_METHOD("TfrmMain.FormDestroy");
    // The trace log is saved from the trace, not from these lists, so emptying them first loses
    // nothing of it.
    ClearLists();
    const std::string lPath = FFolder.TraceLogPath();
    SendDebug("Save log to " + Quoted(lPath));
    if (!FFolder.Refused())
        SendDebugSaveLog(lPath);
}

void TdmMain::ReadConfigITSM()
{
    TRACE_METHOD("TfrmMain.ReadConfigITSM");
    const std::string& lFichINI = FFolder.ReadableFichINI();
    // Must precede the two lines below: FDefaultedInstance copies the instance that this call has
    // just put into FICI.
    ReadSettings(lFichINI, TSettingGroup::sgITSM, Settings());
    // Without the key the instance is the built-in default, which nobody chose.
    FInstanceDefaulted = !TIniFile(lFichINI).ValueExists("VarnelITSM", "Instance");
    FDefaultedInstance = FInstanceDefaulted ? FICI.Instance : std::string();
}

void TdmMain::ReadConfigSMTP()
{
    TRACE_METHOD("TfrmMain.ReadConfigSMTP");
    ReadSettings(FFolder.ReadableFichINI(), TSettingGroup::sgSMTP, Settings());
}

void TdmMain::ReadConfigOrgaAndTeams()
{
    TRACE_METHOD("TfrmMain.ReadConfigOrgaAndTeams");
    ReadSettings(FFolder.ReadableFichINI(), TSettingGroup::sgOrgaAndTeams, Settings());
}

void TdmMain::ReadConfigFilters()
{
    TRACE_METHOD("TfrmMain.ReadConfigFilters");
    ReadSettings(FFolder.ReadableFichINI(), TSettingGroup::sgFilters, Settings());
    // Working time is a group of its own; SaveConfigFilters stores only sgFilters and leaves it
    // alone.
    ReadSettings(FFolder.ReadableFichINI(), TSettingGroup::sgWorkingTime, Settings());
}

void TdmMain::SaveConfigITSM()
{
    TRACE_METHOD("TfrmMain.SaveConfigITSM");
    // The check stands before the saving, and the flags change only after both: an exception on
    // the way leaves InstanceNotConfigured answering as before.
    FFolder.CheckWritable();
    SaveSettings(FFolder.FFichINI, TSettingGroup::sgITSM, Settings());
    // What is stored now is what the commands use.
    FInstanceDefaulted = false;
    FConfigUnreadable.clear();
}

void TdmMain::SaveConfigOrgaAndTeams()
{
    TRACE_METHOD("TfrmMain.SaveConfigOrgaAndTeams");
    FFolder.CheckWritable();
    SaveSettings(FFolder.FFichINI, TSettingGroup::sgOrgaAndTeams, Settings());
}

void TdmMain::SaveConfigSMTP()
{
    TRACE_METHOD("TfrmMain.SaveConfigSMTP");
    FFolder.CheckWritable();
    SaveSettings(FFolder.FFichINI, TSettingGroup::sgSMTP, Settings());
}

void TdmMain::SaveConfigFilters()
{
    TRACE_METHOD("TfrmMain.SaveConfigFilters");
    FFolder.CheckWritable();
    SaveSettings(FFolder.FFichINI, TSettingGroup::sgFilters, Settings());
}

std::string TdmMain::InstanceNotConfigured() const
{
    // An unreadable configuration outranks missing settings, as the values in FICI then say
    // nothing about what the user stored.
    if (!FConfigUnreadable.empty())
        return "the configuration cannot be read (" + FConfigUnreadable + ")";
    std::vector<std::string> lMissing = MissingInstanceSettings(FICI);
    // The default counts as not set only while FICI still holds it; another instance entered in
    // memory is accepted even before it is saved.
    if (FInstanceDefaulted && FICI.Instance == FDefaultedInstance &&
        (lMissing.empty() || lMissing.front() != "instance"))
        lMissing.insert(lMissing.begin(), "instance");
    if (lMissing.empty())
        return {};
    std::string lText = "no ";
    // The last of several entries is joined with " or ", those between with a comma: for 3
    // entries, i = 1 gives ", " and i = 2 gives " or ".
    for (size_t i = 0; i < lMissing.size(); ++i)
        lText += (i == 0 ? "" : i + 1 == lMissing.size() ? " or " : ", ") + lMissing[i];
    return lText + " in the settings (\"Varnel ITSM API\")";
}

void TdmMain::ReadHtmlTexts()
{
    // The built-in texts are used without a failure being added, since the refusal of the folder
    // is already recorded.
    if (FFolder.Refused()) {
        FHtmlTexts = DefaultHtmlTexts();
        return;
    }
    for (tyFailure& lFailure :
         ::ReadHtmlTexts(ReportBasePath(FFolder.FFichINI, ProgramFile()), FHtmlTexts)) {
        // Moved into the list directly, not through RecordStartFailure, so no trace line is
        // written here; the counter sets these failures apart from the others.
        FStartFailures.push_back(std::move(lFailure));
        ++FHtmlTextFailures;
    }
}

void TdmMain::RecordStartFailure(const std::string& pPath, TFailureKind pKind,
                                 const std::string& pReason)
{
    // The two zeros and the empty second field are left blank because a local file has only a
    // path, a kind and a reason to tell.
    FStartFailures.push_back(tyFailure{pPath, {}, 0, 0, pKind, pReason});
    SendDebugError(StartFailureLine(FStartFailures.back()));
}

// Builds the lines anew from the records at the time of the call, so failures added later by
// ReadHtmlTexts are included if it ran before.
std::vector<std::string> TdmMain::StartFailureLines() const
{
    std::vector<std::string> lLines;
    for (const tyFailure& lFailure : FStartFailures)
        lLines.push_back(StartFailureLine(lFailure));
    return lLines;
}
