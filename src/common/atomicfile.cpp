/*
 * Puts complete content into files so that a reader of the target name doesn't meet half of it.
 * The writers all pass through WriteTemporaryBeside, which checks the refused folder, fills and
 * flushes a temporary file and hands back its name; the caller then renames it over the target or
 * hard-links it to a free name. Writing through a link first works out which path and mode to use,
 * then takes the same route. A failure removes the temporary file and surfaces as EFileWriteError.
 * The refused folder is the one state shared between calls, guarded by a mutex.
 */
#include "atomicfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex gRefusedMutex;
std::string gRefusedFolder;

void ThrowIfRefused(const std::string& pPath)
{
    const std::lock_guard lLock(gRefusedMutex);
    // The match is on the text of the path, so the closing "/" matters: "/srv/a/" covers
    // "/srv/a/x" but not "/srv/ab/x".
    if (!gRefusedFolder.empty() && pPath.compare(0, gRefusedFolder.size(), gRefusedFolder) == 0)
        throw EFileWriteError(pPath);
}

} // namespace

void RefuseWritesUnder(const std::string& pFolder)
{
    const std::lock_guard lLock(gRefusedMutex);
    gRefusedFolder = pFolder;
}

std::string WriteTemporaryBeside(const std::string& pPath, std::string_view pContent, mode_t pMode)
{
    ThrowIfRefused(pPath);
    // mkstemp overwrites the six X's in place, so lTemp holds the real name afterwards. Staying in
    // the target's folder keeps the later rename or link within one file system.
    std::string lTemp = pPath + ".XXXXXX";
    const int lFd = ::mkstemp(lTemp.data());
    if (lFd < 0)
        throw EFileWriteError(pPath);
    // mkstemp creates the file for its owner only; fchmod then sets pMode exactly, without the
    // umask taking bits away.
    bool lOk = ::fchmod(lFd, pMode) == 0;
    const char* lData = pContent.data();
    size_t lLeft = pContent.size();
    // write may take only part of the data or be interrupted by a signal, so the loop goes on from
    // where it stopped.
    while (lOk && lLeft > 0) {
        const ssize_t lWritten = ::write(lFd, lData, lLeft);
        if (lWritten < 0 && errno == EINTR)
            continue;
        if (lWritten <= 0) {
            lOk = false;
            break;
        }
        lData += lWritten;
        lLeft -= static_cast<size_t>(lWritten);
    }
    lOk = lOk && ::fsync(lFd) == 0;
    // close stands first in the expression so that it runs even after an earlier failure; the
    // other way round, the descriptor would leak.
    lOk = (::close(lFd) == 0) && lOk;
    if (!lOk) {
        ::unlink(lTemp.c_str());
        throw EFileWriteError(pPath);
    }
    return lTemp;
}

void WriteFileAtomically(const std::string& pPath, std::string_view pContent, mode_t pMode)
{
    const std::string lTemp = WriteTemporaryBeside(pPath, pContent, pMode);
    if (::rename(lTemp.c_str(), pPath.c_str()) != 0) {
        ::unlink(lTemp.c_str());
        throw EFileWriteError(pPath);
    }
}

namespace {

// Where a dangling link of the user's at pPath would have its file: the
// link's text taken beside the link, in a folder that exists, at a name that
// holds nothing (not another link); "" otherwise.
std::string DanglingLinkTarget(const std::string& pPath)
{
    char lBuffer[4096];
    const ssize_t lLength = ::readlink(pPath.c_str(), lBuffer, sizeof lBuffer);
    // readlink adds no terminator and cuts a long text silently, so a full buffer counts as
    // possibly truncated and is given up.
    if (lLength <= 0 || static_cast<size_t>(lLength) >= sizeof lBuffer)
        return {};
    std::string lTarget(lBuffer, static_cast<size_t>(lLength));
    if (lTarget.front() != '/') {
        const size_t lSlash = pPath.rfind('/');
        // A relative link text starts from the link's folder: "/home/u/.conf" pointing to "d/conf"
        // gives "/home/u/d/conf".
        lTarget =
            (lSlash == std::string::npos ? std::string() : pPath.substr(0, lSlash + 1)) + lTarget;
    }
    struct stat lStat {};
    // lstat doesn't follow links, so a second dangling link at that name counts as taken. Only
    // ENOENT shows that the name is free.
    if (::lstat(lTarget.c_str(), &lStat) == 0 || errno != ENOENT)
        return {};
    const size_t lSlash = lTarget.rfind('/');
    const std::string lName = lTarget.substr(lSlash == std::string::npos ? 0 : lSlash + 1);
    if (lName.empty() || lName == "." || lName == "..")
        return {};
    const std::string lFolder =
        lSlash == std::string::npos ? std::string(".") : lTarget.substr(0, lSlash + 1);
    // Only the folder is resolved, since the file doesn't exist yet; realpath fails when the
    // folder is missing.
    char* lResolved = ::realpath(lFolder.c_str(), nullptr);
    if (!lResolved)
        return {};
    std::string lResult = lResolved;
    std::free(lResolved);
    return (lResult == "/" ? lResult : lResult + "/") + lName;
}

} // namespace

void WriteFileAtomicallyThroughLink(const std::string& pPath, std::string_view pContent,
                                    mode_t pMode, TLinkWrite pRule)
{
    ThrowIfRefused(pPath); // a link there is not to be followed either
    const bool lKeepMode = pRule == TLinkWrite::lwKeepUserMode;
    std::string lTarget = pPath;
    mode_t lMode = pMode;
    struct stat lLink {};
    const bool lExists = ::lstat(pPath.c_str(), &lLink) == 0;
    if (lExists && S_ISLNK(lLink.st_mode)) {
        // A null result means either a link of another user or one that leads nowhere; the
        // ownership test below tells them apart.
        char* lResolved =
            lLink.st_uid == ::geteuid() ? ::realpath(pPath.c_str(), nullptr) : nullptr;
        if (lResolved) {
            struct stat lStat {};
            // When the target fails this test, lTarget stays pPath: the link itself is then
            // replaced under lwKeepUserMode and refused under lwPrivate.
            if (::lstat(lResolved, &lStat) == 0 && S_ISREG(lStat.st_mode) &&
                lStat.st_uid == ::geteuid()) {
                lTarget = lResolved;
                // The mask keeps the nine permission bits and drops the file type and the set-id
                // bits.
                lMode = lKeepMode ? lStat.st_mode & 0777 : pMode;
            }
            std::free(lResolved);
        } else if (lLink.st_uid == ::geteuid() && !lKeepMode) {
            if (std::string lMissing = DanglingLinkTarget(pPath); !lMissing.empty())
                lTarget = std::move(lMissing);
        }
        // A file of secrets is never redirected by a link that is not the
        // user's own way to it, nor does the user lose a link by a write.
        if (lTarget == pPath && !lKeepMode)
            throw EFileWriteError(pPath);
    } else if (lExists && S_ISREG(lLink.st_mode) && lLink.st_uid == ::geteuid() && lKeepMode) {
        lMode = lLink.st_mode & 0777;
    }
    try {
        WriteFileAtomically(lTarget, pContent, lMode);
    } catch (const EFileWriteError&) {
        throw EFileWriteError(pPath); // named as the caller knows it
    }
}

namespace {

bool IsFolder(const std::string& pPath)
{
    struct stat lStat {};
    return ::lstat(pPath.c_str(), &lStat) == 0 && S_ISDIR(lStat.st_mode);
}

} // namespace

std::string WriteNewFileAtomically(const std::string& pPath, std::string_view pContent,
                                   mode_t pMode)
{
    const std::string lTemp = WriteTemporaryBeside(pPath, pContent, pMode);
    const size_t lSlash = pPath.rfind('/');
    size_t lDot = pPath.rfind('.');
    // A dot before the last slash belongs to a folder: "/a.b/report" has no extension and its
    // second name is "/a.b/report_2", while "/a/report.txt" gives "/a/report_2.txt".
    if (lDot == std::string::npos || (lSlash != std::string::npos && lDot < lSlash))
        lDot = pPath.size();
    for (int lNumber = 1; lNumber <= 1000; ++lNumber) {
        const std::string lName = lNumber == 1 ? pPath
                                               : pPath.substr(0, lDot) + "_" +
                                                     std::to_string(lNumber) + pPath.substr(lDot);
        // A hard link appears complete and fails when the name is taken.
        if (::link(lTemp.c_str(), lName.c_str()) == 0) {
            ::unlink(lTemp.c_str());
            return lName;
        }
        if (errno == EEXIST && !IsFolder(lName))
            continue;
        if (errno == EEXIST)
            break;
        // A file system without hard links: reserve the name, then move the
        // complete content over the reservation.
        const int lFd = ::open(lName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, pMode);
        if (lFd < 0 && errno == EEXIST)
            continue;
        if (lFd >= 0) {
            ::close(lFd);
            if (::rename(lTemp.c_str(), lName.c_str()) == 0)
                return lName;
            ::unlink(lName.c_str());
        }
        // Any other error would likely meet the next number too, so the search ends and the
        // temporary file is removed.
        break;
    }
    ::unlink(lTemp.c_str());
    throw EFileWriteError(pPath);
}
