// "Send Mail": the generated report to the default receivers of the SMTP
// settings, at once and without confirmation.
#pragma once

#include <optional>

#include "report/htmltexts.h"
#include "report/mailer.h"

inline constexpr const char* cReportMailSubject = "Varnel ITSM tickets follow-up";

// The report mail: the lines of pHtmlContent each followed by CR LF, to
// DefaultTo and copied to DefaultCC as they are typed.
tyMailMessage ReportMailMessage(const tySMTPserver& pSmtp, const TStringList& pHtmlContent);

// Nothing (std::nullopt) when fewer than 5 lines show that no report was
// generated in this run. Otherwise the outcome of the sending; a failure is
// written to the trace as an error and shown to nobody.
std::optional<tyMailResult> SendReportMail(const tySMTPserver& pSmtp,
                                           const TStringList& pHtmlContent);
