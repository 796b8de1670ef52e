// Replaces a file in one step: the content goes to a temporary file in the
// same folder, is flushed to disk, then renamed over the target. A crash or a
// full disk leaves either the old file or the new one, never half of one.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>

// Thrown when the file system refuses the file; what() is "Unable to write to <path>".
class EFileWriteError : public std::runtime_error {
public:
    explicit EFileWriteError(const std::string& pPath)
        : std::runtime_error("Unable to write to " + pPath), FPath(pPath) {}
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

void WriteFileAtomically(const std::string& pPath, std::string_view pContent, mode_t pMode);

// Writes pContent to a new temporary file beside pPath (flushed to disk, mode
// pMode) and returns its name; the caller renames or links it into place.
// Throws EFileWriteError for pPath when the file system refuses.
std::string WriteTemporaryBeside(const std::string& pPath, std::string_view pContent, mode_t pMode);
