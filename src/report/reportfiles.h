// The files an interactive "Generate Mail" leaves beside the configuration:
// the report to open in a browser and the receivers it found.
#pragma once

#include <string>

struct tyReportOutput;

// base + ".to" and ".cc" (UTF-8 without mark), base + ".html" (UTF-16 LE
// with mark), CR LF after every line. Throws
// std::runtime_error("Unable to write to <path>").
void WriteReportFiles(const std::string& pBasePath, const tyReportOutput& pOutput);
