// The configuration file: an INI store with the habits of the Windows profile
// functions, so that files written by hand or by older installations read
// the same way.
//
// - Section and key names match without regard to letter case; the first
//   section (and the first key in it) of a given name is the one used.
// - The order of the file is kept, and so is every line that is not a section
//   header or a key (comments, blank lines, garbage).
// - On reading, blanks around a value and one pair of enclosing quotes (" or ')
//   are dropped; escapes that a write made ("%0A", "%3D", …) are read back. A missing file, section
//   or key gives the default; reading never fails (an unreadable file reads as all defaults).
// - A key written for the first time goes to the end of its section, a new
//   section to the end of the file; a key written again keeps its place.
// - The file is UTF-8 without byte-order mark; a file that is not valid UTF-8
//   (carried over from Windows) is read as Windows-1252 and written back as UTF-8.
// - Every write replaces the whole file at once (temporary file, flush,
//   rename), mode 0600, so the file on disk is always a complete version.
// - A symbolic link at the path is followed, for reading and writing, only
//   when the link and its target are the user's; the link stays a link and
//   the target is kept 0600 (one readable by others is made 0600 when read).
//   A link of the user's to nothing reads as a missing file, and the first
//   write creates its target. Any other link, or a link to what is no
//   regular file, makes the file unreadable (ReadError says why) and is
//   never written over.
//   Several writes in a row each reach the disk at once; between
//   BeginUpdate/EndUpdate (or inside a TBatch) they reach it together.
//
// - Reading holds the file to bounds: a line longer than cMaxIniLineSize
//   bytes (line end not counted) is skipped, with a trace warning, and left
//   out when the file is next written; the rest must come to at most
//   cMaxOwnFileSize bytes, and a file larger than cMaxIniScanSize is not
//   read at all. A file past either of these two reads as all defaults and
//   is not written over (ReadError says why).
//
// Parsed files are kept in a process-wide cache keyed by the path and checked
// against the file's identity, size and modification time on every read, so
// repeated reads cost a lookup; our own writes refresh the cache.
//
// An object is meant for one thread; different objects may be used from
// different threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/atomicfile.h"
#include "common/commontypes.h"
#include "common/filereading.h"

// The file system refused the file; what() is "Unable to write to " + the path.
class TIniWriteError : public EFileWriteError {
public:
    explicit TIniWriteError(const std::string& pPath)
        : EFileWriteError(pPath)
    {}
};

inline constexpr std::size_t cMaxIniLineSize = 1024 * 1024;
inline constexpr std::size_t cMaxIniScanSize = 16 * cMaxOwnFileSize;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. A
// file that is not UTF-8 is read as Windows-1252, so whatever is stored must
// be UTF-8 text for the file's other non-ASCII texts to read back.
bool IsValidUtf8(std::string_view pBytes);

class TIniFile {
public:
    explicit TIniFile(std::string pPath);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return FPath; }

    // ---- reading (inside an update, the pending changes are seen)

    // A key present with an empty value reads as the empty text.
    std::string ReadString(const std::string& pSection, const std::string& pKey,
                           const std::string& pDefault) const;
    // Decimal, or hexadecimal after "0x" or "$" (up to 32 bits, taken as
    // signed); an optional sign first. Empty or anything else: the default.
    int ReadInteger(const std::string& pSection, const std::string& pKey, int pDefault) const;
    // An integer by the rule above; non-zero is true.
    bool ReadBool(const std::string& pSection, const std::string& pKey, bool pDefault) const;
    // Days since 1899-12-30 written with the regional decimal separator in
    // force now; a text that does not convert under it gives the default.
    TDateTime ReadDateTime(const std::string& pSection, const std::string& pKey,
                           TDateTime pDefault) const;

    // Why the file is there but cannot be read ("not a regular file",
    // "permission denied", "a symbolic link of another user", …); "" when it can be read or
    // is missing. Reads then give the defaults.
    std::string ReadError() const;

    bool SectionExists(const std::string& pSection) const;
    bool ValueExists(const std::string& pSection, const std::string& pKey) const;
    // Key names of a section as written in the file, in file order.
    std::vector<std::string> ReadSectionKeys(const std::string& pSection) const;
    // Section names as written in the file, in file order.
    std::vector<std::string> ReadSections() const;

    // ---- writing (each throws TIniWriteError when the file cannot be
    // replaced; the file on disk is then the previous version)

    // Names and values are stored so that they read back as given: what the
    // format cannot hold (line breaks, blanks at the ends of a name, "=" or a
    // leading "[", ";" or "#" in a name) is escaped as "%" and two hex
    // digits; ordinary names and values are written as they are. A blank key
    // name is not stored.
    void WriteString(const std::string& pSection, const std::string& pKey,
                     const std::string& pValue);
    void WriteInteger(const std::string& pSection, const std::string& pKey, int pValue);
    // "1" or "0".
    void WriteBool(const std::string& pSection, const std::string& pKey, bool pValue);
    // Rounded to 15 significant digits, no trailing zeros, no grouping,
    // the regional decimal separator.
    void WriteDateTime(const std::string& pSection, const std::string& pKey, TDateTime pValue);
    // Removes every section of that name with all its lines.
    void EraseSection(const std::string& pSection);
    void DeleteKey(const std::string& pSection, const std::string& pKey);

    // ---- writing several keys in one replacement of the file

    // Until the matching EndUpdate, writes are kept in memory (reads of this
    // object see them). Calls nest; the outermost EndUpdate writes the file
    // once, all changes or none: on TIniWriteError nothing of the update is
    // on disk and the update is over.
    void BeginUpdate();
    void EndUpdate();
    // Drops every pending change and ends the update at all levels.
    void CancelUpdate();
    bool Updating() const;

    // Scoped update: Commit() writes; leaving the scope without Commit (an
    // exception on the way) drops the pending changes, so the file keeps its
    // previous version.
    class TBatch {
    public:
        explicit TBatch(TIniFile& pIni);
        ~TBatch();
        TBatch(const TBatch&) = delete;
        TBatch& operator=(const TBatch&) = delete;
        void Commit();

    private:
        TIniFile& FIni;
        bool FOpen = true;
    };

private:
    struct TPending; // changes of an update (inifile.cpp)

    std::string FPath;
    std::unique_ptr<TPending> FPending;
    int FUpdateDepth = 0;
};
