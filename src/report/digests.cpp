/*
 * Splits a report's classified tickets by mail address and makes one mail of each share.
 * DigestLists walks the three lists once to count the receivers and, within the limit, again to
 * hand out ticket indexes, then sorts. MakeDigests renders each receiver's lists, and
 * DigestMailMessage turns one rendered digest into a mail. The indexes point into the same ticket
 * list throughout, so its order must not change between classification and rendering.
 */
#include "digests.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "followup/timestamps.h"
#include "report/reportmail.h"
#include "report/reporttext.h"

namespace {

// Oldest first by the moment the list's delay counts from; stable, so list
// order among equals.
void MostDelayedFirst(std::vector<std::size_t>& pIndexes, const tyRestTickets& pTickets,
                      bool pByLastUpdate)
{
    // Timestamps are converted once per ticket, not at each comparison. Tickets 4, 7 and 9 created
    // on days 3, 1 and 1 come out as 7, 9, 4, the tie keeping its order.
    std::vector<std::pair<TDateTime, std::size_t>> lKeyed;
    lKeyed.reserve(pIndexes.size());
    for (const std::size_t lIndex : pIndexes) {
        const tyRestTicket& lTicket = pTickets[lIndex];
        lKeyed.emplace_back(
            RestTimestamp2DateTime(pByLastUpdate ? lTicket.lastUpdate : lTicket.creationDate),
            lIndex);
    }
    std::stable_sort(lKeyed.begin(), lKeyed.end(),
                     [](const auto& pA, const auto& pB) { return pA.first < pB.first; });
    for (std::size_t i = 0; i < lKeyed.size(); ++i)
        pIndexes[i] = lKeyed[i].second;
}

} // namespace

tyDigestLists DigestLists(const tyRestTickets& pTickets, const tyClassification& pLists,
                          const tyRestOperators& pOperators,
                          const tyRestTeamsOperators& pTeamsOperators, std::size_t pMaxDigests)
{
    tyDigestLists lResult;
    // Each operator's usable address, once; an unusable one is told once.
    std::unordered_map<std::int32_t, std::string> lAddressOf;
    // Kept apart so that an unusable address is reported only when a listed ticket concerns its
    // operator.
    std::unordered_map<std::int32_t, std::string> lUnusableOf;
    for (const tyRestOperator& lOperator : pOperators) {
        std::string lAddress = ReceiverAddress(lOperator);
        // Operators without an address enter neither map: both passes skip them, and they are not
        // told as left out.
        if (lAddress.empty())
            continue;
        tyMailAddress lUsable;
        if (UsableFoundAddress(lAddress, lUsable))
            lAddressOf.emplace(lOperator.id, lUsable.Address);
        else
            lUnusableOf.emplace(lOperator.id, std::move(lAddress));
    }
    std::set<std::string> lLeftOut;

    // Who is concerned, by address, in the order of the addresses.
    struct tyPerson {
        tyClassification Lists;
    };
    std::map<std::string, tyPerson> lPersons;
    // Ties each source list to the member it fills, so both passes share one loop; only the first
    // list goes by team.
    const struct {
        const std::vector<std::size_t>& Indexes;
        bool Unassigned;
        std::vector<std::size_t> tyClassification::*List;
    } cLists[] = {
        {pLists.Unassigned, true, &tyClassification::Unassigned},
        {pLists.WithoutUpdate, false, &tyClassification::WithoutUpdate},
        {pLists.Gt10Exch, false, &tyClassification::Gt10Exch},
    };
    // Whom a ticket concerns; a team's members are looked up once, not for
    // each of its unassigned tickets.
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> lTeamMembers;
    std::vector<std::int32_t> lAssignee(1);
    // The result is a reference, and for an assigned ticket the next such call overwrites it:
    // finish with one ticket's operators before asking for another's.
    auto lConcerned = [&](const tyRestTicket& pTicket,
                          bool pUnassigned) -> const std::vector<std::int32_t>& {
        if (!pUnassigned) {
            lAssignee.clear();
            ForEachOperatorConcerned(pTicket, false, pTeamsOperators,
                                     [&](std::int32_t pId) { lAssignee.push_back(pId); });
            return lAssignee;
        }
        // Not a structured binding: clang 14 refuses to capture one in a lambda.
        const auto lEmplaced = lTeamMembers.try_emplace(pTicket.assignedTeam.id);
        std::vector<std::int32_t>& lMembers = lEmplaced.first->second;
        // True only when the team is new. A team without members keeps its empty entry, so it is
        // not searched for again.
        if (lEmplaced.second)
            ForEachOperatorConcerned(pTicket, true, pTeamsOperators,
                                     [&](std::int32_t pId) { lMembers.push_back(pId); });
        return lMembers;
    };
    // First only who: the limit is known before any list is built.
    for (const auto& lList : cLists)
        for (const std::size_t lIndex : lList.Indexes)
            for (const std::int32_t lOperatorId : lConcerned(pTickets[lIndex], lList.Unassigned)) {
                // A known address is left as it is, so the map's size is the number of distinct
                // receivers.
                if (const auto lFound = lAddressOf.find(lOperatorId); lFound != lAddressOf.end())
                    lPersons.try_emplace(lFound->second);
                else if (const auto lUnusable = lUnusableOf.find(lOperatorId);
                         lUnusable != lUnusableOf.end())
                    lLeftOut.insert(lUnusable->second);
            }
    lResult.LeftOut.assign(lLeftOut.begin(), lLeftOut.end());
    lResult.Found = lPersons.size();
    // Found and LeftOut are already set, so the caller can still report them. With a limit of 50,
    // 51 receivers give no list, not the first 50.
    if (lResult.Found > pMaxDigests) {
        lResult.OverLimit = true;
        return lResult;
    }

    for (const auto& lList : cLists)
        for (const std::size_t lIndex : lList.Indexes)
            for (const std::int32_t lOperatorId : lConcerned(pTickets[lIndex], lList.Unassigned)) {
                const auto lFound = lAddressOf.find(lOperatorId);
                if (lFound == lAddressOf.end())
                    continue;
                // Looking at the last entry is enough: all operators of one ticket come before the
                // next ticket, so two sharing an address on ticket 7 both find 7 at the back.
                std::vector<std::size_t>& lTarget = lPersons[lFound->second].Lists.*lList.List;
                // Two operators of one address: the ticket once.
                if (lTarget.empty() || lTarget.back() != lIndex)
                    lTarget.push_back(lIndex);
            }
    for (auto& [lAddress, lPerson] : lPersons) {
        tyDigestList lDigest;
        lDigest.Address = lAddress;
        lDigest.Lists = std::move(lPerson.Lists);
        // Sorting waits until here because the duplicate test above needs the order of arrival.
        MostDelayedFirst(lDigest.Lists.Unassigned, pTickets, false);
        MostDelayedFirst(lDigest.Lists.WithoutUpdate, pTickets, true);
        MostDelayedFirst(lDigest.Lists.Gt10Exch, pTickets, false);
        // With 5 and 8 in WithoutUpdate and 8 in Gt10Exch, the set holds two tickets, not three.
        std::unordered_set<std::size_t> lDistinct;
        for (const auto* lIndexes :
             {&lDigest.Lists.Unassigned, &lDigest.Lists.WithoutUpdate, &lDigest.Lists.Gt10Exch})
            lDistinct.insert(lIndexes->begin(), lIndexes->end());
        lDigest.NbTickets = lDistinct.size();
        lResult.Receivers.push_back(std::move(lDigest));
    }
    return lResult;
}

tyDigests MakeDigests(const tyReportInput& pInput, const tyClassification& pLists, bool pPlainText,
                      std::size_t pMaxDigests)
{
    tyDigestLists lLists =
        DigestLists(pInput.Tickets, pLists, pInput.Operators, pInput.TeamsOperators, pMaxDigests);
    tyDigests lDigests;
    lDigests.Found = lLists.Found;
    lDigests.OverLimit = lLists.OverLimit;
    lDigests.LeftOut = std::move(lLists.LeftOut);
    // Over the limit there are no Receivers, so no mail is rendered, while the count and the
    // left-out addresses still go back.
    for (tyDigestList& lList : lLists.Receivers) {
        TReportGenerator lGenerator(pInput);
        tyDigest lDigest;
        lDigest.Address = lList.Address;
        lDigest.NbTickets = lList.NbTickets;
        lDigest.HtmlContent = lGenerator.Generate(std::move(lList.Lists)).HtmlContent;
        if (pPlainText)
            lDigest.TextContent = ReportPlainText(lGenerator);
        lDigests.Mails.push_back(std::move(lDigest));
    }
    return lDigests;
}

std::string DigestSubject(std::size_t pNbTickets)
{
    return std::string(cReportMailSubject) + ": your " + std::to_string(pNbTickets) +
           (pNbTickets == 1 ? " ticket" : " tickets");
}

tyMailMessage DigestMailMessage(const tyDigest& pDigest)
{
    tyReportReceivers lReceivers;
    lReceivers.To = pDigest.Address;
    tyMailMessage lMessage =
        ReportMailMessage(pDigest.HtmlContent, lReceivers, pDigest.TextContent);
    // Set after the mail is built, so that the digest's own subject stands.
    lMessage.Subject = DigestSubject(pDigest.NbTickets);
    return lMessage;
}
