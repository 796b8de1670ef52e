// The peak resident memory of the test process, for the tests whose fault is
// "eats gigabytes": reset before the case, read after it.
#pragma once

#include <fstream>
#include <string>

// Forgets the peak so far (Linux: "5" to /proc/self/clear_refs); false when
// the system refuses, and the peak then counts from the start of the process.
inline bool ResetPeakMemory()
{
    std::ofstream lOut("/proc/self/clear_refs");
    lOut << "5";
    lOut.flush();
    return static_cast<bool>(lOut);
}

// VmHWM of /proc/self/status in kibibytes; -1 when it cannot be read.
inline long PeakMemoryKiB()
{
    std::ifstream lIn("/proc/self/status");
    std::string lLine;
    while (std::getline(lIn, lLine))
        if (lLine.rfind("VmHWM:", 0) == 0)
            return std::stol(lLine.substr(6));
    return -1;
}

// VmRSS of /proc/self/status in kibibytes (now); -1 when it cannot be read.
inline long ResidentMemoryKiB()
{
    std::ifstream lIn("/proc/self/status");
    std::string lLine;
    while (std::getline(lIn, lLine))
        if (lLine.rfind("VmRSS:", 0) == 0)
            return std::stol(lLine.substr(6));
    return -1;
}
