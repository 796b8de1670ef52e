#include "datafolder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomicfile.h"
#include "common/datetime.h"
#include "common/textutil.h"

namespace {

// While the data folder is refused, the settings are read from no file at
// all: every one has its default.
const std::string cNoFile;

} // namespace

TDataFolder::TDataFolder(std::string pProgramFile)
    : FProgramFile(std::move(pProgramFile))
{}

std::string TDataFolder::DataFolder()
{
    QString lRoaming = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (lRoaming.isEmpty() || !QDir::isAbsolutePath(lRoaming))
        lRoaming = QDir::homePath() + QStringLiteral("/.config");
    if (!lRoaming.endsWith(QLatin1Char('/')))
        lRoaming += QLatin1Char('/');
    return (lRoaming + QStringLiteral("Pellor/pelVarnelITSM/")).toStdString();
}

std::string TDataFolder::BaseName(const std::string& pProgramFile)
{
    return WithoutExtension(pProgramFile);
}

std::string TDataFolder::IniFileName(const std::string& pProgramFile)
{
    QString lName = QString::fromStdString(BaseName(pProgramFile)) + QStringLiteral(".ini");
    static const QRegularExpression cDebug(QStringLiteral("_debug"),
                                           QRegularExpression::CaseInsensitiveOption);
    lName.remove(cDebug);
    return lName.toStdString();
}

// A folder of another user (or a link of another user to it) could hold
// links planted to redirect our files.
std::optional<std::string> TDataFolder::Refusal(const std::string& pFolder)
{
    const std::string lBare = pFolder.substr(0, pFolder.size() - 1);
    struct stat lLink {};
    struct stat lStat {};
    if (::lstat(lBare.c_str(), &lLink) == 0 && ::stat(lBare.c_str(), &lStat) == 0 &&
        (lLink.st_uid != ::geteuid() || lStat.st_uid != ::geteuid() || !S_ISDIR(lStat.st_mode)))
        return S_ISDIR(lStat.st_mode) ? "the data folder belongs to another user"
                                      : "the data folder is not a folder";
    return std::nullopt;
}

std::optional<std::string> TDataFolder::Prepare()
{
    FFolder = DataFolder();
    const std::string& lFolder = FFolder;
    // Missing parents are created too; a folder that cannot be made shows up
    // later, when a setting cannot be stored.
    QDir().mkpath(QString::fromStdString(lFolder));
    FRefused = false;
    RefuseWritesUnder({});
    std::optional<std::string> lRefusal = Refusal(lFolder);
    if (lRefusal) {
        FRefused = true;
        RefuseWritesUnder(lFolder);
    } else
        ::chmod(lFolder.c_str(), 0700);
    FFichINI = lFolder + IniFileName(FProgramFile);
    return lRefusal;
}

std::string TDataFolder::TraceLogPath() const
{
    const QString lFolder = QFileInfo(QString::fromStdString(FFichINI)).absolutePath();
    return (lFolder + QLatin1Char('/') + QString::fromStdString(BaseName(FProgramFile)) +
            QStringLiteral(".log"))
        .toStdString();
}

std::string TDataFolder::RunLogPath(TDateTime pStartTime) const
{
    const QString lStart =
        QDateTimeFromDateTime(pStartTime).toString(QStringLiteral("yyyyMMdd_HHmmss"));
    return FFolder + BaseName(FProgramFile) + "_" + lStart.toStdString() + ".log";
}

const std::string& TDataFolder::ReadableFichINI() const
{
    return FRefused ? cNoFile : FFichINI;
}

void TDataFolder::CheckWritable() const
{
    if (FRefused)
        throw EFileWriteError(FFichINI);
}
