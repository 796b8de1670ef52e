// A plain-text rendering of the report, for the mail programs, list servers
// and previews that read no HTML: the same three lists, one line per ticket,
// the links as addresses.
#pragma once

#include <string>

#include "report/reportgeneration.h"

// The text, CR LF after every line: the input and the lists of pGenerator,
// the generator of the HTML report, so both parts list the same tickets.
std::string ReportPlainText(TReportGenerator& pGenerator);
