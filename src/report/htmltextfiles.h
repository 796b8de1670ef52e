// Storage of the eight report text blocks: one file per block beside the
// configuration file, named after the program file ("_1.html" … "_8.html"),
// and the built-in wording used while a block has no file.
#pragma once

#include <array>
#include <string>

#include "records/failures.h"
#include "report/htmltexts.h"

// Placeholders that the report generation replaces, each only in its own block.
inline constexpr const char* cPlaceholderNbMinutes = "%NBMINUTES%";    // Unassigned_Title
inline constexpr const char* cPlaceholderNbDays = "%NBDAYS%";          // WithoutUpdate_With
inline constexpr const char* cPlaceholderVarnelItsm = "%VARNEL_ITSM%"; // Why

struct tyHtmlTextBlock {
    TStringList tyHtmlTexts::*List;
    const char* Suffix;      // "_1.html" …
    const char* Placeholder; // replaced in this block only; nullptr: none
};

// The eight blocks in their declared order (index = position in tyHtmlTexts::Encodings).
const std::array<tyHtmlTextBlock, 8>& HtmlTextBlocks();

// The folder of the configuration file with a trailing separator, followed by
// the program file's name without its extension: the stem of every report file.
std::string ReportBasePath(const std::string& pFichINI, const std::string& pProgramFile);

// The built-in lines of every block.
tyHtmlTexts DefaultHtmlTexts();

// Fills every block from base + suffix, or with its default when the file is
// missing (an empty file gives an empty block). A file that is there but
// cannot be read (not a regular file, too large, refused, a link of another
// user) gives its block the default too, and a failure in the result.
tyFailures ReadHtmlTexts(const std::string& pBasePath, tyHtmlTexts& pTexts);

// Writes all eight blocks, each in the encoding its file was read in; a block
// whose file could not be read and that still holds its default is left out.
// Throws std::runtime_error("Unable to write to <path>") at the first refusal.
void SaveHtmlTexts(const std::string& pBasePath, const tyHtmlTexts& pTexts);

// A block's lines as one HTML text for a preview (placeholders left as written).
std::string HtmlTextForPreview(const TStringList& pLines);
