/*
 * Opens files, checks what was really opened, and reads them up to a size cap, with a reason text
 * for a failure. ReadWholeFile calls ReadRegularFile, which opens through OpenRegularFile, reads
 * through ReadOpenFile and closes the descriptor itself. The errno left by OpenRegularFile is what
 * tells a missing file from a refused one, so it has to be looked at before another call can
 * change it. ReadWholeFile turns both outcomes into EFileReadError.
 */
#include "filereading.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string ErrorText(int pError)
{
    std::string lText = std::strerror(pError);
    // Lower case lets the text follow a colon in a message: "Permission denied" becomes
    // "permission denied".
    if (!lText.empty())
        lText[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lText[0])));
    return lText;
}

} // namespace

// On success the caller owns the descriptor and must close it; on failure none is left open.
int OpenRegularFile(const std::string& pPath, TLinkRule pLinks, struct stat& pStat,
                    std::string& pReason)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    int lFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    bool lLink = false;
    if (pLinks == TLinkRule::lrNoFollow)
        lFlags |= O_NOFOLLOW;
    else {
        struct stat lLinkStat {};
        // A failing lstat is passed over here, since the open below meets the same path and
        // reports its own errno.
        if (::lstat(pPath.c_str(), &lLinkStat) == 0 && S_ISLNK(lLinkStat.st_mode)) {
            lLink = true;
            if (lLinkStat.st_uid != ::geteuid()) {
                pReason = "a symbolic link of another user";
                errno = EACCES;
                return -1;
            }
        }
    }
    // A device or a FIFO is not even opened (opening one can act on it); the
    // look after the open below is what holds if the path changes meanwhile.
    struct stat lLook {};
    const int lLooked = pLinks == TLinkRule::lrNoFollow ? ::lstat(pPath.c_str(), &lLook)
                                                        : ::stat(pPath.c_str(), &lLook);
    // A link seen by lstat is let through, so that the open with O_NOFOLLOW fails with ELOOP and
    // yields the reason "a symbolic link".
    if (lLooked == 0 && !S_ISREG(lLook.st_mode) && !S_ISLNK(lLook.st_mode)) {
        pReason = "not a regular file";
        errno = EINVAL;
        return -1;
    }
    const int lFd = ::open(pPath.c_str(), lFlags);
    if (lFd < 0) {
        // Kept aside because building the reason text may change errno.
        const int lError = errno;
        pReason = lError == ELOOP ? "a symbolic link" : ErrorText(lError);
        errno = lError;
        return -1;
    }
    const char* lRefusal = nullptr;
    // These checks ask the descriptor, not the path, so swapping the file after the open cannot
    // mislead them.
    if (::fstat(lFd, &pStat) != 0)
        lRefusal = "cannot be examined";
    else if (!S_ISREG(pStat.st_mode))
        lRefusal = "not a regular file";
    else if (lLink && pStat.st_uid != ::geteuid())
        lRefusal = "a symbolic link to a file of another user";
    else if (::fcntl(lFd, F_SETFL, ::fcntl(lFd, F_GETFL) & ~O_NONBLOCK) != 0)
        lRefusal = "cannot be examined";
    if (lRefusal) {
        ::close(lFd);
        pReason = lRefusal;
        // Set after the close, which may change errno, and never ENOENT, so the caller sees a
        // refusal.
        errno = EINVAL;
        return -1;
    }
    return lFd;
}

bool ReadOpenFile(int pFd, const struct stat& pStat, std::size_t pMaxSize, std::string& pBytes,
                  std::string& pReason)
{
    const std::string lTooLarge = "larger than " + std::to_string(pMaxSize) + " bytes";
    pBytes.clear();
    // The cap is inclusive: a file of exactly pMaxSize bytes passes.
    if (static_cast<std::size_t>(pStat.st_size) > pMaxSize) {
        pReason = lTooLarge;
        return false;
    }
    pBytes.reserve(static_cast<std::size_t>(pStat.st_size));
    char lBuffer[65536];
    for (;;) {
        const ssize_t lRead = ::read(pFd, lBuffer, sizeof lBuffer);
        // A signal interrupted the read before any byte came, so it is simply repeated.
        if (lRead < 0 && errno == EINTR)
            continue;
        if (lRead < 0) {
            pReason = ErrorText(errno);
            pBytes.clear();
            return false;
        }
        if (lRead == 0)
            return true;
        // A file that grows while it is read is held to the cap as well.
        if (pBytes.size() + static_cast<std::size_t>(lRead) > pMaxSize) {
            pReason = lTooLarge;
            pBytes.clear();
            return false;
        }
        pBytes.append(lBuffer, static_cast<std::size_t>(lRead));
    }
}

tyFileContent ReadRegularFile(const std::string& pPath, TLinkRule pLinks, std::size_t pMaxSize)
{
    tyFileContent lContent;
    const int lFd = OpenRegularFile(pPath, pLinks, lContent.Stat, lContent.Reason);
    if (lFd < 0) {
        const bool lMissing = errno == ENOENT || errno == ENOTDIR;
        lContent.State = lMissing ? tyFileContent::TState::Missing : tyFileContent::TState::Refused;
        if (lMissing)
            lContent.Reason.clear();
        return lContent;
    }
    const bool lOk = ReadOpenFile(lFd, lContent.Stat, pMaxSize, lContent.Bytes, lContent.Reason);
    ::close(lFd);
    lContent.State = lOk ? tyFileContent::TState::Read : tyFileContent::TState::Refused;
    return lContent;
}

std::string ReadWholeFile(const std::string& pPath, TLinkRule pLinks, std::size_t pMaxSize)
{
    tyFileContent lContent = ReadRegularFile(pPath, pLinks, pMaxSize);
    if (lContent.State == tyFileContent::TState::Missing)
        throw EFileReadError(pPath, "no such file");
    if (lContent.State == tyFileContent::TState::Refused)
        throw EFileReadError(pPath, lContent.Reason);
    // A member is not moved implicitly on return; without std::move the bytes would be copied.
    return std::move(lContent.Bytes);
}
