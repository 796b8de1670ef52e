#include "foundreceivers.h"

#include <QCollator>
#include <QString>
#include <algorithm>
#include <utility>

namespace {

std::string UserKey(std::int32_t pId)
{
    return "USR-" + std::to_string(pId);
}

TStringList FinalAddresses(const tyRestOperators& pRecipients)
{
    TStringList lAddresses;
    for (const auto& lOperator : pRecipients) {
        if (lOperator.status != "ACTIVE" || lOperator.notificationEmail.empty())
            continue;
        std::string lAddress = lOperator.notificationEmail;
        for (char& lChar : lAddress)
            if (lChar >= 'A' && lChar <= 'Z')
                lChar = static_cast<char>(lChar - 'A' + 'a');
        lAddresses.push_back(lAddress);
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

TFoundReceivers::TFoundReceivers(const tyRestOperators& pOperators,
                                 const tyRestTeamsOperators& pTeamsOperators)
    : FOperators(pOperators)
    , FTeamsOperators(pTeamsOperators)
{}

void TFoundReceivers::AddPrimaryTeam(std::int32_t pTeamId)
{
    if (!FKeysTo.insert("TEAM-" + std::to_string(pTeamId)).second)
        return;
    for (const auto& lPair : FTeamsOperators)
        if (lPair.IdTeam == pTeamId)
            AddPrimaryOperator(lPair.IdOperator);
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
            if (FKeysTo.count(lKey) || !lKeysCc.insert(lKey).second)
                continue;
            for (const auto& lOperator : FOperators)
                if (lOperator.id == lPair.IdOperator)
                    lFound.RecipientCC.push_back(lOperator);
        }
    }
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
