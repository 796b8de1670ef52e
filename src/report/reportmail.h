// "Send Mail": the generated report to the default receivers of the SMTP
// settings (and, when the settings ask for it, to the receivers the report
// concerns), at once and without confirmation.
#pragma once

#include <cstddef>
#include <optional>

#include "records/failures.h"
#include "report/htmltexts.h"
#include "report/mailer.h"
#include "report/mailmessage.h"

inline constexpr const char* cReportMailSubject = "Varnel ITSM tickets follow-up";

// A report was generated in this run (an empty one has fewer than 5 lines).
bool ReportGenerated(const TStringList& pHtmlContent);

// True when the settings ask not to send an empty report, the three lists
// of this one are empty and no ticket failed to be read (pTicketFailures: the
// retrieval's failures the report was made with).
bool SkipsEmptyReport(const tySMTPserver& pSmtp, int pNbUnassigned, int pNbWithoutUpdate,
                      int pNbGt10Exch, const tyFailures& pTicketFailures);

// Whom the report mail goes to.
struct tyReportReceivers {
    std::string To; // as the mail takes them: "a@x, Name <b@y>"
    std::string Cc;
    std::size_t Found = 0;  // usable addresses found, To and Cc together, each once
    bool OverLimit = false; // more found than MaxFoundReceivers: To and Cc are the defaults
    TStringList LeftOut;    // found addresses that are no usable address
};

// A found address (from the service) that a mail may go to: a single bare
// address, which pAddress then holds; a list, a display name or no address
// at all is not one.
bool UsableFoundAddress(const std::string& pEntry, tyMailAddress& pAddress);

// Without SendToFound: the default receivers exactly as typed. With it: To is
// the default To followed by the primary receivers found (pFoundTo), Cc the
// default Cc followed by the copied ones (pFoundCc) less anyone in To; every
// address once, compared without letter case. Above the settings' limit, or
// when a default list is no list of addresses (the mailer then says why), the
// defaults as typed.
tyReportReceivers ReportReceivers(const tySMTPserver& pSmtp, const TStringList& pFoundTo,
                                  const TStringList& pFoundCc);

// The report mail: the lines of pHtmlContent each followed by CR LF, to
// pReceivers (by default DefaultTo, copied to DefaultCC, as they are typed).
// The message reads the lines where they are: they must outlive it.
tyMailMessage ReportMailMessage(const tySMTPserver& pSmtp, const TStringList& pHtmlContent);
// pPlainText: the report as plain text, sent before the HTML; "" for none.
tyMailMessage ReportMailMessage(const TStringList& pHtmlContent,
                                const tyReportReceivers& pReceivers,
                                const std::string& pPlainText = {});

// Nothing (std::nullopt) when fewer than 5 lines show that no report was
// generated in this run. Otherwise the outcome of the sending; a failure is
// written to the trace as an error and shown to nobody.
std::optional<tyMailResult> SendReportMail(const tySMTPserver& pSmtp,
                                           const TStringList& pHtmlContent);
std::optional<tyMailResult> SendReportMail(const tySMTPserver& pSmtp,
                                           const TStringList& pHtmlContent,
                                           const tyReportReceivers& pReceivers,
                                           const std::string& pPlainText = {});
