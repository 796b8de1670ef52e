// Colours of statuses and priorities in the report and the dialogs, the
// short priority codes, and the colour helpers. Colours are colour
// references 0x00BBGGRR (red in the low byte); negative values are system
// colours, resolved to their RGB value wherever a colour is split.
#pragma once

#include <cstdint>
#include <string>

#include "rest/restrecords.h"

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

// The colour stored in the configuration file pFichINI under section pType,
// key pValue. A stored value is read as an integer (decimal, "$" or "0x"
// hexadecimal), white when it is not one. Without a stored value the built-in
// default is returned and written into the file at once, so that every
// status or code ever looked up is listed there for the user to change.
// An empty pValue is never written (it would make an entry without a key).
// Throws TIniWriteError when the file cannot be written.
TColor GetSavedColor(const std::string& pFichINI, const std::string& pType,
                     const std::string& pValue);

// The short code of a long priority text: the two-character value stored in
// "PriorityLong", else the text between the first "[" and "]", else the
// last two characters of the text when they are one of the recognised codes
// (P1-P4, O1-O4, R1-R4, NC). A code found by the last two ways is written into
// "PriorityLong". Empty when there is none.
std::string GetPriorityText(const std::string& pFichINI, const std::string& pLongText);
// True for the 13 codes recognised at the end of a long priority text.
bool IsRecognisedPriorityCode(const std::string& pCode);

// Section "Status" replaced by _reference = BgColor of each entry.
void SaveStatus(const std::string& pFichINI, const tyRestObjects& pStatus);
// Section "PriorityLong" replaced by _reference = Text of each entry, then
// section "Priority" by Text = BgColor (the last entry of a code decides).
void SavePriorities(const std::string& pFichINI, const tyRestObjects& pPriorities);
