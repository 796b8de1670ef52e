/*
 * Converts colours between colour references and HTML notation, picks readable text colours and
 * looks up built-in defaults. Splitting into components goes through ExtractRGB, which first
 * resolves system colours with ColorToRGB, so callers may pass either kind. The lookups scan small
 * constant tables and compare exactly, including letter case.
 */
#include "colors.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace {

// Windows' default system colours (0x00BBGGRR) by index, so that a system
// colour stored by another installation still resolves to what it showed.
constexpr std::array<TColor, 31> cSystemColors = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
};

// Html holds six digits without "#", the only form HtmlToColor accepts.
struct tyDefaultColor {
    std::string_view Type;
    std::string_view Value;
    std::string_view Html;
};

// A value spelled differently from its entry falls back to white: "New" gives 0x7373E5, "new"
// gives 0xFFFFFF.
constexpr std::array<tyDefaultColor, 29> cDefaultColors = {{
    {"Status", "Acknowledged", "ECEFF1"},
    {"Status", "Autocompleted", "FFFFFF"},
    {"Status", "Canceled", "EF9A9A"},
    {"Status", "Completed", "81C784"},
    {"Status", "Estimated - To be validated", "FFFFFF"},
    {"Status", "In progress", "9FA8DA"},
    {"Status", "New", "E57373"},
    {"Status", "Planned (without SLA)", "5C6BC0"},
    {"Status", "Resolved", "C8E6C9"},
    {"Status", "Solved", "81C784"},
    {"Status", "To be validated by customer", "FFFFFF"},
    {"Status", "To do", "80DEEA"},
    {"Status", "To validate", "FFB74D"},
    {"Status", "To validate by customer", "FFFFFF"},
    {"Status", "Waiting", "E6EE9C"},
    {"Priority", "P1", "F4511E"},
    {"Priority", "R1", "F4511E"},
    {"Priority", "O1", "F4511E"},
    {"Priority", "P2", "FFA726"},
    {"Priority", "R2", "FFA726"},
    {"Priority", "O2", "FFA726"},
    {"Priority", "P3", "FFE082"},
    {"Priority", "R3", "FFE082"},
    {"Priority", "O3", "FFE082"},
    {"Priority", "P4", "C5E1A5"},
    {"Priority", "R4", "C5E1A5"},
    {"Priority", "O4", "C5E1A5"},
    {"Priority", "P5", "64B5F6"},
    {"Priority", "NC", "64B5F6"},
}};

// The array size must equal the number of codes. A larger one would add empty entries, and
// IsRecognisedPriorityCode would then accept an empty code. P5 has a default colour above but is
// not recognised here.
constexpr std::array<std::string_view, 13> cPriorityCodes = {
    "P1", "P2", "P3", "P4", "O1", "O2", "O3", "O4", "R1", "R2", "R3", "R4", "NC",
};

} // namespace

TColor ColorToRGB(TColor pColor)
{
    // The sign marks a system colour and the low byte is its index: clHighlight (0xFF00000D) reads
    // entry 13, 0xD77800. An index past the table gives black.
    if (pColor < 0) {
        const std::size_t lIndex = static_cast<std::uint32_t>(pColor) & 0xFF;
        return lIndex < cSystemColors.size() ? cSystemColors[lIndex] : clBlack;
    }
    return pColor & 0xFFFFFF;
}

TColor HtmlToColor(const std::string& pRRGGBB)
{
    // The length is checked first because from_chars would also accept fewer digits; "#F4511E" has
    // seven characters and gives white.
    if (pRRGGBB.size() != 6)
        return clWhite;
    unsigned lRgb = 0;
    const char* lEnd = pRRGGBB.data() + pRRGGBB.size();
    const auto [lPtr, lError] = std::from_chars(pRRGGBB.data(), lEnd, lRgb, 16);
    // Parsing stops without an error at the first character that is not a digit, as in "12G456",
    // so the end position must be checked as well.
    if (lError != std::errc() || lPtr != lEnd)
        return clWhite;
    // Red and blue change places: "F4511E" splits into F4, 51 and 1E and becomes 0x1E51F4.
    const unsigned lRed = (lRgb >> 16) & 0xFF, lGreen = (lRgb >> 8) & 0xFF, lBlue = lRgb & 0xFF;
    return static_cast<TColor>((lBlue << 16) | (lGreen << 8) | lRed);
}

void ExtractRGB(TColor pColor, std::uint8_t& pRed, std::uint8_t& pGreen, std::uint8_t& pBlue)
{
    const auto lRgb = static_cast<std::uint32_t>(ColorToRGB(pColor));
    pRed = static_cast<std::uint8_t>(lRgb & 0xFF);
    pGreen = static_cast<std::uint8_t>((lRgb >> 8) & 0xFF);
    pBlue = static_cast<std::uint8_t>((lRgb >> 16) & 0xFF);
}

tyRGBTriple ColorToRGBTriple(TColor pColor)
{
    tyRGBTriple lTriple;
    ExtractRGB(pColor, lTriple.rgbtRed, lTriple.rgbtGreen, lTriple.rgbtBlue);
    return lTriple;
}

std::string ColorToHtml1(TColor pColor)
{
    std::uint8_t lRed = 0, lGreen = 0, lBlue = 0;
    ExtractRGB(pColor, lRed, lGreen, lBlue);
    // Room for "#", six digits and the terminating null.
    char lText[8];
    std::snprintf(lText, sizeof lText, "#%02X%02X%02X", lRed, lGreen, lBlue);
    return lText;
}

TColor GetContrastedColor(TColor clBackground)
{
    const tyRGBTriple lTriple = ColorToRGBTriple(clBackground);
    // Green weighs most and blue least. E57373 gives 68.7 + 67.85 + 12.65 = 149.2, hence black
    // text; 5C6BC0 gives 111.85, hence white.
    const double lLuminance =
        0.3 * lTriple.rgbtRed + 0.59 * lTriple.rgbtGreen + 0.11 * lTriple.rgbtBlue;
    return lLuminance > 127.5 ? clBlack : clWhite;
}

TColor DefaultColor(const std::string& pType, const std::string& pValue)
{
    if (pType.empty())
        return clWhite;
    for (const auto& lEntry : cDefaultColors)
        if (lEntry.Type == pType && lEntry.Value == pValue)
            return HtmlToColor(std::string(lEntry.Html));
    return clWhite;
}

bool IsRecognisedPriorityCode(const std::string& pCode)
{
    // Upper case is expected; GetPriorityText converts its text before asking.
    for (const auto lCode : cPriorityCodes)
        if (lCode == pCode)
            return true;
    return false;
}
