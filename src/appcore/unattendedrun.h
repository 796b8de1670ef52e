// The unattended run: started by the main window's timer when the program was
// given an argument, it presses "Get tickets", "Generate Mail" and "Send Mail"
// in that order, writes the run log and tells how the run went through the
// process exit status, so that a scheduler can tell a failed run.
#pragma once

#include <string>
#include <vector>

#include "records/restrecords.h"

class TdmMain;

// What the run presses: the command cores (TCommands), or a stand-in in
// tests. An error escaping one of them is caught by the run. Each press
// leaves what went wrong in the state's FFailures (and, for "Get tickets",
// in FTicketFailures), which the run log and the exit status read.
class IUnattendedCommands {
public:
    virtual ~IUnattendedCommands() = default;
    virtual void ShowRunningPicture() = 0; // imgBigBrother hidden, imgBigBrotherRed shown
    virtual void PressGetTickets() = 0;
    virtual void PressGenerateMail() = 0;
    // Returns the mailer's error, or "" when the report was sent or there was
    // nothing to send.
    virtual std::string PressSendMail() = 0;
    // A token was held after "Get tickets" (false: the service could not be used).
    virtual bool TokenHeld() = 0;
};

// Exit statuses of an unattended run.
enum TUnattendedExit : int {
    cExitOk = 0,         // every stage ran and the report was sent
    cExitNoToken = 2,    // no token could be obtained: nothing was retrieved
    cExitError = 3,      // an error escaped a stage (details in the run log)
    cExitMailFailed = 4, // the report could not be sent
    cExitNoMail = 5,     // nothing was sent (no report to send)
    cExitLogFailed = 6,  // the run log could not be written
    cExitIncomplete = 7, // the report was sent, but some tickets could not be read or some
                         // receivers were left out
    cExitStopped = 8,    // a signal stopped the run before the report was sent
    cExitUsage = 64,     // the command line cannot be used (a bad --profile): nothing started
};
// When several apply, the first one met in the order of the stages wins
// (retrieval, report, sending, then the retrieval's gaps, then the log); a
// stop wins over all of them.

// The bound the sending gets of its own, so that a report still goes out
// after the run's time limit.
inline constexpr int cSendSeconds = 60;
// The run's time limit of these settings, in seconds (cDefaultRunTimeLimit
// when they name none).
int RunTimeLimitSeconds(const tyVarnelITSM& pICI);

// Whether a start with these command-line arguments (the program's name left
// out) is an unattended run: any argument does, except an empty one ("").
bool IsUnattendedStart(const std::vector<std::string>& pArguments);

// Runs the whole sequence on pState and returns the exit status. The run's
// deadline (common/runstop.h) is set at its start from pState.FICI and
// cleared at its end; a stop request met between the stages (or that cut a
// stage short) ends the run at once with " - * WARNING: stopped" and " - END",
// and status cExitStopped.
int RunUnattended(TdmMain& pState, IUnattendedCommands& pCommands);
