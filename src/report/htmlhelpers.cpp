/*
 * Prepares texts and numbers for the HTML report, working byte by byte and without recognizing
 * what is already escaped.
 */
#include "htmlhelpers.h"

#include "common/textutil.h"

void AppendHtmlEscaped(std::string& pOut, std::string_view pText)
{
    for (const char lChar : pText) {
        switch (lChar) {
        case '&':
            pOut += "&amp;";
            break;
        case '<':
            pOut += "&lt;";
            break;
        case '>':
            pOut += "&gt;";
            break;
        case '"':
            pOut += "&quot;";
            break;
        default:
            pOut += lChar;
        }
    }
}

std::string HtmlEscape(std::string_view pText)
{
    std::string lText;
    lText.reserve(pText.size());
    AppendHtmlEscaped(lText, pText);
    return lText;
}

std::string Str2Html(std::string_view pInStr)
{
    if (Trimmed(pInStr).empty())
        return "&nbsp;";
    std::string lText;
    lText.reserve(pInStr.size());
    // Only spaces change here, so escaping has to come before: afterwards it would also turn the
    // ampersand of each blank's entity into text.
    for (const char lChar : pInStr) {
        if (lChar == ' ')
            lText += "&nbsp;";
        else
            lText += lChar;
    }
    return lText;
}

std::string NumStr(std::int32_t pNumber, std::uint8_t pDigit)
{
    std::string lText = std::to_string(pNumber);
    // 7 with two digits gives "07"; 123 is already longer and stays whole.
    if (lText.size() < pDigit)
        lText.insert(0, pDigit - lText.size(), '0');
    return lText;
}
