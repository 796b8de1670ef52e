#include "reportmail.h"

#include "common/trace.h"

tyMailMessage ReportMailMessage(const tySMTPserver& pSmtp, const TStringList& pHtmlContent)
{
    tyMailMessage lMessage;
    lMessage.Subject = cReportMailSubject;
    for (const std::string& lLine : pHtmlContent)
        lMessage.Body += lLine + "\r\n";
    lMessage.Html = true;
    lMessage.To = pSmtp.DefaultTo;
    lMessage.Cc = pSmtp.DefaultCC;
    return lMessage;
}

std::optional<tyMailResult> SendReportMail(const tySMTPserver& pSmtp,
                                           const TStringList& pHtmlContent)
{
    TRACE_METHOD("TfrmMain.SendReportMail");
    if (pHtmlContent.size() < 5) {
        SendDebug("No report generated: nothing to send");
        return std::nullopt;
    }
    const tyMailResult lResult = SendMail(pSmtp, ReportMailMessage(pSmtp, pHtmlContent));
    // The command shows nothing either way; the trace and the unattended
    // run's log are where a failure can be seen.
    if (!lResult.Sent)
        SendDebugError("Mail not sent: " + lResult.Error);
    return lResult;
}
