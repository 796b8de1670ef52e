// The metrics file of the unattended run: the figures of the last run, in the
// Prometheus text exposition format that node_exporter's textfile collector
// reads, so that monitoring sees a run that failed or that no longer runs.
#pragma once

#include <cstddef>
#include <string>

#include "records/failures.h"

class TdmMain;

struct tyRunMetrics {
    double EndTime = 0;  // Unix time in seconds
    double Duration = 0; // seconds
    int ExitStatus = 0;
    std::size_t TicketsRead = 0;
    int Unassigned = 0;
    int WithoutUpdate = 0;
    int Gt10Exchanges = 0;
    std::size_t To = 0;
    std::size_t Cc = 0;
    tyFailures Failures; // counted by kind
    int Errors = 0;      // errors that stopped a stage
    // Unix time of the end of the last run that sent a report; 0: none known.
    double LastReportSent = 0;
};

// The name every metric of the file begins with.
inline constexpr const char* cMetricsPrefix = "pelvarnelitsm_";

// The file's text: each metric with its HELP and TYPE lines, every failure
// kind named (0 when none), numbers in the C form whatever the locale.
std::string RunMetricsText(const tyRunMetrics& pMetrics);
// The time of the last report sent that a previous file's text gives; 0 when
// it gives none.
double LastReportSentIn(const std::string& pText);

// The metrics of the run pState just made, ending with pExit: the figures of
// the run, and the time of the last report sent (now when this run sent one,
// else what the previous file says).
tyRunMetrics RunMetricsOf(const TdmMain& pState, int pExit);
// Replaces the file of the settings' MetricsFile (a relative path is taken
// in the data folder) as a whole, mode 0644. Returns "" when written or when
// no file is set, else why not (also traced).
std::string WriteRunMetrics(const TdmMain& pState, const tyRunMetrics& pMetrics);
