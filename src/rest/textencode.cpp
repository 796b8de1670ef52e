/*
 * Turns UTF-8 text into form values and JSON string literals. The form encoder works byte by byte
 * and never decodes, while the JSON encoder reads one code point at a time and escapes whatever
 * lies above 127, so both give plain ASCII for any input.
 */
#include "textencode.h"

#include <cstdint>

namespace {

constexpr char cHex[] = "0123456789ABCDEF";
constexpr char cHexLower[] = "0123456789abcdef";

void AppendUnit(std::string& pOut, std::uint32_t pUnit)
{
    pOut += "\\u";
    for (int lShift = 12; lShift >= 0; lShift -= 4)
        pOut += cHexLower[(pUnit >> lShift) & 0xF];
}

// Decodes one UTF-8 character at pPos and advances; malformed input gives
// U+FFFD for one byte.
std::uint32_t NextCodePoint(std::string_view pText, size_t& pPos)
{
    const auto lByte = [&](size_t pIndex) { return static_cast<unsigned char>(pText[pIndex]); };
    const unsigned char lLead = lByte(pPos);
    int lLength;
    std::uint32_t lCode;
    std::uint32_t lMin;
    if (lLead < 0x80) {
        ++pPos;
        return lLead;
    } else if ((lLead & 0xE0) == 0xC0) {
        // lMin is the smallest code this length may carry. It rejects overlong forms later: C0 AF
        // decodes to 0x2F, which is below 0x80.
        lLength = 2, lCode = lLead & 0x1F, lMin = 0x80;
    } else if ((lLead & 0xF0) == 0xE0) {
        lLength = 3, lCode = lLead & 0x0F, lMin = 0x800;
    } else if ((lLead & 0xF8) == 0xF0) {
        lLength = 4, lCode = lLead & 0x07, lMin = 0x10000;
    } else {
        ++pPos;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text advances by one byte only, so the bytes after it
    // are examined afresh.
    if (pPos + lLength > pText.size()) {
        ++pPos;
        return 0xFFFD;
    }
    for (int i = 1; i < lLength; ++i) {
        const unsigned char lNext = lByte(pPos + i);
        if ((lNext & 0xC0) != 0x80) {
            ++pPos;
            return 0xFFFD;
        }
        lCode = (lCode << 6) | (lNext & 0x3F);
    }
    if (lCode < lMin || lCode > 0x10FFFF || (lCode >= 0xD800 && lCode <= 0xDFFF)) {
        ++pPos;
        return 0xFFFD;
    }
    pPos += lLength;
    return lCode;
}

} // namespace

std::string FormUrlEncode(std::string_view pText)
{
    std::string lOut;
    // Three characters per byte is the worst case, so the string never grows again.
    lOut.reserve(pText.size() * 3);
    for (const char lChar : pText) {
        const auto lByte = static_cast<unsigned char>(lChar);
        if ((lByte >= 'a' && lByte <= 'z') || (lByte >= 'A' && lByte <= 'Z') ||
            (lByte >= '0' && lByte <= '9') || lByte == '*' || lByte == '-' || lByte == '.' ||
            lByte == '_') {
            lOut += lChar;
        } else if (lByte == ' ') {
            lOut += '+';
        } else {
            // Each byte is escaped alone: C3 A9 becomes %C3%A9.
            lOut += '%';
            lOut += cHex[lByte >> 4];
            lOut += cHex[lByte & 0xF];
        }
    }
    return lOut;
}

void AppendJsonString(std::string& pOut, std::string_view pText)
{
    pOut += '"';
    size_t lPos = 0;
    while (lPos < pText.size()) {
        const std::uint32_t lCode = NextCodePoint(pText, lPos);
        if (lCode == '"' || lCode == '\\') {
            pOut += '\\';
            pOut += static_cast<char>(lCode);
        } else if (lCode < 32 || (lCode > 127 && lCode <= 0xFFFF)) {
            AppendUnit(pOut, lCode);
        } else if (lCode > 0xFFFF) {
            // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten bits DE00.
            const std::uint32_t lValue = lCode - 0x10000;
            AppendUnit(pOut, 0xD800 + (lValue >> 10));
            AppendUnit(pOut, 0xDC00 + (lValue & 0x3FF));
        } else {
            pOut += static_cast<char>(lCode);
        }
    }
    pOut += '"';
}

std::string JsonString(std::string_view pText)
{
    std::string lOut;
    AppendJsonString(lOut, pText);
    return lOut;
}
