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
        : std::runtime_error("Unable to write to " + pPath)
        , FPath(pPath)
    {}
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

// From now on every write below pFolder (a path ending with "/") is refused
// with EFileWriteError: a folder the program must not trust (another user's)
// gets none of its files, whichever routine writes them. "" refuses nothing.
void RefuseWritesUnder(const std::string& pFolder);

// A symbolic link at pPath is replaced, never followed.
void WriteFileAtomically(const std::string& pPath, std::string_view pContent, mode_t pMode);

// What a write through a link does with the file it reaches.
enum class TLinkWrite {
    // A file of the user's that is there already keeps its permission bits:
    // the user chose them; pMode is for a file the program creates.
    lwKeepUserMode,
    // The file always gets pMode (a file holding secrets stays the owner's
    // only), and a link of the user's to a name not taken yet in an existing
    // folder creates its target there (a dotfile manager's link made before
    // the file). Any other link is refused (EFileWriteError), not replaced.
    lwPrivate,
};

// As WriteFileAtomically, but a symbolic link at pPath that belongs to the
// user and leads to a regular file of the user is kept: its target is
// replaced (a text shared through a link stays shared). Under
// lwKeepUserMode any other link is replaced by a regular file.
void WriteFileAtomicallyThroughLink(const std::string& pPath, std::string_view pContent,
                                    mode_t pMode, TLinkWrite pRule = TLinkWrite::lwKeepUserMode);

// Writes a new file, complete before its name appears, under pPath or, when
// that name is taken, under the first free one of pPath with "_2", "_3", …
// before its extension; never replaces a file. A folder at pPath is no file
// that took the name: the write is refused. Returns the name used.
std::string WriteNewFileAtomically(const std::string& pPath, std::string_view pContent,
                                   mode_t pMode);

// Writes pContent to a new temporary file beside pPath (flushed to disk, mode
// pMode) and returns its name; the caller renames or links it into place.
// Throws EFileWriteError for pPath when the file system refuses.
std::string WriteTemporaryBeside(const std::string& pPath, std::string_view pContent, mode_t pMode);
