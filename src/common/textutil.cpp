/*
 * Trims text, converts between Windows-1252 and Unicode, and reads hex digits and file names, all
 * without state.
 */
#include "textutil.h"

#include <cstdint>

namespace {

// Indexed by the byte minus 0x80: byte 0x80 gives 0x20AC, the euro sign.
constexpr char16_t c1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes are the longest form written, enough for the char16_t values of
// Windows1252ToUnicode: 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& pOut, std::uint32_t pCode)
{
    if (pCode < 0x80)
        pOut += static_cast<char>(pCode);
    else if (pCode < 0x800) {
        pOut += static_cast<char>(0xC0 | (pCode >> 6));
        pOut += static_cast<char>(0x80 | (pCode & 0x3F));
    } else {
        pOut += static_cast<char>(0xE0 | (pCode >> 12));
        pOut += static_cast<char>(0x80 | ((pCode >> 6) & 0x3F));
        pOut += static_cast<char>(0x80 | (pCode & 0x3F));
    }
}

} // namespace

std::string Trimmed(std::string_view pText)
{
    size_t lStart = 0;
    size_t lEnd = pText.size();
    // Without the cast, a signed char would make UTF-8 bytes from 0x80 on negative, and they would
    // be trimmed as blanks.
    while (lStart < lEnd && static_cast<unsigned char>(pText[lStart]) <= ' ')
        ++lStart;
    while (lEnd > lStart && static_cast<unsigned char>(pText[lEnd - 1]) <= ' ')
        --lEnd;
    return std::string(pText.substr(lStart, lEnd - lStart));
}

char16_t Windows1252ToUnicode(unsigned char pByte)
{
    return (pByte >= 0x80 && pByte < 0xA0) ? c1252High[pByte - 0x80] : char16_t(pByte);
}

int UnicodeToWindows1252(char32_t pCode)
{
    // Codes 0x80 to 0x9F must go through the table: U+0081 is found there and gives 0x81, while
    // U+0080 is not and gives -1.
    if (pCode < 0x80 || (pCode >= 0xA0 && pCode <= 0xFF))
        return static_cast<int>(pCode);
    for (int i = 0; i < 32; ++i)
        if (c1252High[i] == pCode)
            return 0x80 + i;
    return -1;
}

std::string Windows1252ToUtf8(std::string_view pBytes)
{
    std::string lOut;
    lOut.reserve(pBytes.size() + pBytes.size() / 8);
    for (const char lChar : pBytes)
        AppendUtf8(lOut, Windows1252ToUnicode(static_cast<unsigned char>(lChar)));
    return lOut;
}

int HexValue(char pChar)
{
    if (pChar >= '0' && pChar <= '9')
        return pChar - '0';
    if (pChar >= 'a' && pChar <= 'f')
        return pChar - 'a' + 10;
    if (pChar >= 'A' && pChar <= 'F')
        return pChar - 'A' + 10;
    return -1;
}

std::string WithoutExtension(const std::string& pFileName)
{
    // Only the last full stop counts: "a.tar.gz" gives "a.tar", while ".profile" stays whole
    // because its full stop is at 0.
    const std::size_t lDot = pFileName.rfind('.');
    return lDot != std::string::npos && lDot > 0 ? pFileName.substr(0, lDot) : pFileName;
}
