// Value types that every layer shares.
#pragma once

#include <string>
#include <vector>

// Days since 1899-12-30, the time of day being the fraction.
using TDateTime = double;
// An ordered list of strings (UTF-8), such as the lines of a text.
using TStringList = std::vector<std::string>;
