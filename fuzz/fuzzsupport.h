// Helpers shared by the fuzz targets: a private temporary folder per process
// and a stop that libFuzzer reports as a crash, with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

inline const std::string& FuzzTempDir()
{
    static const std::string lDir = [] {
        std::string lTemplate = "/tmp/pelfuzz-XXXXXX";
        if (!mkdtemp(lTemplate.data()))
            std::abort();
        return lTemplate;
    }();
    return lDir;
}

inline void FuzzWriteFile(const std::string& pPath, const void* pData, size_t pSize)
{
    FILE* lFile = std::fopen(pPath.c_str(), "wb");
    if (!lFile)
        std::abort();
    if (pSize && std::fwrite(pData, 1, pSize, lFile) != pSize)
        std::abort();
    std::fclose(lFile);
}

// A property of the code under test does not hold.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);         \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
