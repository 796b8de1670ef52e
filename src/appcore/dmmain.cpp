#include "dmmain.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cstdlib>
#include <sys/stat.h>

#include "common/atomicfile.h"
#include "common/datetime.h"
#include "common/regional.h"
#include "common/trace.h"
#include "config/configsettings.h"

namespace {

std::string Quoted(const std::string& pText) { return "\"" + pText + "\""; }

} // namespace

TdmMain::TdmMain(std::string pProgramFile, TDateTime pStartTime)
    : FProgramFile(std::move(pProgramFile))
    , FStartTime(pStartTime)
{
}

std::string TdmMain::DataFolder()
{
    QString lRoaming = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (lRoaming.isEmpty() || !QDir::isAbsolutePath(lRoaming))
        lRoaming = QDir::homePath() + QStringLiteral("/.config");
    if (!lRoaming.endsWith(QLatin1Char('/')))
        lRoaming += QLatin1Char('/');
    return (lRoaming + QStringLiteral("Pellor/pelVarnelITSM/")).toStdString();
}

std::string TdmMain::BaseName(const std::string& pProgramFile)
{
    const QString lName = QString::fromStdString(pProgramFile);
    const qsizetype lDot = lName.lastIndexOf(QLatin1Char('.'));
    return (lDot > 0 ? lName.left(lDot) : lName).toStdString();
}

std::string TdmMain::IniFileName(const std::string& pProgramFile)
{
    QString lName = QString::fromStdString(BaseName(pProgramFile)) + QStringLiteral(".ini");
    static const QRegularExpression cDebug(QStringLiteral("_debug"),
                                           QRegularExpression::CaseInsensitiveOption);
    lName.remove(cDebug);
    return lName.toStdString();
}

std::string TdmMain::TraceLogPath() const
{
    const QString lFolder = QFileInfo(QString::fromStdString(FFichINI)).absolutePath();
    return (lFolder + QLatin1Char('/') + QString::fromStdString(BaseName(FProgramFile))
            + QStringLiteral(".log"))
        .toStdString();
}

std::string TdmMain::Timestamp(bool pWithMs)
{
    const QDateTime lNow = QDateTimeFromDateTime(Now());
    return lNow.toString(pWithMs ? QStringLiteral("yyyyMMdd_HHmmss.zzz") : QStringLiteral("yyyyMMdd_HHmmss"))
        .toStdString();
}

void TdmMain::FormCreate()
{
    FHtmlContent.clear();
    FSlRecipientTo.clear();
    FSlRecipientCc.clear();
    FHtmlTexts = {};
    FStatusToIgnore.clear();
    FslLog.clear();
    FAutomatic = false;
    InitFichIniLocation();
    ReadConfigITSM();
    ReadConfigSMTP();
    ReadConfigOrgaAndTeams();
    ReadConfigFilters();
}

void TdmMain::InitFichIniLocation()
{
    TRACE_METHOD("TfrmMain.InitFichIniLocation");
    const std::string lFolder = DataFolder();
    // Missing parents are created too; a folder that cannot be made shows up
    // later, when a setting cannot be stored.
    QDir().mkpath(QString::fromStdString(lFolder));
    ::chmod(lFolder.c_str(), 0700);
    FFichINI = lFolder + IniFileName(FProgramFile);
    const QString lStart = QDateTimeFromDateTime(FStartTime).toString(QStringLiteral("yyyyMMdd_HHmmss"));
    FLogFile = lFolder + BaseName(FProgramFile) + "_" + lStart.toStdString() + ".log";
    SendDebug("FFichINI = " + Quoted(FFichINI));
    SendDebug("FLogFile = " + Quoted(FLogFile));
    TraceSetStreamFile(TraceLogPath());
}

void TdmMain::FormDestroy()
{
    TRACE_METHOD("TfrmMain.FormDestroy");
    FHtmlContent.clear();
    FSlRecipientTo.clear();
    FSlRecipientCc.clear();
    FHtmlTexts = {};
    FStatusToIgnore.clear();
    FslLog.clear();
    const std::string lPath = TraceLogPath();
    SendDebug("Save log to " + Quoted(lPath));
    SendDebugSaveLog(lPath);
}

void TdmMain::ReadConfigITSM()
{
    TRACE_METHOD("TfrmMain.ReadConfigITSM");
    ::ReadConfigITSM(FFichINI, FICI);
}

void TdmMain::ReadConfigSMTP()
{
    TRACE_METHOD("TfrmMain.ReadConfigSMTP");
    ::ReadConfigSMTP(FFichINI, FSmtp);
}

void TdmMain::ReadConfigOrgaAndTeams()
{
    TRACE_METHOD("TfrmMain.ReadConfigOrgaAndTeams");
    ::ReadConfigOrgaAndTeams(FFichINI, FSelectedOrganizations, FSelectedTeams);
}

void TdmMain::ReadConfigFilters()
{
    TRACE_METHOD("TfrmMain.ReadConfigFilters");
    ::ReadConfigFilters(FFichINI, FNbMinutes, FNbDays, FStatusToIgnore);
}

void TdmMain::SaveConfigITSM()
{
    TRACE_METHOD("TfrmMain.SaveConfigITSM");
    ::SaveConfigITSM(FFichINI, FICI);
}

void TdmMain::SaveConfigOrgaAndTeams()
{
    TRACE_METHOD("TfrmMain.SaveConfigOrgaAndTeams");
    ::SaveConfigOrgaAndTeams(FFichINI, FSelectedOrganizations, FSelectedTeams);
}

void TdmMain::SaveConfigSMTP()
{
    TRACE_METHOD("TfrmMain.SaveConfigSMTP");
    ::SaveConfigSMTP(FFichINI, FSmtp);
}

void TdmMain::SaveConfigFilters()
{
    TRACE_METHOD("TfrmMain.SaveConfigFilters");
    ::SaveConfigFilters(FFichINI, FNbMinutes, FNbDays, FStatusToIgnore);
}

void TdmMain::AddLogLine(const std::string& pText)
{
    FslLog.push_back(DateTimeToRegionalStr(Now()).toStdString() + pText);
}

void TdmMain::SaveRunLog() const
{
    std::string lContent;
    for (const auto& lLine : FslLog)
        lContent += lLine + "\r\n";
    WriteFileAtomically(FLogFile, lContent, 0600);
}
