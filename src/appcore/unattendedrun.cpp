#include "unattendedrun.h"

#include <exception>

#include "common/trace.h"
#include "dmmain.h"
#include "report/reportmail.h"

namespace {

// Runs one stage; an escaping error is written to the run log and the trace
// instead of ending the sequence, so that the log always reaches " - END".
template <typename TStage> bool RunStage(TdmMain& pState, TStage&& pStage)
{
    try {
        pStage();
        return true;
    } catch (const std::exception& lError) {
        SendDebugError(lError.what());
        pState.AddLogLine(std::string(" - ERROR: ") + lError.what());
    } catch (...) {
        SendDebugError("unknown error");
        pState.AddLogLine(" - ERROR: unknown error");
    }
    return false;
}

// One line per failure of the last stage, after the figures it concerns
// (before the blank line that closes the retrieval's block).
void AddWarningLines(TdmMain& pState, const tyFailures& pFailures)
{
    if (pFailures.empty())
        return;
    const bool lBlankLast = !pState.FslLog.empty() && pState.FslLog.back().empty();
    if (lBlankLast)
        pState.FslLog.pop_back();
    for (const tyFailure& lFailure : pFailures)
        pState.AddLogLine(" - * WARNING: " + FailureLogText(lFailure));
    if (lBlankLast)
        pState.FslLog.emplace_back();
}

// The last line, then the log saved; pExit unless the log cannot be saved.
int EndRun(TdmMain& pState, int pExit)
{
    pState.AddLogLine(" - END");
    try {
        pState.SaveRunLog();
    } catch (const std::exception& lError) {
        // The log cannot reach its file; the trace still has the reason.
        SendDebugError(lError.what());
        if (pExit == cExitOk)
            pExit = cExitLogFailed;
    }
    return pExit;
}

} // namespace

bool IsUnattendedStart(const std::vector<std::string>& pArguments)
{
    for (const std::string& lArgument : pArguments)
        if (!lArgument.empty())
            return true;
    return false;
}

int RunUnattended(TdmMain& pState, IUnattendedCommands& pCommands)
{
    pState.FslLog.clear();
    pState.AddLogLine(" - BEGIN");
    pCommands.ShowRunningPicture();
    pState.FAutomatic = true;

    int lExit = cExitOk;
    auto lFail = [&lExit](int pCode) {
        if (lExit == cExitOk)
            lExit = pCode;
    };
    // Local files that could not be used at start: the run goes on with the
    // defaults, but it did not do its job as configured.
    for (const tyFailure& lFailure : pState.FStartFailures) {
        pState.AddLogLine(" - ERROR: " + FailureLogText(lFailure));
        lFail(cExitError);
    }

    // A fresh installation (or a configuration that could not be read) has
    // no instance to ask: nobody is contacted, and the log says what is missing.
    if (const std::string lMissing = pState.InstanceNotConfigured(); !lMissing.empty()) {
        pState.AddLogLine(" - ERROR: the instance is not configured: " + lMissing);
        lFail(cExitError);
        return EndRun(pState, lExit);
    }

    pState.FFailures.clear();
    pState.FTicketFailures.clear();
    pState.AddLogLine(" - Retrieve all tickets");
    // A stage whose error escaped has its " - ERROR: " line: no warning repeats it.
    if (!RunStage(pState, [&] { pCommands.PressGetTickets(); }))
        lFail(cExitError);
    else {
        if (!pCommands.TokenHeld() && !pState.FSelectedOrganizations.empty())
            lFail(cExitNoToken);
        AddWarningLines(pState, pState.FFailures);
    }
    pState.FFailures.clear();

    pState.AddLogLine(" - Generate email");
    const bool lGenerated = RunStage(pState, [&] { pCommands.PressGenerateMail(); });
    if (!lGenerated)
        lFail(cExitError);
    pState.AddLogLine(" - * Unassigned: " + std::to_string(pState.FNbUnassigned));
    pState.AddLogLine(" - * Without update: " + std::to_string(pState.FNbWithoutUpdate));
    pState.AddLogLine(" - * >10 exchanges: " + std::to_string(pState.FNbGt10Exch));
    pState.AddLogLine(" - * To: " + std::to_string(pState.FSlRecipientTo.size()));
    pState.AddLogLine(" - * Cc: " + std::to_string(pState.FSlRecipientCc.size()));
    if (lGenerated)
        AddWarningLines(pState, pState.FFailures);

    pState.AddLogLine(" - Send email");
    std::string lMailError;
    if (!RunStage(pState, [&] { lMailError = pCommands.PressSendMail(); }))
        lFail(cExitError);
    else if (!lMailError.empty()) {
        pState.AddLogLine(" - ERROR: the report could not be sent: " + lMailError);
        lFail(cExitMailFailed);
    } else if (pState.FEmptyReportSkipped) {
        pState.AddLogLine(" - * Empty report not sent");
        lFail(cExitNoMail);
    } else if (!ReportGenerated(pState.FHtmlContent))
        lFail(cExitNoMail);
    if (pState.FDryRunFiles.size() == 3)
        pState.AddLogLine(" - * Dry run, not sent: written to " + pState.FDryRunFiles[0] + ", " +
                          pState.FDryRunFiles[1] + ", " + pState.FDryRunFiles[2]);
    // The sending's warnings (receivers held back); its error has its own line.
    tyFailures lSendWarnings;
    for (const tyFailure& lFailure : pState.FFailures)
        if (lFailure.Subject != cSubjectMail)
            lSendWarnings.push_back(lFailure);
    AddWarningLines(pState, lSendWarnings);
    // The report went, without some of the tickets or not to every receiver.
    if (!pState.FTicketFailures.empty() || !pState.FMailLeftOut.empty())
        lFail(cExitIncomplete);

    return EndRun(pState, lExit);
}
