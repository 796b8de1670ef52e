#include "unattendedrun.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <exception>

#include "appcore/programstate.h"
#include "appcore/runmetrics.h"
#include "common/runstop.h"
#include "common/trace.h"
#include "report/reportmail.h"

namespace {

bool StopRequested()
{
    return RunStopState() == TRunStop::rsStopped;
}

// Runs one stage; an escaping error is written to the run log and the trace
// instead of ending the sequence, so that the log always reaches " - END".
// An error that a stop request caused is the stop's: its own line tells it.
template <typename TStage> bool RunStage(TdmMain& pState, TStage&& pStage)
{
    std::string lError;
    try {
        pStage();
        return true;
    } catch (const std::exception& lException) {
        lError = lException.what();
    } catch (...) {
        lError = "unknown error";
    }
    SendDebugError(lError);
    if (!StopRequested()) {
        pState.RunLog().AddLogLine(" - ERROR: " + lError);
        ++pState.FRunErrors;
    }
    return false;
}

std::string SignalName(int pSignal)
{
    switch (pSignal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(pSignal);
    }
}

// One line per failure of the last stage, after the figures it concerns
// (before the blank line that closes the retrieval's block).
void AddWarningLines(TdmMain& pState, const tyFailures& pFailures)
{
    if (pFailures.empty())
        return;
    const bool lBlankLast =
        !pState.RunLog().FslLog.empty() && pState.RunLog().FslLog.back().empty();
    if (lBlankLast)
        pState.RunLog().FslLog.pop_back();
    for (const tyFailure& lFailure : pFailures)
        pState.RunLog().AddLogLine(" - * WARNING: " + FailureLogText(lFailure));
    pState.FRunFailures.insert(pState.FRunFailures.end(), pFailures.begin(), pFailures.end());
    if (lBlankLast)
        pState.RunLog().FslLog.emplace_back();
}

// The metrics file, when the settings name one, with the run's figures as
// they stand at its end; a file that cannot be written is a warning of the
// run, which did its job all the same.
tyRunMetrics WriteMetrics(TdmMain& pState, int pExit)
{
    const tyRunMetrics lMetrics = RunMetricsOf(pState, pExit);
    if (const std::string lError = WriteRunMetrics(pState, lMetrics); !lError.empty())
        pState.RunLog().AddLogLine(" - * WARNING: metrics file: " + lError);
    return lMetrics;
}

// A run log that could not be saved changes the status the metrics told.
void RewriteMetrics(const TdmMain& pState, tyRunMetrics pMetrics, int pExit)
{
    if (pMetrics.ExitStatus == pExit)
        return;
    pMetrics.ExitStatus = pExit;
    WriteRunMetrics(pState, pMetrics); // the run log is lost already: the trace tells
}

// The metrics, the last line, then the log saved; pExit unless the log cannot
// be saved.
int EndRun(TdmMain& pState, int pExit)
{
    const tyRunMetrics lMetrics = WriteMetrics(pState, pExit);
    pState.RunLog().AddLogLine(" - END");
    try {
        pState.RunLog().SaveRunLog();
    } catch (const std::exception& lError) {
        // The log cannot reach its file; the trace still has the reason.
        SendDebugError(lError.what());
        if (pExit == cExitOk)
            pExit = cExitLogFailed;
    }
    RewriteMetrics(pState, lMetrics, pExit);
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

int RunTimeLimitSeconds(const tyVarnelITSM& pICI)
{
    return pICI.RunTimeLimit > 0 ? pICI.RunTimeLimit : cDefaultRunTimeLimit;
}

namespace {

// The run log and the status of a run that a signal stopped: what was not
// done is left undone, nothing is sent.
int EndStopped(TdmMain& pState)
{
    const int lSignal = RunStopSignal();
    SendDebugWarning("Run stopped" + (lSignal ? " by " + SignalName(lSignal) : std::string()));
    pState.RunLog().AddLogLine(" - * WARNING: stopped" +
                               (lSignal ? " (" + SignalName(lSignal) + ")" : std::string()));
    WriteMetrics(pState, cExitStopped);
    pState.RunLog().AddLogLine(" - END");
    try {
        pState.RunLog().SaveRunLog();
    } catch (const std::exception& lError) {
        // The status already tells the stop; the trace keeps why the log is missing.
        SendDebugError(lError.what());
    }
    return cExitStopped;
}

int RunSequence(TdmMain& pState, IUnattendedCommands& pCommands)
{
    pState.RunLog().FslLog.clear();
    pState.FRunFailures.clear();
    pState.FRunErrors = 0;
    pState.FReportSent = false;
    pState.RunLog().AddLogLine(" - BEGIN");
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
        pState.RunLog().AddLogLine(" - ERROR: " + FailureLogText(lFailure));
        pState.FRunFailures.push_back(lFailure);
        lFail(cExitError);
    }

    // A fresh installation (or a configuration that could not be read) has
    // no instance to ask: nobody is contacted, and the log says what is missing.
    if (const std::string lMissing = pState.InstanceNotConfigured(); !lMissing.empty()) {
        pState.RunLog().AddLogLine(" - ERROR: the instance is not configured: " + lMissing);
        ++pState.FRunErrors;
        lFail(cExitError);
        return EndRun(pState, lExit);
    }

    pState.FFailures.clear();
    pState.FTicketFailures.clear();
    pState.RunLog().AddLogLine(" - Retrieve all tickets");
    if (StopRequested())
        return EndStopped(pState);
    // A stage whose error escaped has its " - ERROR: " line: no warning repeats it.
    if (!RunStage(pState, [&] { pCommands.PressGetTickets(); })) {
        if (StopRequested())
            return EndStopped(pState);
        lFail(cExitError);
    } else {
        if (StopRequested())
            return EndStopped(pState);
        if (!pCommands.TokenHeld() && !pState.FSelectedOrganizations.empty())
            lFail(cExitNoToken);
        AddWarningLines(pState, pState.FFailures);
    }
    // The queries cut short say so each; this line says why, once.
    if (RunStopState() == TRunStop::rsDeadline && !pState.FTicketFailures.empty())
        AddWarningLines(
            pState, {{"run deadline", "", 0, 0, TFailureKind::fkLimitReached,
                      "the run time limit of " + std::to_string(RunTimeLimitSeconds(pState.FICI)) +
                          " s (RunTimeLimit) was reached while retrieving the "
                          "tickets: the report lacks the tickets not read by then"}});
    pState.FFailures.clear();

    pState.RunLog().AddLogLine(" - Generate email");
    const bool lGenerated = RunStage(pState, [&] { pCommands.PressGenerateMail(); });
    if (StopRequested())
        return EndStopped(pState);
    if (!lGenerated)
        lFail(cExitError);
    pState.RunLog().AddLogLine(" - * Unassigned: " + std::to_string(pState.FNbUnassigned));
    pState.RunLog().AddLogLine(" - * Without update: " + std::to_string(pState.FNbWithoutUpdate));
    pState.RunLog().AddLogLine(" - * >10 exchanges: " + std::to_string(pState.FNbGt10Exch));
    pState.RunLog().AddLogLine(" - * To: " + std::to_string(pState.FSlRecipientTo.size()));
    pState.RunLog().AddLogLine(" - * Cc: " + std::to_string(pState.FSlRecipientCc.size()));
    if (lGenerated)
        AddWarningLines(pState, pState.FFailures);

    pState.RunLog().AddLogLine(" - Send email");
    // The report goes out even when the run's time is up: the sending has a
    // short bound of its own.
    SetRunDeadlineIn(
        std::max<std::chrono::milliseconds>(RunTimeLeft(), std::chrono::seconds(cSendSeconds)));
    std::string lMailError;
    const bool lSendRan = RunStage(pState, [&] { lMailError = pCommands.PressSendMail(); });
    if (StopRequested())
        return EndStopped(pState);
    if (!lSendRan)
        lFail(cExitError);
    else if (!lMailError.empty()) {
        pState.RunLog().AddLogLine(" - ERROR: the report could not be sent: " + lMailError);
        for (const tyFailure& lFailure : pState.FFailures)
            if (lFailure.Subject == cSubjectMail)
                pState.FRunFailures.push_back(lFailure);
        lFail(cExitMailFailed);
    } else if (pState.FOutsideWorkingTime) {
        pState.RunLog().AddLogLine(" - * Outside working time: not sent");
        lFail(cExitNoMail);
    } else if (pState.FEmptyReportSkipped) {
        pState.RunLog().AddLogLine(" - * Empty report not sent");
        lFail(cExitNoMail);
    } else if (pState.FUnchangedReportSkipped) {
        pState.RunLog().AddLogLine(" - * Report unchanged: not sent");
        lFail(cExitNoMail);
    } else if (!ReportGenerated(pState.FHtmlContent))
        lFail(cExitNoMail);
    if (pState.FDryRunFiles.size() == 3)
        pState.RunLog().AddLogLine(" - * Dry run, not sent: written to " + pState.FDryRunFiles[0] +
                                   ", " + pState.FDryRunFiles[1] + ", " + pState.FDryRunFiles[2]);
    if (pState.FDigestsSent >= 0)
        pState.RunLog().AddLogLine(" - * Digests: " + std::to_string(pState.FDigestsSent) +
                                   " sent");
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

} // namespace

int RunUnattended(TdmMain& pState, IUnattendedCommands& pCommands)
{
    // Every request, retry and wait of the run counts against one limit.
    SetRunDeadlineIn(std::chrono::seconds(RunTimeLimitSeconds(pState.FICI)));
    pState.FRunStarted = std::chrono::steady_clock::now();
    const int lExit = RunSequence(pState, pCommands);
    ClearRunDeadline();
    return lExit;
}
