#include "reportmail.h"

#include <algorithm>
#include <unordered_set>

#include "common/trace.h"
#include "report/mailmessage.h"

namespace {

constexpr std::size_t cMinReportLines = 5;

// Changes A to Z only, whatever the locale, so the bytes of UTF-8 characters pass untouched:
// "Bob@X" and "bob@x" give the same key, an accented capital and its small letter do not.
std::string LowerAscii(std::string pText)
{
    for (char& lChar : pText)
        if (lChar >= 'A' && lChar <= 'Z')
            lChar = static_cast<char>(lChar - 'A' + 'a');
    return pText;
}

// An entry of a receivers list that parses back to pAddress. A display name
// holding a double quote cannot be quoted again and is left out.
std::string ListEntry(const tyMailAddress& pAddress)
{
    // A backslash is refused like the double quote: inside a quoted name it would escape the
    // character after it.
    if (pAddress.Name.empty() || pAddress.Name.find_first_of("\"\\") != std::string::npos)
        return pAddress.Address;
    // The quotes keep a comma in the name from splitting the entry: "Support, Paris" <a@x> stays
    // one receiver.
    return "\"" + pAddress.Name + "\" <" + pAddress.Address + ">";
}

// The receivers of one header, each address once across both headers.
class TReceiverList {
public:
    explicit TReceiverList(std::unordered_set<std::string>& pSeen)
        : FSeen(pSeen)
    {}
    void Add(const tyMailAddresses& pAddresses)
    {
        for (const tyMailAddress& lAddress : pAddresses) {
            // insert reports false for a key already present, so the first spelling and display
            // name of an address win.
            if (!FSeen.insert(LowerAscii(lAddress.Address)).second)
                continue;
            if (!FText.empty())
                FText += ", ";
            FText += ListEntry(lAddress);
        }
    }
    const std::string& Text() const { return FText; }

private:
    // Shared by the To and the Cc list, which is how Cc skips what To already holds; the set must
    // outlive both.
    std::unordered_set<std::string>& FSeen;
    std::string FText;
};

tyReportReceivers DefaultReceivers(const tySMTPserver& pSmtp)
{
    tyReportReceivers lDefaults;
    lDefaults.To = pSmtp.DefaultTo;
    lDefaults.Cc = pSmtp.DefaultCC;
    return lDefaults;
}

} // namespace

bool ReportGenerated(const TStringList& pHtmlContent)
{
    return pHtmlContent.size() >= cMinReportLines;
}

bool SkipsEmptyReport(const tySMTPserver& pSmtp, int pNbUnassigned, int pNbWithoutUpdate,
                      int pNbGt10Exch, const tyFailures& pTicketFailures)
{
    // Lists that are empty because tickets could not be read tell nothing:
    // such a report goes out, with its "Incomplete" paragraph.
    return pSmtp.SkipEmptyReport && pNbUnassigned == 0 && pNbWithoutUpdate == 0 &&
           pNbGt10Exch == 0 && pTicketFailures.empty();
}

bool UsableFoundAddress(const std::string& pEntry, tyMailAddress& pAddress)
{
    tyMailAddresses lOne;
    std::string lReason;
    if (!ParseMailAddresses(pEntry, lOne, lReason) || lOne.size() != 1 ||
        !lOne.front().Name.empty())
        return false;
    pAddress = lOne.front();
    return true;
}

tyReportReceivers ReportReceivers(const tySMTPserver& pSmtp, const TStringList& pFoundTo,
                                  const TStringList& pFoundCc)
{
    tyReportReceivers lDefaults = DefaultReceivers(pSmtp);
    if (!pSmtp.SendToFound)
        return lDefaults;

    tyMailAddresses lDefaultTo;
    tyMailAddresses lDefaultCc;
    std::string lError;
    if (!ParseMailAddresses(pSmtp.DefaultTo, lDefaultTo, lError) ||
        !ParseMailAddresses(pSmtp.DefaultCC, lDefaultCc, lError))
        return lDefaults;

    // The found addresses come from the service: one that is no single bare
    // address must not take the whole mail down with it.
    tyReportReceivers lResult;
    std::unordered_set<std::string> lFound;
    auto lUsable = [&](const TStringList& pList) {
        tyMailAddresses lAddresses;
        for (const std::string& lEntry : pList) {
            tyMailAddress lOne;
            if (UsableFoundAddress(lEntry, lOne)) {
                lFound.insert(LowerAscii(lOne.Address));
                lAddresses.push_back(std::move(lOne));
            } else if (!lEntry.empty()) {
                lResult.LeftOut.push_back(lEntry);
            }
        }
        return lAddresses;
    };
    const tyMailAddresses lFoundTo = lUsable(pFoundTo);
    const tyMailAddresses lFoundCc = lUsable(pFoundCc);
    lResult.Found = lFound.size();
    if (lResult.Found > static_cast<std::size_t>(std::max(0, pSmtp.MaxFoundReceivers))) {
        lDefaults.Found = lResult.Found;
        lDefaults.OverLimit = true;
        lDefaults.LeftOut = lResult.LeftOut;
        return lDefaults;
    }

    std::unordered_set<std::string> lSeen;
    TReceiverList lTo(lSeen);
    lTo.Add(lDefaultTo);
    lTo.Add(lFoundTo);
    TReceiverList lCc(lSeen);
    lCc.Add(lDefaultCc);
    lCc.Add(lFoundCc);
    lResult.To = lTo.Text();
    lResult.Cc = lCc.Text();
    return lResult;
}

tyMailMessage ReportMailMessage(const tySMTPserver& pSmtp, const TStringList& pHtmlContent)
{
    return ReportMailMessage(pHtmlContent, DefaultReceivers(pSmtp));
}

tyMailMessage ReportMailMessage(const TStringList& pHtmlContent,
                                const tyReportReceivers& pReceivers, const std::string& pPlainText)
{
    tyMailMessage lMessage;
    lMessage.Subject = cReportMailSubject;
    lMessage.BodyLines = &pHtmlContent;
    lMessage.Html = true;
    lMessage.PlainText = pPlainText;
    lMessage.To = pReceivers.To;
    lMessage.Cc = pReceivers.Cc;
    return lMessage;
}

std::optional<tyMailResult> SendReportMail(const tySMTPserver& pSmtp,
                                           const TStringList& pHtmlContent)
{
    return SendReportMail(pSmtp, pHtmlContent, DefaultReceivers(pSmtp));
}

std::optional<tyMailResult> SendReportMail(const tySMTPserver& pSmtp,
                                           const TStringList& pHtmlContent,
                                           const tyReportReceivers& pReceivers,
                                           const std::string& pPlainText)
{
    TRACE_METHOD("TfrmMain.SendReportMail");
    // An empty optional means that no sending was tried, unlike a result whose Sent is false.
    if (!ReportGenerated(pHtmlContent)) {
        SendDebug("No report generated: nothing to send");
        return std::nullopt;
    }
    const tyMailResult lResult =
        SendMail(pSmtp, ReportMailMessage(pHtmlContent, pReceivers, pPlainText));
    // The command shows nothing either way; the trace and the unattended
    // run's log are where a failure can be seen.
    if (!lResult.Sent)
        SendDebugError("Mail not sent: " + lResult.Error);
    return lResult;
}
