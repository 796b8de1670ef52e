/*
 * Turns the bytes of an INI file into sections of lines and back, and edits them in memory without
 * touching the disk. Parse hands AddLine one line at a time and builds the indexes once at the
 * end; lookups then go through folded names. The indexes hold positions in the vectors, so an edit
 * that moves elements has to rebuild the index concerned. Sections[0] holds the lines before the
 * first header and stays in place through every edit, which is why section names are indexed from
 * 1.
 */
#include "inidocument.h"

#include <cstddef>

#include "common/textutil.h"
#include "inifile.h"
#include "initext.h"

namespace inistore {

void TIniSection::Reindex()
{
    KeyIndex.clear();
    // emplace leaves a name that is already there alone, so the first line wins: "A=1" followed by
    // "a=2" leaves "a" at position 0.
    for (size_t i = 0; i < Entries.size(); ++i)
        if (Entries[i].IsKey)
            KeyIndex.emplace(Folded(Entries[i].Key), i);
}

const TIniEntry* TIniSection::Find(const std::string& pFoldedKey) const
{
    const auto lIt = KeyIndex.find(pFoldedKey);
    return lIt == KeyIndex.end() ? nullptr : &Entries[lIt->second];
}

void TIniDocument::Reindex()
{
    SectionIndex.clear();
    for (size_t i = 1; i < Sections.size(); ++i)
        SectionIndex.emplace(Folded(Sections[i].Name), i);
}

std::string TIniDocument::NameKey(const std::string& pName)
{
    return Folded(pName);
}

const TIniSection* TIniDocument::Find(const std::string& pSection) const
{
    const auto lIt = SectionIndex.find(NameKey(pSection));
    return lIt == SectionIndex.end() ? nullptr : &Sections[lIt->second];
}

const TIniEntry* TIniDocument::Find(const std::string& pSection, const std::string& pKey) const
{
    const TIniSection* lSection = Find(pSection);
    return lSection ? lSection->Find(NameKey(pKey)) : nullptr;
}

TIniDocument TIniDocument::Parse(std::string_view pBytes)
{
    std::string lText;
    // Dropped before the lines are cut; left in, the mark would stand before a "[" on the first
    // line and AddLine would not see a header.
    if (pBytes.substr(0, 3) == "\xEF\xBB\xBF")
        pBytes.remove_prefix(3);
    if (IsValidUtf8(pBytes))
        lText = std::string(pBytes);
    else
        lText = Windows1252ToUtf8(pBytes);

    TIniDocument lDoc;
    size_t lPos = 0;
    bool lFirstLine = true;
    // A final line end adds no empty line: for "a\n" lPos becomes 2, the size, and the loop ends.
    // A last line without an ending runs to the end of the text.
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

// Each line gets an ending, even a last one that had none in the file, and mixed endings come out
// uniform.
std::string TIniDocument::Serialize() const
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

void TIniDocument::Write(const std::string& pSection, const std::string& pKey,
                         const std::string& pValue)
{
    // One stray byte would make the whole file read as Windows-1252 and
    // change every other non-ASCII name and value: what is not UTF-8 is
    // stored with U+FFFD in place of its bad bytes.
    const std::string lKey = AsUtf8(pKey);
    const std::string lText = AsUtf8(pValue);
    // Checked before SectionForWrite, which could otherwise add an empty section for a key that is
    // not stored.
    if (Trimmed(lKey).empty())
        return;
    const std::string lValue = EscapedValue(lText);
    TIniSection& lSection = SectionForWrite(pSection);
    const std::string lFolded = Folded(lKey);
    const auto lIt = lSection.KeyIndex.find(lFolded);
    if (lIt != lSection.KeyIndex.end()) {
        TIniEntry& lEntry = lSection.Entries[lIt->second];
        // RawKey keeps the file's own spelling and escapes: writing 2 under "size" over "Size = 1"
        // gives "Size=2".
        lEntry.Line = lEntry.RawKey + "=" + lValue;
        // Taken from the new line text rather than from pValue, so that this document gives the
        // same value as a later parse of the line.
        lEntry.Value = ReadValue(lValue);
        return;
    }
    const std::string lRawKey = EscapedName(lKey, false);
    // After the last non-blank line, so that a blank line that separates
    // this section from the next stays where it is.
    size_t lAt = lSection.Entries.size();
    // With the entries "a=1", "b=2" and a blank line, lAt goes from 3 to 2 and the new key lands
    // before the blank.
    while (lAt > 0 && Trimmed(lSection.Entries[lAt - 1].Line).empty())
        --lAt;
    lSection.Entries.insert(
        lSection.Entries.begin() + static_cast<std::ptrdiff_t>(lAt),
        TIniEntry{lRawKey + "=" + lValue, true, lRawKey, lKey, ReadValue(lValue)});
    // A key added at the very end moves no other line, so one more index entry is enough; an
    // insertion further up shifts the positions behind it.
    if (lAt + 1 == lSection.Entries.size())
        lSection.KeyIndex.emplace(lFolded, lAt);
    else
        lSection.Reindex();
}

void TIniDocument::EraseSection(const std::string& pSection)
{
    const std::string lFolded = NameKey(pSection);
    // The HasHeader test spares the leading lines, whose name is empty too, so that Sections[0]
    // survives an erase of the empty name.
    std::erase_if(Sections, [&](const TIniSection& lSection) {
        return lSection.HasHeader && Folded(lSection.Name) == lFolded;
    });
    Reindex();
}

void TIniDocument::DeleteKey(const std::string& pSection, const std::string& pKey)
{
    const auto lIt = SectionIndex.find(NameKey(pSection));
    if (lIt == SectionIndex.end())
        return;
    TIniSection& lSection = Sections[lIt->second];
    const std::string lFolded = NameKey(pKey);
    // Repeats of the key go as well; if only the indexed line went, the next repeat would become
    // the value that is read. Later sections of the same name are left alone.
    std::erase_if(lSection.Entries, [&](const TIniEntry& lEntry) {
        return lEntry.IsKey && Folded(lEntry.Key) == lFolded;
    });
    lSection.Reindex();
}

void TIniDocument::AddLine(std::string_view pLine)
{
    const std::string lTrimmed = Trimmed(pLine);
    if (!lTrimmed.empty() && lTrimmed.front() == '[') {
        // A "[" without a "]" makes no header; the line goes on below as an ordinary entry. Text
        // after the "]" stays in Header but is not part of the name.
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
    // The first "=" divides the line, so "a=b=c" is the key "a" with the value "b=c".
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

// Gives the first section of that name, or appends one. The reference holds only until Sections is
// next changed.
TIniSection& TIniDocument::SectionForWrite(const std::string& pSection)
{
    const std::string lName = AsUtf8(pSection);
    const std::string lFolded = Folded(lName);
    const auto lIt = SectionIndex.find(lFolded);
    if (lIt != SectionIndex.end())
        return Sections[lIt->second];
    TIniSection lSection;
    lSection.Name = lName;
    // A "]" is escaped here because AddLine ends the name at the first one: "a]b" is written as
    // "[a%5Db]" and reads back as "a]b".
    lSection.Header = "[" + EscapedName(lName, true) + "]";
    Sections.push_back(std::move(lSection));
    SectionIndex.emplace(lFolded, Sections.size() - 1);
    return Sections.back();
}

} // namespace inistore
