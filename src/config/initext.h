// Internal to the INI store (inifile.h): the text forms of names and values.
// What the format cannot hold is written as "%" and two upper-case hex
// digits; names are compared case-folded; what is stored is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace inistore {

// The escaped form of a name, as written in the file. pSection: the name
// goes between "[" and "]" of a section header.
std::string EscapedName(std::string_view pName, bool pSection);
// The escaped form of a value, as written after "=".
std::string EscapedValue(std::string_view pValue);
// What a name as written in the file stands for (its escapes read back).
std::string UnescapedName(std::string_view pName);
// The value as a reader gets it: blanks around and one pair of enclosing
// quotes dropped, escapes read back.
std::string ReadValue(std::string_view pRaw);

// The form in which names are compared.
std::string Folded(std::string_view pName);

// pText itself when it is UTF-8, else with U+FFFD in place of its bad bytes.
std::string AsUtf8(const std::string& pText);

} // namespace inistore
