// Reading the program's own files so that whatever stands at their path
// cannot stall or flood the run: only regular files are read, the open never
// blocks (a FIFO is refused at once, not waited on), and a file larger than a
// cap is refused before it is read.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

// How a symbolic link at the path itself is met.
enum class TLinkRule {
    lrNoFollow,  // refused: a planted link never redirects the program's own files
    lrOwnedLink, // followed only when the link and its target belong to the user
};

inline constexpr std::size_t cMaxOwnFileSize = 16 * 1024 * 1024;

struct tyFileContent {
    enum class TState { Read, Missing, Refused };
    TState State = TState::Missing;
    std::string Bytes;
    std::string Reason;  // Refused: "not a regular file", "permission denied", …
    struct stat Stat {}; // Read: the file that was read
};

// Opens pPath for reading under the rules above and returns the descriptor
// (blocking again), with pStat filled; -1 with pReason and errno set
// otherwise (errno ENOENT or ENOTDIR: missing).
int OpenRegularFile(const std::string& pPath, TLinkRule pLinks, struct stat& pStat,
                    std::string& pReason);

// Reads what is left of an opened regular file into pBytes; false with
// pReason when it cannot be read or holds more than pMaxSize bytes.
bool ReadOpenFile(int pFd, const struct stat& pStat, std::size_t pMaxSize, std::string& pBytes,
                  std::string& pReason);

tyFileContent ReadRegularFile(const std::string& pPath, TLinkRule pLinks,
                              std::size_t pMaxSize = cMaxOwnFileSize);

// Thrown when a file that is there cannot be read; what() is "Unable to read
// <path>: <reason>".
class EFileReadError : public std::runtime_error {
public:
    EFileReadError(const std::string& pPath, const std::string& pReason)
        : std::runtime_error("Unable to read " + pPath + ": " + pReason)
        , FPath(pPath)
        , FReason(pReason)
    {}
    const std::string& Path() const { return FPath; }
    const std::string& Reason() const { return FReason; }

private:
    std::string FPath;
    std::string FReason;
};

// The whole content of a file that must be there; throws EFileReadError
// (a missing file too).
std::string ReadWholeFile(const std::string& pPath, TLinkRule pLinks = TLinkRule::lrNoFollow,
                          std::size_t pMaxSize = cMaxOwnFileSize);
