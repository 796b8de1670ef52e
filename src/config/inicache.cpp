#include "inicache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "common/filereading.h"
#include "common/trace.h"
#include "inifile.h"

namespace inistore {

namespace {

// A line longer than cMaxIniLineSize is no setting this program writes (its
// names and values stay far below), so it is skipped and the next write
// drops it: a file that an older build let grow past the read limit by one
// huge name still gives back every other setting.
bool ReadIniBytes(int pFd, const struct stat& pStat, std::string& pBytes, std::size_t& pSkipped,
                  std::string& pReason)
{
    pBytes.clear();
    pSkipped = 0;
    if (static_cast<std::size_t>(pStat.st_size) > cMaxIniScanSize) {
        pReason = "larger than " + std::to_string(cMaxIniScanSize) + " bytes";
        return false;
    }
    pBytes.reserve(std::min(static_cast<std::size_t>(pStat.st_size), cMaxOwnFileSize));
    std::size_t lLineStart = 0; // where the line being read begins in pBytes
    std::size_t lScanned = 0;
    bool lSkipping = false; // inside an overlong line, up to its line end
    std::vector<char> lBuffer(65536);
    for (;;) {
        const ssize_t lRead = ::read(pFd, lBuffer.data(), lBuffer.size());
        if (lRead < 0 && errno == EINTR)
            continue;
        if (lRead < 0) {
            pReason = std::string("read failed: ") + std::strerror(errno);
            pBytes.clear();
            return false;
        }
        if (lRead == 0)
            return true;
        // A file that grows while it is read is held to the caps as well.
        lScanned += static_cast<std::size_t>(lRead);
        if (lScanned > cMaxIniScanSize) {
            pReason = "larger than " + std::to_string(cMaxIniScanSize) + " bytes";
            pBytes.clear();
            return false;
        }
        std::string_view lChunk(lBuffer.data(), static_cast<std::size_t>(lRead));
        while (!lChunk.empty()) {
            const std::size_t lEol = lChunk.find('\n');
            const std::size_t lTake = lEol == std::string_view::npos ? lChunk.size() : lEol + 1;
            if (lSkipping)
                lSkipping = lEol == std::string_view::npos;
            else {
                pBytes.append(lChunk.data(), lTake);
                const std::size_t lEnd = lEol == std::string_view::npos ? 0 : 1;
                if (pBytes.size() - lLineStart - lEnd > cMaxIniLineSize) {
                    pBytes.resize(lLineStart);
                    ++pSkipped;
                    lSkipping = lEol == std::string_view::npos;
                } else if (lEol != std::string_view::npos)
                    lLineStart = pBytes.size();
                if (pBytes.size() > cMaxOwnFileSize) {
                    pReason = "larger than " + std::to_string(cMaxOwnFileSize) + " bytes";
                    pBytes.clear();
                    return false;
                }
            }
            lChunk.remove_prefix(lTake);
        }
    }
}

// The configuration is followed through a symbolic link only when the link
// and its target are the user's (a dotfile manager's link); the stamp is then
// the target's, so that a change made through the link is seen. A link of the
// user's to nothing reads as a missing file.
constexpr TLinkRule cIniLinks = TLinkRule::lrOwnedLink;

TFileStamp StampOfPath(const std::string& pPath)
{
    struct stat lStat {};
    std::string lReason;
    const int lFd = OpenRegularFile(pPath, cIniLinks, lStat, lReason);
    if (lFd < 0) {
        TFileStamp lStamp;
        lStamp.State = (errno == ENOENT || errno == ENOTDIR) ? TFileStamp::TState::Missing
                                                             : TFileStamp::TState::Unreadable;
        if (lStamp.State == TFileStamp::TState::Unreadable)
            lStamp.Reason = lReason;
        return lStamp;
    }
    ::close(lFd);
    return TFileStamp::FromStat(lStat);
}

} // namespace

TFileStamp TFileStamp::FromStat(const struct stat& pStat)
{
    TFileStamp lStamp;
    lStamp.State = TState::Present;
    lStamp.Device = pStat.st_dev;
    lStamp.Inode = pStat.st_ino;
    lStamp.Size = pStat.st_size;
    lStamp.MTimeNs =
        static_cast<std::int64_t>(pStat.st_mtim.tv_sec) * 1000000000 + pStat.st_mtim.tv_nsec;
    return lStamp;
}

bool TFileStamp::operator==(const TFileStamp& pOther) const
{
    return State == pOther.State && Reason == pOther.Reason && Device == pOther.Device &&
           Inode == pOther.Inode && Size == pOther.Size && MTimeNs == pOther.MTimeNs;
}

TIniCache& TIniCache::Instance()
{
    static TIniCache lCache;
    return lCache;
}

TCachedFile TIniCache::Load(const std::string& pPath)
{
    const TFileStamp lStamp = StampOfPath(pPath);
    {
        const std::lock_guard lLock(FMutex);
        const auto lIt = FFiles.find(pPath);
        if (lIt != FFiles.end() && lIt->second.Stamp == lStamp)
            return lIt->second;
    }
    TCachedFile lFile = ReadFile(pPath, lStamp);
    const std::lock_guard lLock(FMutex);
    FFiles[pPath] = lFile;
    return lFile;
}

void TIniCache::Store(const std::string& pPath, std::shared_ptr<const TIniDocument> pDocument)
{
    const TFileStamp lStamp = StampOfPath(pPath);
    const std::lock_guard lLock(FMutex);
    if (lStamp.State == TFileStamp::TState::Present)
        FFiles[pPath] = TCachedFile{lStamp, std::move(pDocument)};
    else
        FFiles.erase(pPath);
}

TCachedFile TIniCache::ReadFile(const std::string& pPath, const TFileStamp& pStamp)
{
    static const auto cEmpty = std::make_shared<const TIniDocument>();
    if (pStamp.State != TFileStamp::TState::Present)
        return TCachedFile{pStamp, cEmpty};
    // Not through a planted link, never stalled by a FIFO, never flooded.
    struct stat lStat {};
    std::string lReason;
    const int lFd = OpenRegularFile(pPath, cIniLinks, lStat, lReason);
    if (lFd < 0) {
        TFileStamp lStamp;
        lStamp.State = (errno == ENOENT || errno == ENOTDIR) ? TFileStamp::TState::Missing
                                                             : TFileStamp::TState::Unreadable;
        lStamp.Reason = lReason;
        return TCachedFile{lStamp, cEmpty};
    }
    // The file holds scrambled secrets: others may not even read those
    // (best effort, the settings are still read when this fails).
    if ((lStat.st_mode & 077) != 0)
        ::fchmod(lFd, 0600);
    // The stamp of what is actually read, in case the file was replaced
    // between the look and the open.
    std::string lBytes;
    std::size_t lSkipped = 0;
    const bool lOk = ReadIniBytes(lFd, lStat, lBytes, lSkipped, lReason);
    ::close(lFd);
    if (lSkipped > 0)
        SendDebugWarning("Configuration file \"" + pPath + "\": " + std::to_string(lSkipped) +
                         " line(s) longer than " + std::to_string(cMaxIniLineSize) +
                         " bytes skipped; the next write leaves them out");
    if (!lOk) {
        TFileStamp lStamp;
        lStamp.State = TFileStamp::TState::Unreadable;
        lStamp.Reason = lReason;
        return TCachedFile{lStamp, cEmpty};
    }
    return TCachedFile{TFileStamp::FromStat(lStat),
                       std::make_shared<const TIniDocument>(TIniDocument::Parse(lBytes))};
}

} // namespace inistore
