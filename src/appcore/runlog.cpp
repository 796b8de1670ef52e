#include "runlog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/atomicfile.h"
#include "common/datetime.h"
#include "common/regional.h"
#include "common/trace.h"

void TRunLog::AddLogLine(const std::string& pText)
{
    FslLog.push_back(DateTimeToRegionalStr(Now()).toStdString() + RedactSecrets(pText));
}

void TRunLog::SaveRunLog()
{
    std::string lContent;
    for (const auto& lLine : FslLog)
        lContent += lLine + "\r\n";
    errno = 0;
    try {
        const std::string lWritten = WriteNewFileAtomically(FLogFile, lContent, 0600);
        if (lWritten != FLogFile) {
            // A run of the same second had the name: the trace names the file written.
            FLogFile = lWritten;
            SendDebug("FLogFile = \"" + FLogFile + "\"");
        }
    } catch (const EFileWriteError& lError) {
        // A scheduler mails standard error to the user: the run is not lost unseen.
        std::string lReason = lError.what();
        if (FFolderRefused)
            lReason += ": the data folder belongs to another user";
        else if (errno != 0)
            lReason += std::string(": ") + std::strerror(errno);
        std::fprintf(stderr, "%s\n", RedactSecrets(lReason).c_str());
        for (const auto& lLine : FslLog)
            std::fprintf(stderr, "%s\n", lLine.c_str());
        std::fflush(stderr);
        throw;
    }
}
