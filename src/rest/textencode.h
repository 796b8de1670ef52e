// Encodings of the texts that the REST client sends.
#pragma once

#include <string>
#include <string_view>

// application/x-www-form-urlencoded value: letters, digits and "*-._" stay,
// a blank becomes "+", every other byte of the UTF-8 text becomes %XX.
std::string FormUrlEncode(std::string_view pText);

// Appends the UTF-8 text as a JSON string literal, quotes included: '"' and
// '\' escaped, every character below 32 or above 127 as \uXXXX (UTF-16 code
// units, a surrogate pair above U+FFFF). A malformed UTF-8 byte is sent as
// U+FFFD.
void AppendJsonString(std::string& pOut, std::string_view pText);
std::string JsonString(std::string_view pText);
