// Counts how often a file is replaced (renamed over or created under its
// name) from now on, by watching its folder: a test sees how many writes
// reached the disk without being told by the code under test.
#pragma once

#include <string>

class TFileReplacements {
public:
    explicit TFileReplacements(const std::string& pPath);
    ~TFileReplacements();
    TFileReplacements(const TFileReplacements&) = delete;
    TFileReplacements& operator=(const TFileReplacements&) = delete;
    // The replacements since the start (the events already queued are read).
    int Count();

private:
    int FFd = -1;
    std::string FName;
    int FCount = 0;
};
