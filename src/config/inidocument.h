// Internal to the INI store (inifile.h): a configuration file as parsed, line
// by line. Every line is kept as it was read, so that a write changes only the
// lines it must; names are found through indexes of their folded forms.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace inistore {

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

    void Reindex();
    const TIniEntry* Find(const std::string& pFoldedKey) const;
};

struct TIniDocument {
    std::vector<TIniSection> Sections{TIniSection{false, {}, {}, {}, {}}};
    std::unordered_map<std::string, size_t> SectionIndex; // folded name -> first section
    bool CrLf = false;

    void Reindex();

    // Names are looked up in the form a write stores them in.
    static std::string NameKey(const std::string& pName);

    const TIniSection* Find(const std::string& pSection) const;
    const TIniEntry* Find(const std::string& pSection, const std::string& pKey) const;

    // The bytes of a file: UTF-8 (a byte-order mark dropped), or else
    // Windows-1252. Lines end in LF or CR LF; the first line's ending is the
    // one Serialize writes for all.
    static TIniDocument Parse(std::string_view pBytes);
    std::string Serialize() const;

    void Write(const std::string& pSection, const std::string& pKey, const std::string& pValue);
    void EraseSection(const std::string& pSection);
    void DeleteKey(const std::string& pSection, const std::string& pKey);

private:
    void AddLine(std::string_view pLine);
    TIniSection& SectionForWrite(const std::string& pSection);
};

} // namespace inistore
