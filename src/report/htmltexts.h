// The eight report text blocks that the supervisor edits.
#pragma once

#include <string>
#include <vector>

using TStringList = std::vector<std::string>;

struct tyHtmlTexts {
    TStringList Unassigned_Title;
    TStringList Unassigned_With;
    TStringList Unassigned_Without;
    TStringList WithoutUpdate_Title;
    TStringList WithoutUpdate_With;
    TStringList WithoutUpdate_Without;
    TStringList More10;
    TStringList Why;
};
