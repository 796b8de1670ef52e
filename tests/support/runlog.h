// A run log read back: the texts of its lines without their time stamps.
#pragma once

#include <string>
#include <vector>

// Each line from " - " on (a line without one whole), in order; the line
// ends ("\r\n" as written, or "\n") and empty lines left out.
std::vector<std::string> RunLogTexts(const std::string& pContent);
