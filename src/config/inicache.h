// Internal to the INI store (inifile.h): the process-wide cache of parsed
// files, keyed by the path and checked against the file's identity, size and
// modification time on every read, so that repeated reads cost a lookup.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "inidocument.h"

namespace inistore {

// What tells a file version from another without reading it.
struct TFileStamp {
    enum class TState { Missing, Unreadable, Present } State = TState::Missing;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    std::int64_t MTimeNs = 0;
    std::string Reason; // Unreadable: why

    static TFileStamp FromStat(const struct stat& pStat);
    bool operator==(const TFileStamp& pOther) const;
};

struct TCachedFile {
    TFileStamp Stamp;
    std::shared_ptr<const TIniDocument> Document;
};

class TIniCache {
public:
    static TIniCache& Instance();

    // The file as it is now: from the cache when its stamp has not changed,
    // else read and parsed anew (a missing or unreadable file: an empty
    // document).
    TCachedFile Load(const std::string& pPath);
    // What our own write has just put at pPath.
    void Store(const std::string& pPath, std::shared_ptr<const TIniDocument> pDocument);

private:
    static TCachedFile ReadFile(const std::string& pPath, const TFileStamp& pStamp);

    std::mutex FMutex;
    std::map<std::string, TCachedFile> FFiles;
};

} // namespace inistore
