// What the status line at the bottom of the main window says after each
// command, composed from the command's outcome so that the window only shows
// it. Plain words for the user; the trace keeps the details.
#pragma once

#include <cstddef>
#include <string>

#include "records/failures.h"

struct tyCommandStatus {
    std::string Text;
    bool Failure = false; // shown with a warning icon and colour
    bool operator==(const tyCommandStatus&) const = default;
};

// How "Get tickets" ended.
enum class TTicketsEnd {
    teLoaded,         // the queries ran (some may have failed: see the failures)
    teNoOrganization, // nothing is followed
    teNoToken,        // no token could be obtained
};

// "180 open tickets from 3 organizations", or how many queries failed and
// why: "Get tickets: 9 of 9 queries failed: <cause>" when all failed alike,
// else the places grouped by cause ("Acme (French search), Beta: HTTP 500;
// Gamma: not JSON"), each cause once and the whole bounded in length.
tyCommandStatus GetTicketsStatus(TTicketsEnd pEnd, std::size_t pTickets, std::size_t pOrganizations,
                                 const tyFailures& pFailures);

// "Report: 29 unassigned, 23 without update, 34 > 10 exchanges; 13 To, 0 Cc",
// with what the report may miss (pTicketFailures: the last "Get tickets";
// pFailures: the report's own look-ups).
struct tyReportFigures {
    int Unassigned = 0;
    int WithoutUpdate = 0;
    int Gt10Exch = 0;
    std::size_t To = 0;
    std::size_t Cc = 0;
};
tyCommandStatus GenerateMailStatus(const tyReportFigures& pFigures,
                                   const tyFailures& pTicketFailures, const tyFailures& pFailures);

// "Report sent to <pTo> and 2 in copy", "Report not sent: <cause>".
// pGenerated: a report was there to send; pError: the mailer's error ("" sent).
tyCommandStatus SendMailStatus(bool pGenerated, const std::string& pError, const std::string& pTo,
                               std::size_t pCopies);

// "Organizations & Teams" and "Status & Priorities": pWhat is "the
// organizations and teams" or "the statuses and priorities". A failure reads
// "Could not load <pWhat>: <reason>"; otherwise pDone is shown.
tyCommandStatus ReferenceListsStatus(const std::string& pWhat, bool pLoaded,
                                     const tyFailures& pFailures, const std::string& pDone);

// The long commands, which say on the status line that they run until their
// result replaces it.
enum class TRunningCommand {
    rcOrganizationsAndTeams,
    rcStatusAndPriorities,
    rcGetTickets,
    rcGenerateMail,
    rcSendMail,
};
// "Getting tickets…".
tyCommandStatus RunningStatus(TRunningCommand pCommand);

// The status line's tooltip: the whole text (the line may cut it at the
// window's width), then the hint that a click opens the trace log.
inline constexpr const char* cTraceHint = "Click to open the trace log";
std::string StatusToolTip(const std::string& pText);

// A plain "N things" with the singular for one: Counted(1, "ticket") = "1 ticket".
std::string Counted(std::size_t pCount, const std::string& pSingular,
                    const std::string& pPlural = {});
