// The receivers a report finds: the primary ones (To) from the tickets its
// tables list, the copied ones (Cc) from the followed teams.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>

#include "records/restrecords.h"

struct tyFoundReceivers {
    TStringList SlRecipientTo;   // final, lower-case, sorted addresses
    TStringList SlRecipientCc;   // the same for the copied ones
    tyRestOperators RecipientTo; // whole records, in the order they were found
    tyRestOperators RecipientCC;
};

// Whom a listed ticket concerns: each member of its team when it is listed
// as unassigned (pUnassigned), else the user it is assigned to. The found
// receivers and the digests both ask this.
void ForEachOperatorConcerned(const tyRestTicket& pTicket, bool pUnassigned,
                              const tyRestTeamsOperators& pTeamsOperators,
                              const std::function<void(std::int32_t pOperatorId)>& pOperator);

// The address a receiver found gets mail at, lower case: "" for an operator
// who is not active or has no notification address.
std::string ReceiverAddress(const tyRestOperator& pOperator);

// The lists it refers to must outlive it.
class TFoundReceivers {
public:
    TFoundReceivers(const tyRestOperators& pOperators, const tyRestTeamsOperators& pTeamsOperators);

    // The receivers a listed ticket concerns (ForEachOperatorConcerned), each once.
    void AddTicket(const tyRestTicket& pTicket, bool pUnassigned);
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
