// Line-oriented text files in the encodings the report files use: a
// byte-order mark selects UTF-8 or UTF-16; a file without one is UTF-8, or
// Windows-1252 when it is not valid UTF-8 (a file carried over from Windows).
#pragma once

#include <string>
#include <vector>

#include "common/filereading.h"
#include "report/htmltexts.h"

struct tyDecodedTextFile {
    TStringList Lines; // UTF-8, without line ends
    TTextEncoding Encoding = TTextEncoding::Utf8;
};

// Splits at CR LF, LF or CR; a last line without terminator still counts.
tyDecodedTextFile DecodeTextFile(const std::string& pBytes);

// Every line followed by CR LF, with the encoding's byte-order mark. A line
// that Windows-1252 cannot hold makes the whole file UTF-8 without mark, so
// nothing typed is lost.
std::string EncodeTextFile(const TStringList& pLines, TTextEncoding pEncoding);

// Replaces the file; throws std::runtime_error("Unable to write to <path>").
void WriteWholeFile(const std::string& pPath, const std::string& pBytes);
