/*
 * Turns the text of integers and floating-point numbers into values, and floating-point numbers
 * back into text. Both parsers take off the sign by hand, leave the digits to std::from_chars and
 * demand that it consumes the whole rest; pValue is set only as the last step before success.
 * Floats pass through a plain form with "." because from_chars and to_chars ignore regional
 * settings.
 */
#include "inivalueforms.h"

#include <QString>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

#include "common/regional.h"

namespace inistore {

namespace {

std::string DecimalSeparatorUtf8()
{
    return QString(Regional().DecimalSeparator).toUtf8().toStdString();
}

} // namespace

bool ParseInteger(const std::string& pText, int& pValue)
{
    std::string_view lText(pText);
    bool lNegative = false;
    if (!lText.empty() && (lText.front() == '-' || lText.front() == '+')) {
        lNegative = lText.front() == '-';
        lText.remove_prefix(1);
    }
    int lBase = 10;
    if (!lText.empty() && lText.front() == '$') {
        lBase = 16;
        lText.remove_prefix(1);
    } else if (lText.size() >= 2 && lText[0] == '0' && (lText[1] == 'x' || lText[1] == 'X')) {
        lBase = 16;
        lText.remove_prefix(2);
    }
    if (lText.empty())
        return false;
    // Unsigned, so from_chars accepts no further minus: "--5" and "$-1" fail.
    std::uint64_t lMagnitude = 0;
    const auto [lEnd, lError] =
        std::from_chars(lText.data(), lText.data() + lText.size(), lMagnitude, lBase);
    if (lError != std::errc() || lEnd != lText.data() + lText.size())
        return false;
    std::int64_t lResult = 0;
    if (lBase == 16) {
        // Up to 32 bits, read as a signed 32-bit pattern ("$FFFFFFFF" is -1).
        if (lMagnitude > 0xFFFFFFFFull)
            return false;
        lResult = static_cast<std::int32_t>(static_cast<std::uint32_t>(lMagnitude));
    } else {
        // The extra 1 lets the magnitude 2147483648 through for "-2147483648"; without the minus,
        // the range check below refuses it.
        if (lMagnitude > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) + 1)
            return false;
        lResult = static_cast<std::int64_t>(lMagnitude);
    }
    // "-$FFFFFFFF" gives 1, while "-$80000000" gives 2147483648 and fails the range check.
    if (lNegative)
        lResult = -lResult;
    if (lResult < std::numeric_limits<int>::min() || lResult > std::numeric_limits<int>::max())
        return false;
    pValue = static_cast<int>(lResult);
    return true;
}

bool ParseRegionalFloat(const std::string& pText, double& pValue)
{
    const std::string lSeparator = DecimalSeparatorUtf8();
    std::string lPlain;
    bool lDigit = false;
    for (size_t i = 0; i < pText.size();) {
        const char lChar = pText[i];
        // The separator is compared as a whole, as it may take several bytes in UTF-8. When it is
        // a comma, a "." falls through to the refusal below.
        if (!lSeparator.empty() && pText.compare(i, lSeparator.size(), lSeparator) == 0) {
            lPlain += '.';
            i += lSeparator.size();
            continue;
        }
        if (lChar >= '0' && lChar <= '9')
            lDigit = true;
        else if (lChar != '-' && lChar != '+' && lChar != 'e' && lChar != 'E')
            return false;
        lPlain += lChar;
        ++i;
    }
    if (!lDigit)
        return false;
    std::string_view lView(lPlain);
    bool lNegative = false;
    if (!lView.empty() && (lView.front() == '-' || lView.front() == '+')) {
        lNegative = lView.front() == '-';
        lView.remove_prefix(1);
    }
    // from_chars would itself take a minus here, so "+-5" would read as -5.
    if (lView.empty() || lView.front() == '-' || lView.front() == '+')
        return false;
    double lValue = 0;
    const auto [lEnd, lError] = std::from_chars(lView.data(), lView.data() + lView.size(), lValue);
    if (lError != std::errc() || lEnd != lView.data() + lView.size())
        return false;
    pValue = lNegative ? -lValue : lValue;
    return true;
}

std::string FormatRegionalFloat(double pValue)
{
    char lBuffer[64];
    const auto lResult =
        std::to_chars(lBuffer, lBuffer + sizeof lBuffer, pValue, std::chars_format::general, 15);
    std::string lText(lBuffer, lResult.ptr);
    const size_t lDot = lText.find('.');
    // Whole numbers such as "12" have no dot and stay as they are.
    if (lDot != std::string::npos)
        lText.replace(lDot, 1, DecimalSeparatorUtf8());
    return lText;
}

} // namespace inistore
