/*
 * Gives each object its own new folder, deleted with its contents in the destructor, and reads and
 * writes whole files as raw bytes.
 */
#include "tempdir.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

TTempDir::TTempDir()
{
    std::string lTemplate = (std::filesystem::temp_directory_path() / "pelvt-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and lTemplate
    // then holds the real name.
    if (!mkdtemp(lTemplate.data()))
        throw std::runtime_error("mkdtemp failed");
    FPath = lTemplate;
}

TTempDir::~TTempDir()
{
    // The error_code overloads report failures here instead of throwing out of a destructor.
    std::error_code lError;
    // Tests may leave read-only folders behind; make them writable before removal.
    for (auto lIt = std::filesystem::recursive_directory_iterator(FPath, lError);
         !lError && lIt != std::filesystem::recursive_directory_iterator(); lIt.increment(lError))
        std::filesystem::permissions(lIt->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, lError);
    std::filesystem::remove_all(FPath, lError); // best effort: a leftover temp folder is harmless
}

std::string TTempDir::File(const std::string& pName) const
{
    return FPath + "/" + pName;
}

std::string ReadFileBytes(const std::string& pPath)
{
    std::ifstream lIn(pPath, std::ios::binary);
    std::ostringstream lOut;
    // A missing file leaves lIn without data, so nothing is inserted and the result is "".
    lOut << lIn.rdbuf();
    return lOut.str();
}

void WriteFileBytes(const std::string& pPath, const std::string& pBytes)
{
    std::ofstream lOut(pPath, std::ios::binary | std::ios::trunc);
    lOut << pBytes;
}
