// The receivers a report finds: the primary ones (To) from the tickets its
// tables list, the copied ones (Cc) from the followed teams.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "records/restrecords.h"

struct tyFoundReceivers {
    TStringList SlRecipientTo;   // final, lower-case, sorted addresses
    TStringList SlRecipientCc;   // the same for the copied ones
    tyRestOperators RecipientTo; // whole records, in the order they were found
    tyRestOperators RecipientCC;
};

// The lists it refers to must outlive it.
class TFoundReceivers {
public:
    TFoundReceivers(const tyRestOperators& pOperators, const tyRestTeamsOperators& pTeamsOperators);

    // The team of an unassigned ticket: the team and each of its members, once.
    void AddPrimaryTeam(std::int32_t pTeamId);
    // The user of an assigned ticket, once.
    void AddPrimaryOperator(std::int32_t pOperatorId);
    // The primary receivers completed with their records, every member of a
    // followed team who is no primary receiver copied once, and both lists of
    // addresses: only active operators with a notification address, lower
    // case, sorted by the user's locale, duplicates kept. Moved out: the
    // receivers start again empty.
    tyFoundReceivers Complete(const tyRestTeams& pSelectedTeams);
    // Back to none found.
    void Clear();

private:
    const tyRestOperators& FOperators;
    const tyRestTeamsOperators& FTeamsOperators;
    tyRestOperators FRecipientTo;            // only their id until Complete
    std::unordered_set<std::string> FKeysTo; // "TEAM-<id>" and "USR-<id>" added
};
