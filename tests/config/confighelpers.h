// Helpers shared by the configuration tests.
#pragma once

#include <functional>
#include <string>
#include <sys/resource.h>

#include "common/regional.h"
#include "support/tempdir.h"

// Runs pBody in a forked child whose files may not grow beyond pMaxBytes, so
// that a write fails even for root (as a full disk would). The exit code of
// the child is pBody's result (98: it threw, 97: it died).
int RunWithFileSizeLimit(rlim_t pMaxBytes, const std::function<int()>& pBody);

// 0: pWrite threw TIniWriteError worded "Unable to write to " + pPath;
// 1: nothing thrown; 2: another wording.
int ExpectWriteError(const std::string& pPath, const std::function<void()>& pWrite);

// Runs /usr/bin/python3 on pScript with pArguments; its standard output, or
// "python failed: <code>" when it does not end well.
std::string RunPython(const TTempDir& pDir, const std::string& pScript,
                      const std::vector<std::string>& pArguments);

// Restores the regional formats when the test ends.
class TRegionalGuard {
public:
    TRegionalGuard();
    ~TRegionalGuard();
    void Decimal(char pSeparator);

private:
    tyRegionalSettings FSaved;
};
