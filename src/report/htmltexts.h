// The eight report text blocks that the supervisor edits.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/commontypes.h"

// How a text file was stored; it is written back the same way.
enum class TTextEncoding {
    Utf8, // no byte-order mark (also the form of a block filled from its default)
    Utf8Bom,
    Utf16LE,     // with byte-order mark
    Utf16BE,     // with byte-order mark
    Windows1252, // no byte-order mark
};

struct tyHtmlTexts {
    TStringList Unassigned_Title;
    TStringList Unassigned_With;
    TStringList Unassigned_Without;
    TStringList WithoutUpdate_Title;
    TStringList WithoutUpdate_With;
    TStringList WithoutUpdate_Without;
    TStringList More10;
    TStringList Why;
    // Encoding of each block's file, in the order of the blocks above.
    std::array<TTextEncoding, 8> Encodings{};
    // The block's file is there but could not be read: the block holds the
    // default, which must not replace the user's file unless it is edited.
    std::array<bool, 8> Unreadable{};
};
