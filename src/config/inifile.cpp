#include "inifile.h"

#include <QString>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "common/filereading.h"
#include "common/regional.h"
#include "common/textutil.h"
#include "common/trace.h"

namespace {

// ---------------------------------------------------------------- text helpers

// The value as a reader gets it: blanks around dropped, then one pair of
// enclosing quotes.
std::string ReadForm(std::string_view pRaw)
{
    std::string lValue = Trimmed(pRaw);
    if (lValue.size() >= 2 && (lValue.front() == '"' || lValue.front() == '\'') &&
        lValue.back() == lValue.front())
        lValue = lValue.substr(1, lValue.size() - 2);
    return lValue;
}

// ---------------------------------------------------------------- escapes
//
// Names and values come from outside too (status and priority names of the
// service). What the format cannot hold is written as "%" and two upper-case
// hex digits, so that no name or value can start a section, end a key early,
// become a comment or add lines. Only the escapes of the characters that may
// need one are read back, so an ordinary text that holds a "%" reads as
// written; a "%" is escaped only where it would otherwise read as an escape.

// In a name: blanks and controls (escaped at the ends and for every control
// inside), "[" ";" "#" (at the start), "=" and "]" (anywhere), "%".
bool NameEscapable(unsigned char pChar)
{
    return pChar <= ' ' || pChar == '[' || pChar == ']' || pChar == ';' || pChar == '#' ||
           pChar == '=' || pChar == '%';
}

// In a value: the line breaks, and "%".
bool ValueEscapable(unsigned char pChar)
{
    return pChar == '\r' || pChar == '\n' || pChar == '%';
}

int HexDigit(char pChar)
{
    if (pChar >= '0' && pChar <= '9')
        return pChar - '0';
    if (pChar >= 'A' && pChar <= 'F')
        return pChar - 'A' + 10;
    return -1;
}

// The character of an escape that starts at pAt, or -1.
int EscapeAt(std::string_view pText, size_t pAt, bool (*pEscapable)(unsigned char))
{
    if (pAt + 2 >= pText.size() || pText[pAt] != '%')
        return -1;
    const int lHigh = HexDigit(pText[pAt + 1]);
    const int lLow = HexDigit(pText[pAt + 2]);
    if (lHigh < 0 || lLow < 0)
        return -1;
    const int lChar = lHigh * 16 + lLow;
    return pEscapable(static_cast<unsigned char>(lChar)) ? lChar : -1;
}

void AppendEscape(std::string& pOut, unsigned char pChar)
{
    static constexpr char cHex[] = "0123456789ABCDEF";
    pOut += '%';
    pOut += cHex[pChar >> 4];
    pOut += cHex[pChar & 0x0F];
}

std::string Unescaped(std::string_view pText, bool (*pEscapable)(unsigned char))
{
    std::string lOut;
    lOut.reserve(pText.size());
    for (size_t i = 0; i < pText.size(); ++i) {
        const int lChar = EscapeAt(pText, i, pEscapable);
        if (lChar < 0)
            lOut += pText[i];
        else {
            lOut += static_cast<char>(lChar);
            i += 2;
        }
    }
    return lOut;
}

// pSection: the name goes between "[" and "]" of a section header.
std::string EscapedName(std::string_view pName, bool pSection)
{
    size_t lFirst = 0;
    while (lFirst < pName.size() && static_cast<unsigned char>(pName[lFirst]) <= ' ')
        ++lFirst;
    size_t lLast = pName.size();
    while (lLast > lFirst && static_cast<unsigned char>(pName[lLast - 1]) <= ' ')
        --lLast;
    std::string lOut;
    lOut.reserve(pName.size());
    for (size_t i = 0; i < pName.size(); ++i) {
        const auto lChar = static_cast<unsigned char>(pName[i]);
        const bool lEscape = i < lFirst || i >= lLast || lChar < ' ' || lChar == '=' ||
                             (lChar == ']' && pSection) ||
                             (i == 0 && (lChar == '[' || lChar == ';' || lChar == '#')) ||
                             EscapeAt(pName, i, NameEscapable) >= 0;
        if (lEscape)
            AppendEscape(lOut, lChar);
        else
            lOut += static_cast<char>(lChar);
    }
    return lOut;
}

std::string EscapedValue(std::string_view pValue)
{
    std::string lOut;
    lOut.reserve(pValue.size());
    for (size_t i = 0; i < pValue.size(); ++i) {
        const auto lChar = static_cast<unsigned char>(pValue[i]);
        if (lChar == '\r' || lChar == '\n' || EscapeAt(pValue, i, ValueEscapable) >= 0)
            AppendEscape(lOut, lChar);
        else
            lOut += static_cast<char>(lChar);
    }
    return lOut;
}

std::string UnescapedName(std::string_view pName)
{
    return Unescaped(pName, NameEscapable);
}

// The value as a reader gets it, escapes read back.
std::string ReadValue(std::string_view pRaw)
{
    return Unescaped(ReadForm(pRaw), ValueEscapable);
}

// Names are compared case-folded; most are ASCII, which needs no conversion.
std::string Folded(std::string_view pName)
{
    std::string lResult(pName);
    bool lAscii = true;
    for (char& lChar : lResult) {
        if (static_cast<unsigned char>(lChar) >= 0x80)
            lAscii = false;
        else if (lChar >= 'A' && lChar <= 'Z')
            lChar = static_cast<char>(lChar - 'A' + 'a');
    }
    if (lAscii)
        return lResult;
    return QString::fromUtf8(pName.data(), static_cast<qsizetype>(pName.size()))
        .toCaseFolded()
        .toUtf8()
        .toStdString();
}

} // namespace

bool IsValidUtf8(std::string_view pBytes)
{
    size_t lPos = 0;
    const size_t lSize = pBytes.size();
    while (lPos < lSize) {
        const auto lByte = static_cast<unsigned char>(pBytes[lPos]);
        if (lByte < 0x80) {
            ++lPos;
            continue;
        }
        size_t lLength = 0;
        std::uint32_t lCode = 0;
        if ((lByte & 0xE0) == 0xC0) {
            lLength = 2;
            lCode = lByte & 0x1F;
        } else if ((lByte & 0xF0) == 0xE0) {
            lLength = 3;
            lCode = lByte & 0x0F;
        } else if ((lByte & 0xF8) == 0xF0) {
            lLength = 4;
            lCode = lByte & 0x07;
        } else
            return false;
        if (lPos + lLength > lSize)
            return false;
        for (size_t i = 1; i < lLength; ++i) {
            const auto lNext = static_cast<unsigned char>(pBytes[lPos + i]);
            if ((lNext & 0xC0) != 0x80)
                return false;
            lCode = (lCode << 6) | (lNext & 0x3F);
        }
        const bool lOverlong = (lLength == 2 && lCode < 0x80) || (lLength == 3 && lCode < 0x800) ||
                               (lLength == 4 && lCode < 0x10000);
        if (lOverlong || lCode > 0x10FFFF || (lCode >= 0xD800 && lCode <= 0xDFFF))
            return false;
        lPos += lLength;
    }
    return true;
}

namespace {

std::string DecimalSeparatorUtf8()
{
    return QString(Regional().DecimalSeparator).toUtf8().toStdString();
}

// ---------------------------------------------------------------- the parsed file

struct TIniEntry {
    std::string Line; // as in the file, without line end
    bool IsKey = false;
    std::string RawKey; // as written, blanks around removed
    std::string Key;    // the name it stands for (escapes read back)
    std::string Value;  // read form, escapes read back
};

struct TIniSection {
    bool HasHeader = true; // false only for the lines before the first header
    std::string Name;
    std::string Header;
    std::vector<TIniEntry> Entries;
    std::unordered_map<std::string, size_t> KeyIndex; // folded key -> first entry

    void Reindex()
    {
        KeyIndex.clear();
        for (size_t i = 0; i < Entries.size(); ++i)
            if (Entries[i].IsKey)
                KeyIndex.emplace(Folded(Entries[i].Key), i);
    }

    const TIniEntry* Find(const std::string& pFoldedKey) const
    {
        const auto lIt = KeyIndex.find(pFoldedKey);
        return lIt == KeyIndex.end() ? nullptr : &Entries[lIt->second];
    }
};

struct TIniDocument {
    std::vector<TIniSection> Sections{TIniSection{false, {}, {}, {}, {}}};
    std::unordered_map<std::string, size_t> SectionIndex; // folded name -> first section
    bool CrLf = false;

    void Reindex()
    {
        SectionIndex.clear();
        for (size_t i = 1; i < Sections.size(); ++i)
            SectionIndex.emplace(Folded(Sections[i].Name), i);
    }

    // Names are looked up in the form a write stores them in.
    static std::string NameKey(const std::string& pName) { return Folded(pName); }

    const TIniSection* Find(const std::string& pSection) const
    {
        const auto lIt = SectionIndex.find(NameKey(pSection));
        return lIt == SectionIndex.end() ? nullptr : &Sections[lIt->second];
    }

    const TIniEntry* Find(const std::string& pSection, const std::string& pKey) const
    {
        const TIniSection* lSection = Find(pSection);
        return lSection ? lSection->Find(NameKey(pKey)) : nullptr;
    }

    static TIniDocument Parse(std::string_view pBytes)
    {
        std::string lText;
        if (pBytes.substr(0, 3) == "\xEF\xBB\xBF")
            pBytes.remove_prefix(3);
        if (IsValidUtf8(pBytes))
            lText = std::string(pBytes);
        else
            lText = Windows1252ToUtf8(pBytes);

        TIniDocument lDoc;
        size_t lPos = 0;
        bool lFirstLine = true;
        while (lPos < lText.size()) {
            size_t lEnd = lText.find('\n', lPos);
            if (lEnd == std::string::npos)
                lEnd = lText.size();
            std::string_view lLine(lText.data() + lPos, lEnd - lPos);
            if (!lLine.empty() && lLine.back() == '\r') {
                lLine.remove_suffix(1);
                if (lFirstLine)
                    lDoc.CrLf = true;
            }
            lFirstLine = false;
            lDoc.AddLine(lLine);
            lPos = lEnd + 1;
        }
        lDoc.Reindex();
        for (auto& lSection : lDoc.Sections)
            lSection.Reindex();
        return lDoc;
    }

    std::string Serialize() const
    {
        const char* lEol = CrLf ? "\r\n" : "\n";
        std::string lOut;
        for (const auto& lSection : Sections) {
            if (lSection.HasHeader)
                lOut.append(lSection.Header).append(lEol);
            for (const auto& lEntry : lSection.Entries)
                lOut.append(lEntry.Line).append(lEol);
        }
        return lOut;
    }

    void Write(const std::string& pSection, const std::string& pKey, const std::string& pValue)
    {
        // One stray byte would make the whole file read as Windows-1252 and
        // change every other non-ASCII name and value: what is not UTF-8 is
        // stored with U+FFFD in place of its bad bytes.
        const std::string lKey = AsUtf8(pKey);
        const std::string lText = AsUtf8(pValue);
        if (Trimmed(lKey).empty())
            return;
        const std::string lValue = EscapedValue(lText);
        TIniSection& lSection = SectionForWrite(pSection);
        const std::string lFolded = Folded(lKey);
        const auto lIt = lSection.KeyIndex.find(lFolded);
        if (lIt != lSection.KeyIndex.end()) {
            TIniEntry& lEntry = lSection.Entries[lIt->second];
            lEntry.Line = lEntry.RawKey + "=" + lValue;
            lEntry.Value = ReadValue(lValue);
            return;
        }
        const std::string lRawKey = EscapedName(lKey, false);
        // After the last non-blank line, so that a blank line that separates
        // this section from the next stays where it is.
        size_t lAt = lSection.Entries.size();
        while (lAt > 0 && Trimmed(lSection.Entries[lAt - 1].Line).empty())
            --lAt;
        lSection.Entries.insert(
            lSection.Entries.begin() + static_cast<std::ptrdiff_t>(lAt),
            TIniEntry{lRawKey + "=" + lValue, true, lRawKey, lKey, ReadValue(lValue)});
        if (lAt + 1 == lSection.Entries.size())
            lSection.KeyIndex.emplace(lFolded, lAt);
        else
            lSection.Reindex();
    }

    void EraseSection(const std::string& pSection)
    {
        const std::string lFolded = NameKey(pSection);
        std::erase_if(Sections, [&](const TIniSection& lSection) {
            return lSection.HasHeader && Folded(lSection.Name) == lFolded;
        });
        Reindex();
    }

    void DeleteKey(const std::string& pSection, const std::string& pKey)
    {
        const auto lIt = SectionIndex.find(NameKey(pSection));
        if (lIt == SectionIndex.end())
            return;
        TIniSection& lSection = Sections[lIt->second];
        const std::string lFolded = NameKey(pKey);
        std::erase_if(lSection.Entries, [&](const TIniEntry& lEntry) {
            return lEntry.IsKey && Folded(lEntry.Key) == lFolded;
        });
        lSection.Reindex();
    }

private:
    void AddLine(std::string_view pLine)
    {
        const std::string lTrimmed = Trimmed(pLine);
        if (!lTrimmed.empty() && lTrimmed.front() == '[') {
            const size_t lClose = lTrimmed.find(']');
            if (lClose != std::string::npos) {
                TIniSection lSection;
                lSection.Name =
                    UnescapedName(Trimmed(std::string_view(lTrimmed).substr(1, lClose - 1)));
                lSection.Header = std::string(pLine);
                Sections.push_back(std::move(lSection));
                return;
            }
        }
        TIniEntry lEntry{std::string(pLine), false, {}, {}, {}};
        const size_t lEqual = pLine.find('=');
        // Lines before the first section, comments and lines without "="
        // are kept as they are and never read.
        if (Sections.size() > 1 && lEqual != std::string_view::npos && !lTrimmed.empty() &&
            lTrimmed.front() != ';') {
            lEntry.RawKey = Trimmed(pLine.substr(0, lEqual));
            if (!lEntry.RawKey.empty()) {
                lEntry.IsKey = true;
                lEntry.Key = UnescapedName(lEntry.RawKey);
                lEntry.Value = ReadValue(pLine.substr(lEqual + 1));
            }
        }
        Sections.back().Entries.push_back(std::move(lEntry));
    }

    static std::string AsUtf8(const std::string& pText)
    {
        if (IsValidUtf8(pText))
            return pText;
        return QString::fromUtf8(pText.data(), static_cast<qsizetype>(pText.size()))
            .toUtf8()
            .toStdString();
    }

    TIniSection& SectionForWrite(const std::string& pSection)
    {
        const std::string lName = AsUtf8(pSection);
        const std::string lFolded = Folded(lName);
        const auto lIt = SectionIndex.find(lFolded);
        if (lIt != SectionIndex.end())
            return Sections[lIt->second];
        TIniSection lSection;
        lSection.Name = lName;
        lSection.Header = "[" + EscapedName(lName, true) + "]";
        Sections.push_back(std::move(lSection));
        SectionIndex.emplace(lFolded, Sections.size() - 1);
        return Sections.back();
    }
};

// ---------------------------------------------------------------- reading the bytes

// A line longer than cMaxIniLineSize is no setting this program writes (its
// names and values stay far below), so it is skipped and the next write
// drops it: a file that an older build let grow past the read limit by one
// huge name still gives back every other setting.

bool ReadIniBytes(int pFd, const struct stat& pStat, std::string& pBytes, std::size_t& pSkipped,
                  std::string& pReason)
{
    pBytes.clear();
    pSkipped = 0;
    if (static_cast<std::size_t>(pStat.st_size) > cMaxIniScanSize) {
        pReason = "larger than " + std::to_string(cMaxIniScanSize) + " bytes";
        return false;
    }
    pBytes.reserve(std::min(static_cast<std::size_t>(pStat.st_size), cMaxOwnFileSize));
    std::size_t lLineStart = 0; // where the line being read begins in pBytes
    std::size_t lScanned = 0;
    bool lSkipping = false; // inside an overlong line, up to its line end
    std::vector<char> lBuffer(65536);
    for (;;) {
        const ssize_t lRead = ::read(pFd, lBuffer.data(), lBuffer.size());
        if (lRead < 0 && errno == EINTR)
            continue;
        if (lRead < 0) {
            pReason = std::string("read failed: ") + std::strerror(errno);
            pBytes.clear();
            return false;
        }
        if (lRead == 0)
            return true;
        // A file that grows while it is read is held to the caps as well.
        lScanned += static_cast<std::size_t>(lRead);
        if (lScanned > cMaxIniScanSize) {
            pReason = "larger than " + std::to_string(cMaxIniScanSize) + " bytes";
            pBytes.clear();
            return false;
        }
        std::string_view lChunk(lBuffer.data(), static_cast<std::size_t>(lRead));
        while (!lChunk.empty()) {
            const std::size_t lEol = lChunk.find('\n');
            const std::size_t lTake = lEol == std::string_view::npos ? lChunk.size() : lEol + 1;
            if (lSkipping)
                lSkipping = lEol == std::string_view::npos;
            else {
                pBytes.append(lChunk.data(), lTake);
                const std::size_t lEnd = lEol == std::string_view::npos ? 0 : 1;
                if (pBytes.size() - lLineStart - lEnd > cMaxIniLineSize) {
                    pBytes.resize(lLineStart);
                    ++pSkipped;
                    lSkipping = lEol == std::string_view::npos;
                } else if (lEol != std::string_view::npos)
                    lLineStart = pBytes.size();
                if (pBytes.size() > cMaxOwnFileSize) {
                    pReason = "larger than " + std::to_string(cMaxOwnFileSize) + " bytes";
                    pBytes.clear();
                    return false;
                }
            }
            lChunk.remove_prefix(lTake);
        }
    }
}

// ---------------------------------------------------------------- process-wide cache

// What tells a file version from another without reading it.
struct TFileStamp {
    enum class TState { Missing, Unreadable, Present } State = TState::Missing;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    std::int64_t MTimeNs = 0;
    std::string Reason; // Unreadable: why

    static TFileStamp FromStat(const struct stat& pStat)
    {
        TFileStamp lStamp;
        lStamp.State = TState::Present;
        lStamp.Device = pStat.st_dev;
        lStamp.Inode = pStat.st_ino;
        lStamp.Size = pStat.st_size;
        lStamp.MTimeNs =
            static_cast<std::int64_t>(pStat.st_mtim.tv_sec) * 1000000000 + pStat.st_mtim.tv_nsec;
        return lStamp;
    }

    bool operator==(const TFileStamp& pOther) const
    {
        return State == pOther.State && Reason == pOther.Reason && Device == pOther.Device &&
               Inode == pOther.Inode && Size == pOther.Size && MTimeNs == pOther.MTimeNs;
    }
};

// The configuration is followed through a symbolic link only when the link
// and its target are the user's (a dotfile manager's link); the stamp is then
// the target's, so that a change made through the link is seen. A link of the
// user's to nothing reads as a missing file.
constexpr TLinkRule cIniLinks = TLinkRule::lrOwnedLink;

TFileStamp StampOfPath(const std::string& pPath)
{
    struct stat lStat {};
    std::string lReason;
    const int lFd = OpenRegularFile(pPath, cIniLinks, lStat, lReason);
    if (lFd < 0) {
        TFileStamp lStamp;
        lStamp.State = (errno == ENOENT || errno == ENOTDIR) ? TFileStamp::TState::Missing
                                                             : TFileStamp::TState::Unreadable;
        if (lStamp.State == TFileStamp::TState::Unreadable)
            lStamp.Reason = lReason;
        return lStamp;
    }
    ::close(lFd);
    return TFileStamp::FromStat(lStat);
}

struct TCachedFile {
    TFileStamp Stamp;
    std::shared_ptr<const TIniDocument> Document;
};

class TIniCache {
public:
    static TIniCache& Instance()
    {
        static TIniCache lCache;
        return lCache;
    }

    TCachedFile Load(const std::string& pPath)
    {
        const TFileStamp lStamp = StampOfPath(pPath);
        {
            const std::lock_guard lLock(FMutex);
            const auto lIt = FFiles.find(pPath);
            if (lIt != FFiles.end() && lIt->second.Stamp == lStamp)
                return lIt->second;
        }
        TCachedFile lFile = ReadFile(pPath, lStamp);
        const std::lock_guard lLock(FMutex);
        FFiles[pPath] = lFile;
        return lFile;
    }

    void Store(const std::string& pPath, std::shared_ptr<const TIniDocument> pDocument)
    {
        const TFileStamp lStamp = StampOfPath(pPath);
        const std::lock_guard lLock(FMutex);
        if (lStamp.State == TFileStamp::TState::Present)
            FFiles[pPath] = TCachedFile{lStamp, std::move(pDocument)};
        else
            FFiles.erase(pPath);
    }

private:
    static TCachedFile ReadFile(const std::string& pPath, const TFileStamp& pStamp)
    {
        static const auto cEmpty = std::make_shared<const TIniDocument>();
        if (pStamp.State != TFileStamp::TState::Present)
            return TCachedFile{pStamp, cEmpty};
        // Not through a planted link, never stalled by a FIFO, never flooded.
        struct stat lStat {};
        std::string lReason;
        const int lFd = OpenRegularFile(pPath, cIniLinks, lStat, lReason);
        if (lFd < 0) {
            TFileStamp lStamp;
            lStamp.State = (errno == ENOENT || errno == ENOTDIR) ? TFileStamp::TState::Missing
                                                                 : TFileStamp::TState::Unreadable;
            lStamp.Reason = lReason;
            return TCachedFile{lStamp, cEmpty};
        }
        // The file holds scrambled secrets: others may not even read those
        // (best effort, the settings are still read when this fails).
        if ((lStat.st_mode & 077) != 0)
            ::fchmod(lFd, 0600);
        // The stamp of what is actually read, in case the file was replaced
        // between the look and the open.
        std::string lBytes;
        std::size_t lSkipped = 0;
        const bool lOk = ReadIniBytes(lFd, lStat, lBytes, lSkipped, lReason);
        ::close(lFd);
        if (lSkipped > 0)
            SendDebugWarning("Configuration file \"" + pPath + "\": " + std::to_string(lSkipped) +
                             " line(s) longer than " + std::to_string(cMaxIniLineSize) +
                             " bytes skipped; the next write leaves them out");
        if (!lOk) {
            TFileStamp lStamp;
            lStamp.State = TFileStamp::TState::Unreadable;
            lStamp.Reason = lReason;
            return TCachedFile{lStamp, cEmpty};
        }
        return TCachedFile{TFileStamp::FromStat(lStat),
                           std::make_shared<const TIniDocument>(TIniDocument::Parse(lBytes))};
    }

    std::mutex FMutex;
    std::map<std::string, TCachedFile> FFiles;
};

// ---------------------------------------------------------------- value forms

bool ParseInteger(const std::string& pText, int& pValue)
{
    std::string_view lText(pText);
    bool lNegative = false;
    if (!lText.empty() && (lText.front() == '-' || lText.front() == '+')) {
        lNegative = lText.front() == '-';
        lText.remove_prefix(1);
    }
    int lBase = 10;
    if (!lText.empty() && lText.front() == '$') {
        lBase = 16;
        lText.remove_prefix(1);
    } else if (lText.size() >= 2 && lText[0] == '0' && (lText[1] == 'x' || lText[1] == 'X')) {
        lBase = 16;
        lText.remove_prefix(2);
    }
    if (lText.empty())
        return false;
    std::uint64_t lMagnitude = 0;
    const auto [lEnd, lError] =
        std::from_chars(lText.data(), lText.data() + lText.size(), lMagnitude, lBase);
    if (lError != std::errc() || lEnd != lText.data() + lText.size())
        return false;
    std::int64_t lResult = 0;
    if (lBase == 16) {
        // Up to 32 bits, read as a signed 32-bit pattern ("$FFFFFFFF" is -1).
        if (lMagnitude > 0xFFFFFFFFull)
            return false;
        lResult = static_cast<std::int32_t>(static_cast<std::uint32_t>(lMagnitude));
    } else {
        if (lMagnitude > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) + 1)
            return false;
        lResult = static_cast<std::int64_t>(lMagnitude);
    }
    if (lNegative)
        lResult = -lResult;
    if (lResult < std::numeric_limits<int>::min() || lResult > std::numeric_limits<int>::max())
        return false;
    pValue = static_cast<int>(lResult);
    return true;
}

// A number in the regional form: sign, digits, the regional decimal
// separator, digits, exponent. No grouping; the other separator fails.
bool ParseRegionalFloat(const std::string& pText, double& pValue)
{
    const std::string lSeparator = DecimalSeparatorUtf8();
    std::string lPlain;
    bool lDigit = false;
    for (size_t i = 0; i < pText.size();) {
        const char lChar = pText[i];
        if (!lSeparator.empty() && pText.compare(i, lSeparator.size(), lSeparator) == 0) {
            lPlain += '.';
            i += lSeparator.size();
            continue;
        }
        if (lChar >= '0' && lChar <= '9')
            lDigit = true;
        else if (lChar != '-' && lChar != '+' && lChar != 'e' && lChar != 'E')
            return false;
        lPlain += lChar;
        ++i;
    }
    if (!lDigit)
        return false;
    std::string_view lView(lPlain);
    bool lNegative = false;
    if (!lView.empty() && (lView.front() == '-' || lView.front() == '+')) {
        lNegative = lView.front() == '-';
        lView.remove_prefix(1);
    }
    if (lView.empty() || lView.front() == '-' || lView.front() == '+')
        return false;
    double lValue = 0;
    const auto [lEnd, lError] = std::from_chars(lView.data(), lView.data() + lView.size(), lValue);
    if (lError != std::errc() || lEnd != lView.data() + lView.size())
        return false;
    pValue = lNegative ? -lValue : lValue;
    return true;
}

std::string FormatRegionalFloat(double pValue)
{
    char lBuffer[64];
    const auto lResult =
        std::to_chars(lBuffer, lBuffer + sizeof lBuffer, pValue, std::chars_format::general, 15);
    std::string lText(lBuffer, lResult.ptr);
    const size_t lDot = lText.find('.');
    if (lDot != std::string::npos)
        lText.replace(lDot, 1, DecimalSeparatorUtf8());
    return lText;
}

} // namespace

// ---------------------------------------------------------------- TIniFile

using TChange = std::function<void(TIniDocument&)>;

struct TIniFile::TPending {
    TIniDocument Working;         // the file as it will be: what reads see
    std::vector<TChange> Changes; // replayed on the file as it is at the end
};

namespace {

struct TDocumentView {
    std::shared_ptr<const TIniDocument> Hold;
    const TIniDocument* Doc = nullptr;
};

TDocumentView View(const std::string& pPath, const TIniDocument* pWorking)
{
    if (pWorking)
        return TDocumentView{nullptr, pWorking};
    TDocumentView lView{TIniCache::Instance().Load(pPath).Document, nullptr};
    lView.Doc = lView.Hold.get();
    return lView;
}

// Applies the changes to the file as it is now and replaces it in one step.
void CommitChanges(const std::string& pPath, const std::vector<TChange>& pChanges)
{
    const TCachedFile lCurrent = TIniCache::Instance().Load(pPath);
    // A file that is there but cannot be read would lose every other setting.
    if (lCurrent.Stamp.State == TFileStamp::TState::Unreadable)
        throw TIniWriteError(pPath);
    auto lDoc = std::make_shared<TIniDocument>(*lCurrent.Document);
    for (const auto& lChange : pChanges)
        lChange(*lDoc);
    try {
        // Through the user's own link (kept a link), the target kept 0600.
        WriteFileAtomicallyThroughLink(pPath, lDoc->Serialize(), 0600, TLinkWrite::lwPrivate);
    } catch (const EFileWriteError&) {
        throw TIniWriteError(pPath);
    }
    TIniCache::Instance().Store(pPath, std::move(lDoc));
}

void ApplyChange(const std::string& pPath, TIniDocument* pWorking, std::vector<TChange>* pChanges,
                 TChange pChange)
{
    if (pWorking) {
        pChange(*pWorking);
        pChanges->push_back(std::move(pChange));
        return;
    }
    CommitChanges(pPath, {std::move(pChange)});
}

} // namespace

TIniFile::TIniFile(std::string pPath)
    : FPath(std::move(pPath))
{}

TIniFile::~TIniFile() = default;

std::string TIniFile::ReadString(const std::string& pSection, const std::string& pKey,
                                 const std::string& pDefault) const
{
    const auto lView = View(FPath, FPending ? &FPending->Working : nullptr);
    const TIniEntry* lEntry = lView.Doc->Find(pSection, pKey);
    return lEntry ? lEntry->Value : pDefault;
}

int TIniFile::ReadInteger(const std::string& pSection, const std::string& pKey, int pDefault) const
{
    int lValue = pDefault;
    return ParseInteger(ReadString(pSection, pKey, {}), lValue) ? lValue : pDefault;
}

bool TIniFile::ReadBool(const std::string& pSection, const std::string& pKey, bool pDefault) const
{
    return ReadInteger(pSection, pKey, pDefault ? 1 : 0) != 0;
}

TDateTime TIniFile::ReadDateTime(const std::string& pSection, const std::string& pKey,
                                 TDateTime pDefault) const
{
    double lValue = pDefault;
    return ParseRegionalFloat(ReadString(pSection, pKey, {}), lValue) ? lValue : pDefault;
}

std::string TIniFile::ReadError() const
{
    const TFileStamp lStamp = TIniCache::Instance().Load(FPath).Stamp;
    if (lStamp.State != TFileStamp::TState::Unreadable)
        return {};
    return lStamp.Reason.empty() ? "cannot be read" : lStamp.Reason;
}

bool TIniFile::SectionExists(const std::string& pSection) const
{
    const auto lView = View(FPath, FPending ? &FPending->Working : nullptr);
    return lView.Doc->Find(pSection) != nullptr;
}

bool TIniFile::ValueExists(const std::string& pSection, const std::string& pKey) const
{
    const auto lView = View(FPath, FPending ? &FPending->Working : nullptr);
    return lView.Doc->Find(pSection, pKey) != nullptr;
}

std::vector<std::string> TIniFile::ReadSectionKeys(const std::string& pSection) const
{
    const auto lView = View(FPath, FPending ? &FPending->Working : nullptr);
    std::vector<std::string> lKeys;
    const TIniSection* lSection = lView.Doc->Find(pSection);
    if (!lSection)
        return lKeys;
    for (size_t i = 0; i < lSection->Entries.size(); ++i) {
        const TIniEntry& lEntry = lSection->Entries[i];
        // A key repeated further down is not a key of its own.
        if (lEntry.IsKey && lSection->KeyIndex.at(Folded(lEntry.Key)) == i)
            lKeys.push_back(lEntry.Key);
    }
    return lKeys;
}

std::vector<std::string> TIniFile::ReadSections() const
{
    const auto lView = View(FPath, FPending ? &FPending->Working : nullptr);
    std::vector<std::string> lNames;
    for (size_t i = 1; i < lView.Doc->Sections.size(); ++i)
        lNames.push_back(lView.Doc->Sections[i].Name);
    return lNames;
}

void TIniFile::WriteString(const std::string& pSection, const std::string& pKey,
                           const std::string& pValue)
{
    ApplyChange(
        FPath, FPending ? &FPending->Working : nullptr, FPending ? &FPending->Changes : nullptr,
        [pSection, pKey, pValue](TIniDocument& pDoc) { pDoc.Write(pSection, pKey, pValue); });
}

void TIniFile::WriteInteger(const std::string& pSection, const std::string& pKey, int pValue)
{
    WriteString(pSection, pKey, std::to_string(pValue));
}

void TIniFile::WriteBool(const std::string& pSection, const std::string& pKey, bool pValue)
{
    WriteString(pSection, pKey, pValue ? "1" : "0");
}

void TIniFile::WriteDateTime(const std::string& pSection, const std::string& pKey, TDateTime pValue)
{
    WriteString(pSection, pKey, FormatRegionalFloat(pValue));
}

void TIniFile::EraseSection(const std::string& pSection)
{
    ApplyChange(FPath, FPending ? &FPending->Working : nullptr,
                FPending ? &FPending->Changes : nullptr,
                [pSection](TIniDocument& pDoc) { pDoc.EraseSection(pSection); });
}

void TIniFile::DeleteKey(const std::string& pSection, const std::string& pKey)
{
    ApplyChange(FPath, FPending ? &FPending->Working : nullptr,
                FPending ? &FPending->Changes : nullptr,
                [pSection, pKey](TIniDocument& pDoc) { pDoc.DeleteKey(pSection, pKey); });
}

void TIniFile::BeginUpdate()
{
    if (FUpdateDepth++ > 0)
        return;
    FPending = std::make_unique<TPending>();
    FPending->Working = *TIniCache::Instance().Load(FPath).Document;
}

void TIniFile::EndUpdate()
{
    if (FUpdateDepth == 0 || --FUpdateDepth > 0)
        return;
    const std::unique_ptr<TPending> lPending = std::move(FPending);
    if (!lPending->Changes.empty())
        CommitChanges(FPath, lPending->Changes);
}

void TIniFile::CancelUpdate()
{
    FPending.reset();
    FUpdateDepth = 0;
}

bool TIniFile::Updating() const
{
    return FUpdateDepth > 0;
}

TIniFile::TBatch::TBatch(TIniFile& pIni)
    : FIni(pIni)
{
    FIni.BeginUpdate();
}

TIniFile::TBatch::~TBatch()
{
    if (FOpen)
        FIni.CancelUpdate();
}

void TIniFile::TBatch::Commit()
{
    if (!FOpen)
        return;
    FOpen = false;
    FIni.EndUpdate();
}
