// Standard Base64 (RFC 4648: the alphabet with "+" and "/", padded with "=",
// no line breaks), the one codec of the program: the scrambled secrets, the
// mail's bodies, encoded words and login forms, and the secret mask.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The length of pBytes in Base64.
constexpr std::size_t Base64Size(std::size_t pBytes)
{
    return (pBytes + 2) / 3 * 4;
}
// pBytes in Base64, written at pOut (Base64Size(pBytes.size()) characters);
// gives the end of what it wrote.
char* EncodeBase64(std::string_view pBytes, char* pOut);
// pBytes in Base64, appended to pOut in place (a mail body is megabytes).
void AppendBase64(std::string& pOut, std::string_view pBytes);
// pBytes in Base64.
std::string Base64Encoded(std::string_view pBytes);

// The bytes of a Base64 text, strictly: whole groups of four characters of
// the alphabet, "=" only as the padding of the last group (one or two), no
// blanks or line breaks anywhere. Bits left over in a padded last group are
// not looked at. The empty text is no Base64 text here: a stored secret is
// never empty once scrambled. Nothing for any other text.
std::optional<std::string> Base64Decoded(std::string_view pText);
