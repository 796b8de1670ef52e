// A plain-text rendering of the report, for the mail programs, list servers
// and previews that read no HTML: the same three lists, one line per ticket,
// the links as addresses.
#pragma once

#include <string>

#include "report/reportgeneration.h"

// The text, CR LF after every line. The lists follow the report's rules over
// pInput at the current clock time, as "Generate Mail" does.
std::string ReportPlainText(const tyReportInput& pInput);
