// Colours of statuses and priorities in the report and the dialogs, the
// short priority codes, and the colour helpers. Colours are colour
// references 0x00BBGGRR (red in the low byte); negative values are system
// colours, resolved to their RGB value wherever a colour is split.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "records/restrecords.h"

class TIniFile;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
// System colours (0xFF000000 | index; any negative value is read by its low byte), as stored by the
// colour dialogs.
constexpr TColor clHighlight = static_cast<TColor>(0xFF00000D);
constexpr TColor clHighlightText = static_cast<TColor>(0xFF00000E);
constexpr TColor clWindow = static_cast<TColor>(0xFF000005);
constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);

struct tyRGBTriple {
    std::uint8_t rgbtBlue = 0;
    std::uint8_t rgbtGreen = 0;
    std::uint8_t rgbtRed = 0;
};

// A system colour becomes its RGB value; any other colour keeps its low 24 bits.
TColor ColorToRGB(TColor pColor);
// "RRGGBB" (six hexadecimal digits) -> 0x00BBGGRR; white when it is not that.
TColor HtmlToColor(const std::string& pRRGGBB);
// "#RRGGBB", upper-case digits.
std::string ColorToHtml1(TColor pColor);
void ExtractRGB(TColor pColor, std::uint8_t& pRed, std::uint8_t& pGreen, std::uint8_t& pBlue);
tyRGBTriple ColorToRGBTriple(TColor pColor);
// Black on a light background, white on a dark one (0.3 R + 0.59 G + 0.11 B
// above 127.5 is light).
TColor GetContrastedColor(TColor clBackground);

// The built-in colour of a status ("Status") or short priority code
// ("Priority"); white for anything the table does not know.
TColor DefaultColor(const std::string& pType, const std::string& pValue);

// What names from the service may add to the configuration, so that no answer
// can grow the file past what the program reads back (each stored name takes
// at most 1 kB escaped, so the three sections stay within a few MB):
// - a name (key, or short code stored as a value) of more than
//   cMaxColorNameChars characters, or that is not UTF-8 text, is not stored;
// - a section that holds cMaxColorNames names takes no new one.
// Such a name takes its built-in default and is looked up again next time.
// Names with line breaks, "=", a leading "[", NUL or blanks at their ends are
// stored escaped by the INI store and read back as they came.
inline constexpr std::size_t cMaxColorNameChars = 256;
inline constexpr std::size_t cMaxColorNames = 1000;

// The stored colours and short priority codes, as the report asks for them.
// TColorSettings answers from the configuration file; a table will do where
// no file is wanted.
class IColorLookup {
public:
    virtual ~IColorLookup() = default;
    // The colour of a status (pType "Status") or of a short priority code
    // ("Priority").
    virtual TColor GetSavedColor(const std::string& pType, const std::string& pValue) = 0;
    // The short code of a long priority text; empty when there is none.
    virtual std::string GetPriorityText(const std::string& pLongText) = 0;
};

// The colour sections of one configuration file for the length of one
// command: the file is read once, lookups are answered from memory, and the
// names they add are written together by Commit(), in one replacement of the
// file. Leaving without Commit drops the additions (they are found missing
// and added again by the next command). Names refused by the limits above are
// traced at Commit, one warning line for each reason.
class TColorSettings final : public IColorLookup {
public:
    explicit TColorSettings(const std::string& pFichINI);
    ~TColorSettings() override;
    TColorSettings(const TColorSettings&) = delete;
    TColorSettings& operator=(const TColorSettings&) = delete;

    // The colour stored under section pType, key pValue. A stored value is
    // read as an integer (decimal, "$" or "0x" hexadecimal), white when it is
    // not one. Without a stored value the built-in default is returned and
    // added, so that every status or code ever looked up is listed in the
    // file for the user to change. An empty pValue is never stored.
    TColor GetSavedColor(const std::string& pType, const std::string& pValue) override;
    // The short code of a long priority text: the two-character value stored
    // in "PriorityLong", else the text between the first "[" and "]", else
    // the last two characters of the text when they are one of the
    // recognised codes (P1-P4, O1-O4, R1-R4, NC). A code found by the last two
    // ways is added to "PriorityLong". Empty when there is none.
    std::string GetPriorityText(const std::string& pLongText) override;
    // Section "Status" replaced by _reference = BgColor of each entry.
    void SaveStatus(const tyRestObjects& pStatus);
    // Section "PriorityLong" replaced by _reference = Text of each entry, then
    // section "Priority" by Text = BgColor (the last entry of a code decides).
    void SavePriorities(const tyRestObjects& pPriorities);

    // Writes what was added or replaced, if anything; throws TIniWriteError
    // when the file cannot be written (it then keeps its previous version).
    // Later calls start a new round.
    void Commit();

private:
    enum TRefusal { rfTooLong, rfNotText, rfTooMany, rfCount };
    TIniFile& Ini();
    // pKey = pValue into pSection when the limits allow it, else counted as refused.
    void Store(const std::string& pSection, const std::string& pKey, const std::string& pValue);
    void EraseSection(const std::string& pSection);
    std::size_t& KeyCount(const std::string& pSection);

    std::unique_ptr<TIniFile> FIni;
    std::map<std::string, std::size_t> FKeyCounts; // by section, as named by this class
    std::array<std::size_t, rfCount> FRefused{};
};

// One lookup of TColorSettings, written at once. Throws TIniWriteError when
// the file cannot be written.
TColor GetSavedColor(const std::string& pFichINI, const std::string& pType,
                     const std::string& pValue);
std::string GetPriorityText(const std::string& pFichINI, const std::string& pLongText);
// True for the 13 codes recognised at the end of a long priority text.
bool IsRecognisedPriorityCode(const std::string& pCode);

// The saves of TColorSettings, each in one replacement of the file.
void SaveStatus(const std::string& pFichINI, const tyRestObjects& pStatus);
void SavePriorities(const std::string& pFichINI, const tyRestObjects& pPriorities);
