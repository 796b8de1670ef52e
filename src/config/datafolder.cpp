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

// The folder of all profiles, below the common data folder.
constexpr const char* cProfilesFolder = "profiles/";

// The folders this program makes for pProfile's data, the data folder last,
// each with its final slash.
std::vector<std::string> OwnFolders(const std::string& pProfile)
{
    std::vector<std::string> lFolders{TDataFolder::DataFolder()};
    if (!pProfile.empty()) {
        lFolders.push_back(lFolders.front() + cProfilesFolder);
        lFolders.push_back(TDataFolder::DataFolder(pProfile));
    }
    return lFolders;
}

// A name as a message may show it: printable ASCII only, and not all of a
// long one.
std::string Shown(const std::string& pName)
{
    constexpr std::size_t cShownLength = cMaxProfileName + 1;
    std::string lShown;
    for (const char lChar : pName.substr(0, cShownLength))
        lShown += (lChar >= ' ' && lChar <= '~') ? lChar : '?';
    return pName.size() > cShownLength ? lShown + "..." : lShown;
}

} // namespace

tyProfileChoice ChooseProfile(const std::vector<std::string>& pArguments)
{
    tyProfileChoice lChoice;
    const std::string lJoined = std::string(cProfileOption) + "=";
    bool lGiven = false;
    for (std::size_t i = 0; i < pArguments.size(); ++i) {
        const std::string& lArgument = pArguments[i];
        std::string lName;
        if (lArgument == cProfileOption) {
            if (i + 1 == pArguments.size()) {
                lChoice.Error = "option '--profile' needs a name";
                return lChoice;
            }
            lName = pArguments[++i];
        } else if (lArgument.compare(0, lJoined.size(), lJoined) == 0)
            lName = lArgument.substr(lJoined.size());
        else {
            lChoice.Arguments.push_back(lArgument);
            continue;
        }
        if (lGiven) {
            lChoice.Error = "option '--profile' given more than once";
            return lChoice;
        }
        lGiven = true;
        if (const auto lWhy = TDataFolder::ProfileNameError(lName)) {
            lChoice.Error = *lWhy;
            return lChoice;
        }
        lChoice.Profile = lName;
    }
    // The option wins: the variable is not even looked at then.
    const std::string lVariable = lGiven ? std::string() : qgetenv(cProfileVariable).toStdString();
    if (!lVariable.empty()) {
        if (const auto lWhy = TDataFolder::ProfileNameError(lVariable))
            lChoice.Error = *lWhy + " (in " + cProfileVariable + ")";
        else
            lChoice.Profile = lVariable;
    }
    return lChoice;
}

TDataFolder::TDataFolder(std::string pProgramFile, std::string pProfile)
    : FProgramFile(std::move(pProgramFile))
    , FProfile(std::move(pProfile))
{}

std::optional<std::string> TDataFolder::ProfileNameError(const std::string& pName)
{
    // Only characters that a file name, a shell and a systemd instance name
    // (%i) all take as they are.
    bool lValid = !pName.empty() && pName.size() <= cMaxProfileName && pName.front() != '-';
    for (const char lChar : pName)
        lValid = lValid && ((lChar >= 'a' && lChar <= 'z') || (lChar >= 'A' && lChar <= 'Z') ||
                            (lChar >= '0' && lChar <= '9') || lChar == '-' || lChar == '_');
    if (lValid)
        return std::nullopt;
    return "invalid profile name \"" + Shown(pName) + "\": use 1 to " +
           std::to_string(cMaxProfileName) +
           " letters, digits, '-' and '_', not beginning with '-'";
}

std::string TDataFolder::DataFolder(const std::string& pProfile)
{
    QString lRoaming = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (lRoaming.isEmpty() || !QDir::isAbsolutePath(lRoaming))
        lRoaming = QDir::homePath() + QStringLiteral("/.config");
    if (!lRoaming.endsWith(QLatin1Char('/')))
        lRoaming += QLatin1Char('/');
    const std::string lCommon = (lRoaming + QStringLiteral("Pellor/pelVarnelITSM/")).toStdString();
    return pProfile.empty() ? lCommon : lCommon + cProfilesFolder + pProfile + "/";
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

// Another user's folder above a profile's could swap the profile's folder
// for one of theirs: it is refused as the profile's own would be.
std::optional<std::string> TDataFolder::ProfileRefusal(const std::string& pProfile)
{
    for (const std::string& lFolder : OwnFolders(pProfile))
        if (std::optional<std::string> lRefusal = Refusal(lFolder))
            return lRefusal;
    return std::nullopt;
}

std::optional<std::string> TDataFolder::Prepare()
{
    FFolder = DataFolder(FProfile);
    const std::string& lFolder = FFolder;
    // Missing parents are created too; a folder that cannot be made shows up
    // later, when a setting cannot be stored.
    QDir().mkpath(QString::fromStdString(lFolder));
    FRefused = false;
    RefuseWritesUnder({});
    std::optional<std::string> lRefusal = ProfileRefusal(FProfile);
    if (lRefusal) {
        FRefused = true;
        RefuseWritesUnder(lFolder);
    } else
        for (const std::string& lOwn : OwnFolders(FProfile))
            ::chmod(lOwn.c_str(), 0700);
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
