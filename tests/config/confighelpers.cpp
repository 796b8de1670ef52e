#include "confighelpers.h"

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "config/inifile.h"

int RunWithFileSizeLimit(rlim_t pMaxBytes, const std::function<int()>& pBody)
{
    const pid_t lPid = ::fork();
    if (lPid == 0) {
        std::signal(SIGXFSZ, SIG_IGN); // the write must fail with EFBIG, not kill the child
        struct rlimit lLimit {};
        ::getrlimit(RLIMIT_FSIZE, &lLimit);
        lLimit.rlim_cur = pMaxBytes;
        ::setrlimit(RLIMIT_FSIZE, &lLimit);
        int lCode = 98;
        try {
            lCode = pBody();
        } catch (...) { // any other exception is the failure code above
        }
        ::_exit(lCode);
    }
    int lStatus = 0;
    ::waitpid(lPid, &lStatus, 0);
    return WIFEXITED(lStatus) ? WEXITSTATUS(lStatus) : 97;
}

int ExpectWriteError(const std::string& pPath, const std::function<void()>& pWrite)
{
    try {
        pWrite();
    } catch (const TIniWriteError& lError) {
        return std::string(lError.what()) == "Unable to write to " + pPath ? 0 : 2;
    }
    return 1;
}

namespace {

std::string ShellQuoted(const std::string& pText)
{
    std::string lQuoted = "'";
    for (const char lChar : pText)
        lQuoted += lChar == '\'' ? std::string("'\\''") : std::string(1, lChar);
    return lQuoted + "'";
}

} // namespace

std::string RunPython(const TTempDir& pDir, const std::string& pScript,
                      const std::vector<std::string>& pArguments)
{
    WriteFileBytes(pDir.File("check.py"), pScript);
    std::string lCommand = "/usr/bin/python3 " + ShellQuoted(pDir.File("check.py"));
    for (const auto& lArgument : pArguments)
        lCommand += " " + ShellQuoted(lArgument);
    lCommand += " > " + ShellQuoted(pDir.File("python.out"));
    const int lCode = std::system(lCommand.c_str());
    if (lCode != 0)
        return "python failed: " + std::to_string(lCode);
    return ReadFileBytes(pDir.File("python.out"));
}

TRegionalGuard::TRegionalGuard()
    : FSaved(Regional())
{}

TRegionalGuard::~TRegionalGuard()
{
    SetRegional(FSaved);
}

void TRegionalGuard::Decimal(char pSeparator)
{
    tyRegionalSettings lSettings = FSaved;
    lSettings.DecimalSeparator = QLatin1Char(pSeparator);
    SetRegional(lSettings);
}
