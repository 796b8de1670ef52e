/*
 * Gathers the operators a report is for. AddTicket asks ForEachOperatorConcerned whom a ticket
 * concerns and notes each id once in FRecipientTo, with FKeysTo remembering what was met. Complete
 * then swaps the ids for whole records, adds the other members of the followed teams as copies,
 * derives both address lists and leaves the object empty for the next report.
 */
#include "foundreceivers.h"

#include <QCollator>
#include <QString>
#include <algorithm>
#include <utility>

namespace {

std::string UserKey(std::int32_t pId)
{
    // The prefix keeps user 5 and team 5 apart in the one set FKeysTo.
    return "USR-" + std::to_string(pId);
}

TStringList FinalAddresses(const tyRestOperators& pRecipients)
{
    TStringList lAddresses;
    for (const auto& lOperator : pRecipients) {
        std::string lAddress = ReceiverAddress(lOperator);
        if (!lAddress.empty())
            lAddresses.push_back(std::move(lAddress));
    }
    QCollator lCollator; // the user's locale
    lCollator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(lAddresses.begin(), lAddresses.end(),
                     [&lCollator](const std::string& pA, const std::string& pB) {
                         return lCollator.compare(QString::fromStdString(pA),
                                                  QString::fromStdString(pB)) < 0;
                     });
    return lAddresses;
}

} // namespace

void ForEachOperatorConcerned(const tyRestTicket& pTicket, bool pUnassigned,
                              const tyRestTeamsOperators& pTeamsOperators,
                              const std::function<void(std::int32_t pOperatorId)>& pOperator)
{
    if (!pUnassigned) {
        pOperator(pTicket.assignedUser.id);
        return;
    }
    // A team without members calls nobody; an operator paired twice with the team is passed twice,
    // so callers remove duplicates.
    for (const auto& lPair : pTeamsOperators)
        if (lPair.IdTeam == pTicket.assignedTeam.id)
            pOperator(lPair.IdOperator);
}

std::string ReceiverAddress(const tyRestOperator& pOperator)
{
    if (pOperator.status != "ACTIVE" || pOperator.notificationEmail.empty())
        return {};
    std::string lAddress = pOperator.notificationEmail;
    // Only the ASCII letters change, whatever the locale; the bytes of accented characters in
    // UTF-8 fall outside A to Z and stay.
    for (char& lChar : lAddress)
        if (lChar >= 'A' && lChar <= 'Z')
            lChar = static_cast<char>(lChar - 'A' + 'a');
    return lAddress;
}

TFoundReceivers::TFoundReceivers(const tyRestOperators& pOperators,
                                 const tyRestTeamsOperators& pTeamsOperators)
    : FOperators(pOperators)
    , FTeamsOperators(pTeamsOperators)
{}

void TFoundReceivers::AddTicket(const tyRestTicket& pTicket, bool pUnassigned)
{
    // A team met before has all its members already.
    if (pUnassigned && !FKeysTo.insert("TEAM-" + std::to_string(pTicket.assignedTeam.id)).second)
        return;
    ForEachOperatorConcerned(pTicket, pUnassigned, FTeamsOperators,
                             [this](std::int32_t pOperatorId) { AddPrimaryOperator(pOperatorId); });
}

void TFoundReceivers::AddPrimaryTeam(std::int32_t pTeamId)
{
    // A ticket with only its team filled in is enough, as the unassigned path reads nothing else.
    tyRestTicket lTicket;
    lTicket.assignedTeam.id = pTeamId;
    AddTicket(lTicket, true);
}

void TFoundReceivers::AddPrimaryOperator(std::int32_t pOperatorId)
{
    if (!FKeysTo.insert(UserKey(pOperatorId)).second)
        return;
    tyRestOperator lOperator;
    lOperator.id = pOperatorId;
    FRecipientTo.push_back(lOperator);
}

tyFoundReceivers TFoundReceivers::Complete(const tyRestTeams& pSelectedTeams)
{
    tyFoundReceivers lFound;
    lFound.RecipientTo = std::exchange(FRecipientTo, {});
    // An id that no operator has keeps the record holding only that id, so RecipientTo can be
    // longer than its address list.
    for (auto& lRecipient : lFound.RecipientTo)
        for (const auto& lOperator : FOperators)
            if (lOperator.id == lRecipient.id)
                lRecipient = lOperator;

    std::unordered_set<std::string> lKeysCc;
    for (const auto& lTeam : pSelectedTeams) {
        for (const auto& lPair : FTeamsOperators) {
            if (lPair.IdTeam != lTeam.id)
                continue;
            const std::string lKey = UserKey(lPair.IdOperator);
            // Primary receivers are passed over, and lKeysCc stops a member of two followed teams
            // from being copied twice.
            if (FKeysTo.count(lKey) || !lKeysCc.insert(lKey).second)
                continue;
            for (const auto& lOperator : FOperators)
                if (lOperator.id == lPair.IdOperator)
                    lFound.RecipientCC.push_back(lOperator);
        }
    }
    // Not before this point: the loop above still needs the keys to tell who is a primary
    // receiver.
    FKeysTo.clear();
    lFound.SlRecipientTo = FinalAddresses(lFound.RecipientTo);
    lFound.SlRecipientCc = FinalAddresses(lFound.RecipientCC);
    return lFound;
}

void TFoundReceivers::Clear()
{
    FRecipientTo.clear();
    FKeysTo.clear();
}
