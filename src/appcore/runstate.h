// The state of a run: what the commands load, make and found, between one
// command and the next.
#pragma once

#include <chrono>
#include <string>

#include "records/failures.h"
#include "records/restrecords.h"
#include "report/digests.h"
#include "report/htmltexts.h"
#include "report/lastreport.h"

struct tyRunState {
    tyRestOrganizations FOrganizations;
    tyRestTeams FTeams;
    tyRestOperators FOperators;
    tyRestOrganizationsTeamss FOrganizationsTeams;
    tyRestTeamsOperators FTeamsOperators;
    TDateTime FExtractionTickets = 0;
    tyRestTickets FTickets;
    TStringList FHtmlContent;
    // The report as plain text, made only when the settings send it along.
    std::string FTextContent;
    TStringList FSlRecipientTo;
    TStringList FSlRecipientCc;
    tyRestOperators FRecipientTo;
    tyRestOperators FRecipientCC;
    bool FAutomatic = false;
    tyHtmlTexts FHtmlTexts;
    tyRestObjects FStatus;
    tyRestObjects FPriorities;
    int FNbUnassigned = 0;
    int FNbWithoutUpdate = 0;
    int FNbGt10Exch = 0;
    // The sending error of the last "Send Mail" ("" when sent or nothing to send).
    std::string FMailError;
    // The receivers the last "Send Mail" left out while the report went to
    // the others (refused by the server, or unable to travel).
    TStringList FMailLeftOut;
    // Local files that could not be used while the state was prepared (the
    // data folder, the configuration, the report texts); the unattended run
    // writes them to its log.
    tyFailures FStartFailures;
    // What went wrong in the last command (token, lists, tickets, mail, files),
    // in the order met; empty when it all went through.
    tyFailures FFailures;
    // The failures of the last "Get tickets": what the report and the
    // unattended run's exit status say was not read.
    tyFailures FTicketFailures;
    // The last "Send Mail" sent nothing: the report was empty and the
    // settings ask not to send an empty one.
    bool FEmptyReportSkipped = false;
    // The tickets of the three lists of the report generated last, when the
    // settings compare it with the last one sent.
    tyReportTickets FReportTickets;
    // The last "Send Mail" sent nothing: the report listed the same tickets
    // as the last one sent and the settings ask not to send it again.
    bool FUnchangedReportSkipped = false;
    // "Send Mail" writes the report and its receivers to files instead of
    // sending them (the unattended run started with --dry-run).
    bool FDryRun = false;
    // The files the last "Send Mail" of a dry run wrote: report, To, Cc.
    TStringList FDryRunFiles;
    // The digests the last "Generate Mail" made (DigestPerReceiver), and how
    // many the last "Send Mail" sent: -1 when it sent none because the
    // setting is off or the report did not go.
    tyDigests FDigests;
    int FDigestsSent = -1;
    // The last "Send Mail" sent nothing because it was outside working time
    // and the settings send only within it (or the user said not to send).
    bool FOutsideWorkingTime = false;
    // The last "Send Mail" sent the report, to some receivers at least (a dry
    // run sends nothing).
    bool FReportSent = false;
    // What the unattended run's log names as failed, for its metrics file:
    // the failures (by kind) and the errors that stopped a stage.
    tyFailures FRunFailures;
    int FRunErrors = 0;
    std::chrono::steady_clock::time_point FRunStarted;

    // The report, its receivers and its texts, as at creation.
    void ClearReport()
    {
        FHtmlContent.clear();
        FSlRecipientTo.clear();
        FSlRecipientCc.clear();
        FHtmlTexts = {};
    }
};
