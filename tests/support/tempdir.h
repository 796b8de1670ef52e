// A temporary folder that is removed with its contents when the test ends.
#pragma once

#include <string>

class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::string& Path() const { return FPath; }
    // Path + "/" + pName.
    std::string File(const std::string& pName) const;

private:
    std::string FPath;
};

// Whole content of a file ("" when missing).
std::string ReadFileBytes(const std::string& pPath);
void WriteFileBytes(const std::string& pPath, const std::string& pBytes);
