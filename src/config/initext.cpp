#include "initext.h"

#include <QString>
#include <cstdint>

#include "common/textutil.h"
#include "inifile.h"

namespace inistore {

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

} // namespace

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

std::string AsUtf8(const std::string& pText)
{
    if (IsValidUtf8(pText))
        return pText;
    return QString::fromUtf8(pText.data(), static_cast<qsizetype>(pText.size()))
        .toUtf8()
        .toStdString();
}

} // namespace inistore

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
