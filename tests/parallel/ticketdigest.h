// One line of text per ticket holding every member the ticket reader fills,
// so that two lists compare field by field and a difference shows where.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/restrecords.h"

namespace ticketdigest {

// The separator is written after an empty text too, so an empty field keeps its place. A '|'
// inside a text is not escaped: the line is made for comparing, not for splitting again.
inline void Add(std::string& pOut, std::string_view pText)
{
    pOut += pText;
    pOut += '|';
}
inline void Add(std::string& pOut, long long pValue)
{
    Add(pOut, std::to_string(pValue));
}
// Takes two places, id first, so a right name with a wrong id is still seen as a difference.
inline void Add(std::string& pOut, const tyRestSubName& pSub)
{
    Add(pOut, pSub.id);
    Add(pOut, pSub.name);
}
inline void Add(std::string& pOut, const tyRestSubDescription& pSub)
{
    Add(pOut, pSub.id);
    Add(pOut, pSub.description);
}
inline void Add(std::string& pOut, const tyRestSubReference& pSub)
{
    Add(pOut, pSub.id);
    Add(pOut, pSub.reference);
}

} // namespace ticketdigest

// Two tickets that differ only in a member not added here give the same line, so a new member the
// reader fills needs its own Add. The order is free as long as both sides of a comparison come
// from this function.
inline std::string TicketDigest(const tyRestTicket& t)
{
    using ticketdigest::Add;
    std::string s;
    Add(s, t.tenExchangesAdded);
    Add(s, t.id);
    Add(s, t._type);
    Add(s, t.organization);
    Add(s, t.assignedTeam);
    Add(s, t.assignedUser);
    Add(s, t.title);
    Add(s, t.description);
    Add(s, t.creationDate);
    Add(s, t.lastUpdate);
    Add(s, t.author);
    Add(s, t.authorName);
    Add(s, t.authorEmail);
    Add(s, t.createdBy);
    Add(s, t.authorSite);
    Add(s, t.authorEmailNotify);
    Add(s, t.ticketOrigin);
    Add(s, t.resolutionDelay);
    Add(s, t.slaResolutionDelay);
    Add(s, t.slaCompletionStatus);
    Add(s, t.actualAcknowledgeDate);
    Add(s, t.slaAcknowledgementStatus);
    Add(s, t.priority);
    Add(s, t.status.id);
    Add(s, t.status._reference);
    Add(s, t.status.category);
    Add(s, t.application);
    // Takes as many places as there are properties: a lost one shortens the line and moves
    // everything behind it. Their order counts as well.
    for (const auto& p : t.customProperties) {
        Add(s, p.customProperty);
        Add(s, p.selectedOption);
    }
    Add(s, t.tasksPublic);
    Add(s, t.access);
    Add(s, t.writeAccess);
    Add(s, t.waitingDate);
    Add(s, t.waitingDelay);
    Add(s, t.flagApi);
    Add(s, t.archived);
    Add(s, t.actualResolutionDate);
    Add(s, t.change.changelogDescription);
    Add(s, t.change.changelogType);
    Add(s, t.change.deploymentPlan);
    Add(s, t.change.impact);
    Add(s, t.change.reason);
    Add(s, t.change.risks);
    Add(s, t.change.rollbackPlan);
    // No count is written before the checks, so a lost one shows only by its missing text.
    for (const auto& c : t.checks)
        Add(s, c);
    Add(s, t.incident.incidentImpact);
    Add(s, t.incident.incidentUrgency);
    Add(s, t.sla);
    Add(s, t.startDate);
    Add(s, t.supplier);
    Add(s, t.task);
    Add(s, t._template);
    Add(s, t.theoreticalAcknowledgeDate);
    Add(s, t.theoreticalResolutionDate);
    Add(s, t.validationLevel.description);
    Add(s, t.validationLevel.id);
    Add(s, t.validationLevel.level);
    Add(s, t.validationWorkflow);
    return s;
}

// Lines stand in the order of the tickets, one for each and without sorting, so a list with the
// same tickets in another order compares as different.
inline std::vector<std::string> TicketDigests(const tyRestTickets& pTickets)
{
    std::vector<std::string> lLines;
    lLines.reserve(pTickets.size());
    for (const auto& lTicket : pTickets)
        lLines.push_back(TicketDigest(lTicket));
    return lLines;
}
