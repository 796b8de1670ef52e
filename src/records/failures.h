// What went wrong during a command, in the order a one-request-after-the-other
// run meets it. The trace keeps its own texts; the run log, the exit status,
// the report and the status line read these records.
#pragma once

#include <string>
#include <vector>

#include "common/runstop.h"

enum class TFailureKind {
    fkTransport,    // no connection, TLS refused, connection cut
    fkTimeout,      // the peer did not answer in time
    fkServerError,  // HTTP status 500 or above
    fkUnauthorized, // HTTP 401 or 403
    fkClientError,  // another HTTP 4xx
    fkNotJson,      // an answer that is no JSON
    fkWrongAnswer,  // JSON of the wrong kind, or a required member missing
    fkWriteRefused, // a file could not be written
    fkReadRefused,  // a file could not be read
    fkServerReply,  // a peer's refusal in its own words (an SMTP reply)
    fkLimitReached, // a safety limit of the settings held something back
};

// The subjects of failures that concern no organization and that several
// places name.
inline constexpr const char* cSubjectToken = "token";
inline constexpr const char* cSubjectMail = "mail";

struct tyFailure {
    // An organization's name, or what else failed: "token", "reference lists",
    // "mail", a file's path.
    std::string Subject;
    std::string Query; // one of the cQuery… names; empty when no query
    int Page = 0;      // 1-based; 0 when the failure concerns no page
    int Pages = 0;     // pages announced by the query's first answer; 0 when unknown
    TFailureKind Kind = TFailureKind::fkTransport;
    std::string Reason; // short, never a secret: "HTTP 500", "not JSON", "connection refused"
};

using tyFailures = std::vector<tyFailure>;

// "Acme Logistics / all tickets / page 1: HTTP 500" (the run log's form).
std::string FailureLogText(const tyFailure& pFailure);
// "HTTP 500 on page 2 of 3" (the report's and the status line's form).
std::string FailureCauseText(const tyFailure& pFailure);
// True for a failure of ticket retrieval (it has a query).
bool IsTicketRetrievalFailure(const tyFailure& pFailure);
// How a failure that pState caused is recorded: a time-out for the deadline.
TFailureKind RunStopFailureKind(TRunStop pState);
