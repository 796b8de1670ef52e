// The update check behind the about box, as a module of its own: the box
// asks, and hears what was found through the callbacks it listens to. The
// checker shows nothing; the box never fetches anything itself.
#pragma once

#include <functional>
#include <string>

#include "updatecheck/updatecheck.h"

// What the about box's offer downloads: the "runbefore" setup of the
// announcement, or the new executable.
enum class TUpdateDownload { udSetup, udExecutable };

class TUpdateChecker {
public:
    struct tyListener {
        // The update-description file was read (or could not be: all empty).
        std::function<void(const tyUpdateInfo& pInfo)> Checked;
        // A download begins (true) or has ended (false).
        std::function<void(bool pBusy)> Busy;
        // A download ended: pDone with the file at pPath; otherwise pPath may
        // be empty (no Downloads folder).
        std::function<void(bool pDone, const std::string& pPath)> Downloaded;
    };

    // pUpdateLocation: base address of the update files (UpdateLocation()).
    // pProgramFile: the executable's file name (ProgramFileName()).
    TUpdateChecker(std::string pUpdateLocation, std::string pProgramFile, tyVersion pOwnVersion);

    void Listen(tyListener pListener) { FListener = std::move(pListener); }

    // Fetches and evaluates the update-description file, then tells Checked.
    void Check();
    const tyUpdateInfo& Info() const { return FInfo; }

    // The file name pKind fetches; "" when the announcement names none.
    std::string DownloadName(TUpdateDownload pKind) const;
    // Downloads pKind into the user's Downloads folder (made when missing),
    // telling Busy around the transfer and Downloaded at the end. Nothing
    // happens when DownloadName(pKind) is "".
    void Download(TUpdateDownload pKind);

private:
    std::string FUpdateLocation;
    std::string FProgramFile;
    tyVersion FOwnVersion;
    tyUpdateInfo FInfo;
    tyListener FListener;
};
