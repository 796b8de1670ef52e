// Internal to the INI store (inifile.h): the text forms of the typed values.
#pragma once

#include <string>

namespace inistore {

// Decimal, or hexadecimal after "0x" or "$" (up to 32 bits, taken as
// signed); an optional sign first. False for anything else, pValue then
// unchanged.
bool ParseInteger(const std::string& pText, int& pValue);

// A number in the regional form: sign, digits, the regional decimal
// separator, digits, exponent. No grouping; the other separator fails.
bool ParseRegionalFloat(const std::string& pText, double& pValue);

// Rounded to 15 significant digits, no trailing zeros, no grouping, the
// regional decimal separator.
std::string FormatRegionalFloat(double pValue);

} // namespace inistore
