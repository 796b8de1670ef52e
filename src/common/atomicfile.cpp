#include "atomicfile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string WriteTemporaryBeside(const std::string& pPath, std::string_view pContent, mode_t pMode)
{
    std::string lTemp = pPath + ".XXXXXX";
    const int lFd = ::mkstemp(lTemp.data());
    if (lFd < 0)
        throw EFileWriteError(pPath);
    bool lOk = ::fchmod(lFd, pMode) == 0;
    const char* lData = pContent.data();
    size_t lLeft = pContent.size();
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
