// The three rules that pick out the tickets the report is about:
//   1. unassigned: no assigned user, and more than pNbMinutes whole minutes
//      between the creation and the extraction time (FExtractionTickets);
//   2. not updated: last update more than pNbDays days before the time of
//      evaluation ("now"), status not ignored, assigned team followed;
//   3. more than ten exchanges: the retrieval marked the ticket.
// A ticket may meet several rules; it is then listed under each.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "rest/restrecords.h"

// Rule 1. pExtraction is when "Get tickets" started.
bool IsUnassignedTicket(const tyRestTicket& pTicket, TDateTime pExtraction, int pNbMinutes);
// Rule 3.
bool IsGt10ExchangesTicket(const tyRestTicket& pTicket);

// Rule 2 over many tickets: the ignore list and the followed teams are
// prepared once (case-folded statuses, a set of team ids).
class TNotUpdatedRule {
public:
    // pNow is the time of evaluation (the report generation), not the extraction.
    TNotUpdatedRule(TDateTime pNow, int pNbDays, const std::vector<std::string>& pStatusToIgnore,
                    const tyRestTeams& pSelectedTeams);
    ~TNotUpdatedRule();
    TNotUpdatedRule(const TNotUpdatedRule&) = delete;
    TNotUpdatedRule& operator=(const TNotUpdatedRule&) = delete;

    bool Matches(const tyRestTicket& pTicket) const;

private:
    struct tyImpl;
    std::unique_ptr<tyImpl> FImpl;
};

// Rule 2 for one ticket (prepares the lists on every call: use TNotUpdatedRule in loops).
bool IsNotUpdatedTicket(const tyRestTicket& pTicket, TDateTime pNow, int pNbDays,
                        const std::vector<std::string>& pStatusToIgnore,
                        const tyRestTeams& pSelectedTeams);

struct tyClassificationParams {
    TDateTime ExtractionTickets = 0; // FExtractionTickets: the clock of rule 1
    TDateTime Now = 0;               // time of evaluation: the clock of rule 2
    int NbMinutes = 15;
    int NbDays = 14;
    std::vector<std::string> StatusToIgnore;
    tyRestTeams SelectedTeams;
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
