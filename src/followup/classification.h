// The three rules that pick out the tickets the report is about:
//   1. unassigned: no assigned user, and more than NbMinutes whole minutes
//      between the creation and ExtractionTickets;
//   2. not updated: last update more than NbDays days before ReportTime,
//      status not ignored, assigned team followed;
//   3. more than ten exchanges: the retrieval marked the ticket.
// A ticket may meet several rules; it is then listed under each. The report,
// its counters and the tests all take the lists from ClassifyTickets, so each
// rule and each rule's clock live here only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "followup/workingtime.h"
#include "records/restrecords.h"

struct tyClassificationParams {
    // When "Get tickets" started (the run's FExtractionTickets): the clock of rule 1.
    TDateTime ExtractionTickets = 0;
    // When the report is generated: the clock of rule 2.
    TDateTime ReportTime = 0;
    int NbMinutes = 15;
    int NbDays = 14;
    std::vector<std::string> StatusToIgnore; // letter case ignored
    tyRestTeams SelectedTeams;               // the followed teams
    // When enabled, rule 1 counts working minutes and rule 2 working days.
    tyWorkingTime WorkingTime;
};

// Indexes into the ticket list, in list order, for each rule.
struct tyClassification {
    std::vector<std::size_t> Unassigned;
    std::vector<std::size_t> WithoutUpdate;
    std::vector<std::size_t> Gt10Exch;
    int NbUnassigned() const { return static_cast<int>(Unassigned.size()); }
    int NbWithoutUpdate() const { return static_cast<int>(WithoutUpdate.size()); }
    int NbGt10Exch() const { return static_cast<int>(Gt10Exch.size()); }
};

tyClassification ClassifyTickets(const tyRestTickets& pTickets,
                                 const tyClassificationParams& pParams);
