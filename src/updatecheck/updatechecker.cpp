/*
 * Runs the update check and the downloads on the caller's thread and reports to the listener
 * before each call returns. Check has to come before a setup download, because the setup's name is
 * taken from the FInfo it stores; the new executable's name needs only the program file.
 */
#include "updatecheck/updatechecker.h"

#include <QDir>
#include <QStandardPaths>
#include <QString>

TUpdateChecker::TUpdateChecker(std::string pUpdateLocation, std::string pProgramFile,
                               tyVersion pOwnVersion)
    : FUpdateLocation(std::move(pUpdateLocation))
    , FProgramFile(std::move(pProgramFile))
    , FOwnVersion(pOwnVersion)
{}

void TUpdateChecker::Check()
{
    FInfo = ReadINF(FUpdateLocation, FProgramFile, FOwnVersion);
    // Each callback may be left unset, so it is tested before the call.
    if (FListener.Checked)
        FListener.Checked(FInfo);
}

std::string TUpdateChecker::DownloadName(TUpdateDownload pKind) const
{
    return pKind == TUpdateDownload::udSetup ? SetupFileName(FInfo.FExeSetup)
                                             : NewExecutableFileName(FProgramFile);
}

void TUpdateChecker::Download(TUpdateDownload pKind)
{
    // The same name serves for the address and for the local file.
    const std::string lName = DownloadName(pKind);
    if (lName.empty())
        return;

    QString lFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    bool lDone = false;
    std::string lPath;
    // Without a Downloads folder there is nowhere to put the file.
    if (!lFolder.isEmpty() && QDir().mkpath(lFolder)) {
        if (!lFolder.endsWith(QLatin1Char('/')))
            lFolder += QLatin1Char('/');
        lPath = (lFolder + QString::fromStdString(lName)).toStdString();
        if (FListener.Busy)
            FListener.Busy(true);
        lDone = DownloadFile(UpdateFileUrl(FUpdateLocation, lName), lPath);
        if (FListener.Busy)
            FListener.Busy(false);
    }
    // Told after Busy(false), so the listener is no longer busy when it hears the outcome.
    if (FListener.Downloaded)
        FListener.Downloaded(lDone, lPath);
}
