/*
 * Converts bytes to Base64 text and back, three bytes against four characters at a time.
 * EncodeBase64 does the encoding into a buffer the caller has sized; AppendBase64 grows a string
 * for it and Base64Encoded starts from an empty one. Decoding goes through Base64Digit and gives
 * up at the first character outside the alphabet.
 */
#include "base64.h"

namespace {

int Base64Digit(char pChar)
{
    if (pChar >= 'A' && pChar <= 'Z')
        return pChar - 'A';
    if (pChar >= 'a' && pChar <= 'z')
        return pChar - 'a' + 26;
    if (pChar >= '0' && pChar <= '9')
        return pChar - '0' + 52;
    if (pChar == '+')
        return 62;
    if (pChar == '/')
        return 63;
    return -1;
}

} // namespace

char* EncodeBase64(std::string_view pBytes, char* pOut)
{
    static constexpr char cAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char* lOut = pOut;
    const auto* lIn = reinterpret_cast<const unsigned char*>(pBytes.data());
    for (size_t i = pBytes.size() / 3; i > 0; --i, lIn += 3) {
        // Three bytes make one 24-bit number, cut into four 6-bit indexes: "Man" is 0x4D616E,
        // giving 19, 22, 5, 46, so "TWFu".
        const unsigned lGroup = unsigned{lIn[0]} << 16 | unsigned{lIn[1]} << 8 | lIn[2];
        *lOut++ = cAlphabet[lGroup >> 18];
        *lOut++ = cAlphabet[(lGroup >> 12) & 63];
        *lOut++ = cAlphabet[(lGroup >> 6) & 63];
        *lOut++ = cAlphabet[lGroup & 63];
    }
    if (const size_t lRest = pBytes.size() % 3; lRest > 0) {
        // Missing bytes count as zero bits and "=" stands for each: "M" gives 16 bits of zeros
        // after 0x4D, so "TQ==".
        const unsigned lGroup = unsigned{lIn[0]} << 16 | (lRest == 2 ? unsigned{lIn[1]} << 8 : 0u);
        *lOut++ = cAlphabet[lGroup >> 18];
        *lOut++ = cAlphabet[(lGroup >> 12) & 63];
        *lOut++ = lRest == 2 ? cAlphabet[(lGroup >> 6) & 63] : '=';
        *lOut++ = '=';
    }
    return lOut;
}

void AppendBase64(std::string& pOut, std::string_view pBytes)
{
    const size_t lStart = pOut.size();
    // The string must have its full size before encoding, because EncodeBase64 writes through a
    // raw pointer and checks no bound.
    pOut.resize(lStart + Base64Size(pBytes.size()));
    EncodeBase64(pBytes, pOut.data() + lStart);
}

std::string Base64Encoded(std::string_view pBytes)
{
    std::string lOut;
    AppendBase64(lOut, pBytes);
    return lOut;
}

std::optional<std::string> Base64Decoded(std::string_view pText)
{
    if (pText.empty() || pText.size() % 4 != 0)
        return std::nullopt;
    size_t lPadding = 0;
    // The length is at least 4 here, so looking one character back is within the text.
    if (pText.back() == '=')
        lPadding = pText[pText.size() - 2] == '=' ? 2 : 1;
    std::string lOut;
    lOut.reserve(pText.size() / 4 * 3);
    for (size_t i = 0; i < pText.size(); i += 4) {
        const bool lLast = i + 4 == pText.size();
        unsigned lGroup = 0;
        for (size_t j = 0; j < 4; ++j) {
            const char lChar = pText[i + j];
            int lDigit = 0;
            // Only the counted padding is skipped; an "=" anywhere else reaches Base64Digit, gets
            // -1 and fails the whole text.
            if (lLast && j >= 4 - lPadding)
                lDigit = 0; // '='
            else if ((lDigit = Base64Digit(lChar)) < 0)
                return std::nullopt;
            lGroup = lGroup << 6 | static_cast<unsigned>(lDigit);
        }
        lOut += static_cast<char>((lGroup >> 16) & 0xFF);
        // Each padding character removes one output byte from the last group: "TQ==" yields only
        // "M".
        if (!lLast || lPadding < 2)
            lOut += static_cast<char>((lGroup >> 8) & 0xFF);
        if (!lLast || lPadding < 1)
            lOut += static_cast<char>(lGroup & 0xFF);
    }
    return lOut;
}
