#include "unattendedrun.h"

#include <exception>

#include "common/trace.h"
#include "dmmain.h"

namespace {

// Runs one stage; an escaping error is written to the run log and the trace
// instead of ending the sequence, so that the log always reaches " - END".
template <typename TStage>
bool RunStage(TdmMain& pState, TStage&& pStage)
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

} // namespace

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

    pState.AddLogLine(" - Retrieve all tickets");
    if (!RunStage(pState, [&] { pCommands.PressGetTickets(); }))
        lFail(cExitError);
    else if (!pCommands.TokenHeld() && !pState.FSelectedOrganizations.empty())
        lFail(cExitNoToken);

    pState.AddLogLine(" - Generate email");
    if (!RunStage(pState, [&] { pCommands.PressGenerateMail(); }))
        lFail(cExitError);
    pState.AddLogLine(" - * Unassigned: " + std::to_string(pState.FNbUnassigned));
    pState.AddLogLine(" - * Without update: " + std::to_string(pState.FNbWithoutUpdate));
    pState.AddLogLine(" - * >10 exchanges: " + std::to_string(pState.FNbGt10Exch));
    pState.AddLogLine(" - * To: " + std::to_string(pState.FSlRecipientTo.size()));
    pState.AddLogLine(" - * Cc: " + std::to_string(pState.FSlRecipientCc.size()));

    pState.AddLogLine(" - Send email");
    std::string lMailError;
    if (!RunStage(pState, [&] { lMailError = pCommands.PressSendMail(); }))
        lFail(cExitError);
    else if (!lMailError.empty()) {
        pState.AddLogLine(" - ERROR: the report could not be sent: " + lMailError);
        lFail(cExitMailFailed);
    } else if (pState.FHtmlContent.size() < 5)
        lFail(cExitNoMail);

    pState.AddLogLine(" - END");
    try {
        pState.SaveRunLog();
    } catch (const std::exception& lError) {
        // The log cannot reach its file; the trace still has the reason.
        SendDebugError(lError.what());
        lFail(cExitLogFailed);
    }
    return lExit;
}
