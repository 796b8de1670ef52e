// The digests of "Generate Mail" and "Send Mail": each receiver found gets
// the tickets that concern them, after the supervisor's report.
#include <algorithm>

#include "appcore/commands.h"
#include "appcore/programstate.h"
#include "common/runstop.h"
#include "common/trace.h"
#include "report/digests.h"
#include "report/mailer.h"

// The old digests go before the setting is looked at, so that with DigestPerReceiver off
// SendDigests finds no mails to send.
void TCommands::MakeDigests(const tyReportInput& pInput, const tyClassification& pLists)
{
    TdmMain& lState = FState;
    lState.FDigests = {};
    if (!lState.FSmtp.DigestPerReceiver)
        return;
    // The limit is raised to 0 before the cast: -1 cast straight to size_t would become the
    // largest value and lift the limit. The :: picks the free function, not this method.
    lState.FDigests =
        ::MakeDigests(pInput, pLists, lState.FSmtp.PlainTextPart,
                      static_cast<std::size_t>(std::max(0, lState.FSmtp.MaxFoundReceivers)));
    SendInteger("FDigests.Count", static_cast<long long>(lState.FDigests.Mails.size()));
}

void TCommands::SendDigests(tyFailures& pWarnings)
{
    TRACE_METHOD("TfrmMain.SendDigests");
    TdmMain& lState = FState;
    const tyDigests& lDigests = lState.FDigests;
    // Zeroed ahead of the return for too many receivers, so that the count of an earlier sending
    // does not remain.
    lState.FDigestsSent = 0;
    // One warning goes to three places: the trace, FFailures and the caller's pWarnings.
    auto lWarn = [&](const std::string& pSubject, TFailureKind pKind, const std::string& pReason) {
        SendDebugWarning(pSubject + ": " + pReason);
        lState.FFailures.push_back({pSubject, "", 0, 0, pKind, pReason});
        pWarnings.push_back(lState.FFailures.back());
    };
    if (!lDigests.LeftOut.empty()) {
        std::string lReason = "not an address, left out:";
        for (const std::string& lAddress : lDigests.LeftOut)
            lReason += " \"" + lAddress + "\"";
        lWarn("digests", TFailureKind::fkWrongAnswer, lReason);
    }
    if (lDigests.OverLimit) {
        lWarn("digests", TFailureKind::fkLimitReached,
              std::to_string(lDigests.Found) + " receivers with tickets, more than the limit of " +
                  std::to_string(lState.FSmtp.MaxFoundReceivers) +
                  " (MaxFoundReceivers): no digest sent");
        // All or nothing: over the limit not even the first MaxFoundReceivers get their digest.
        return;
    }
    // Those the digests did not reach, as the report's own receivers left out.
    std::string lNotSent;
    std::size_t lUntried = 0;
    for (const tyDigest& lDigest : lDigests.Mails) {
        // Past the sending's deadline, or stopped, no new session starts.
        if (RunMustStop()) {
            ++lUntried;
            continue;
        }
        // One message per receiver, so a failure costs only that receiver's digest and the loop
        // goes on.
        const tyMailResult lResult = ::SendMail(lState.FSmtp, DigestMailMessage(lDigest));
        if (lResult.Sent) {
            ++lState.FDigestsSent;
            continue;
        }
        SendDebugError("Digest not sent to " + lDigest.Address + ": " + lResult.Error);
        std::string lReason = lResult.Error.empty() ? "unknown error" : lResult.Error;
        if (!lResult.LeftOut.empty())
            lReason = lResult.LeftOut.front().Reason; // the server's refusal of its one receiver
        // Two failures give " A (x), B (y)"; the leading space lets the warning append it straight
        // to "not sent to".
        lNotSent += (lNotSent.empty() ? " " : ", ") + lDigest.Address + " (" + lReason + ")";
        lState.FMailLeftOut.push_back(lDigest.Address);
    }
    if (!lNotSent.empty())
        lWarn("receivers", TFailureKind::fkServerReply, "not sent to" + lNotSent);
    if (lUntried > 0) {
        lWarn("digests", TFailureKind::fkLimitReached,
              RunStopReason(RunStopState()) + ": " + std::to_string(lUntried) + " not sent");
        // The untried mails are taken as the tail of the list, which relies on RunMustStop staying
        // true once it has been: of 5 mails with 2 untried, indexes 3 and 4 are added.
        for (std::size_t i = lDigests.Mails.size() - lUntried; i < lDigests.Mails.size(); ++i)
            lState.FMailLeftOut.push_back(lDigests.Mails[i].Address);
    }
}
