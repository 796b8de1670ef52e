// Small text helpers of the HTML report: the escaping of the service's texts
// and the writing of blanks and numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "&", "<", ">" and the double quote as HTML entities.
std::string HtmlEscape(std::string_view pText);
// The same, appended to pOut.
void AppendHtmlEscaped(std::string& pOut, std::string_view pText);
// "&nbsp;" for a text of blanks and control characters only, else the text
// with every space turned into "&nbsp;".
std::string Str2Html(std::string_view pInStr);
// Decimal text of pNumber, left-padded with "0" to at least pDigit characters.
std::string NumStr(std::int32_t pNumber, std::uint8_t pDigit);
