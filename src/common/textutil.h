// Small text helpers shared by the layers.
#pragma once

#include <string>
#include <string_view>

// Without blanks and control characters at both ends (every byte up to the
// space), as a Delphi-style trim sees them.
std::string Trimmed(std::string_view pText);

// The value of a hexadecimal digit of either case, or -1.
int HexValue(char pChar);

// Windows-1252, as Windows converts it: the five bytes the code page leaves
// undefined in 0x80..0x9F stand for the C1 controls of the same value.
char16_t Windows1252ToUnicode(unsigned char pByte);
// The byte for a character, or -1 when Windows-1252 has no place for it.
int UnicodeToWindows1252(char32_t pCode);
// Windows-1252 bytes as UTF-8.
std::string Windows1252ToUtf8(std::string_view pBytes);

// A file name without its extension (the text from the last full stop on,
// unless the name starts there): "pelVarnelITSM_Tickets.exe" gives
// "pelVarnelITSM_Tickets".
std::string WithoutExtension(const std::string& pFileName);
