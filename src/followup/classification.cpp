#include "classification.h"

#include <QString>
#include <cmath>
#include <cstdint>
#include <unordered_set>

#include "common/datetime.h"
#include "timestamps.h"

namespace {

// Date-times compared in whole milliseconds: day fractions do not hold
// 14 days + 1 ms exactly, whole milliseconds do.
std::int64_t ToMs(TDateTime pValue)
{
    return std::llround(pValue * cMsPerDay);
}

// Empty once blanks and control characters are stripped from both ends.
bool IsBlank(const std::string& pText)
{
    for (const char lChar : pText)
        if (static_cast<unsigned char>(lChar) > ' ')
            return false;
    return true;
}

QString Folded(const std::string& pText)
{
    return QString::fromStdString(pText).toCaseFolded();
}

} // namespace

bool IsUnassignedTicket(const tyRestTicket& pTicket, TDateTime pExtraction, int pNbMinutes)
{
    if (!IsBlank(pTicket.assignedUser.name))
        return false;
    const std::int64_t lCreation = ToMs(RestTimestamp2DateTime(pTicket.creationDate));
    const std::int64_t lMinutes = std::llabs(ToMs(pExtraction) - lCreation) / 60000;
    return lMinutes > pNbMinutes;
}

bool IsGt10ExchangesTicket(const tyRestTicket& pTicket)
{
    return pTicket.tenExchangesAdded;
}

struct TNotUpdatedRule::tyImpl {
    std::int64_t Limit = 0; // last updates strictly before this are too old
    std::unordered_set<QString> Ignored;
    std::unordered_set<std::int32_t> Teams;
};

TNotUpdatedRule::TNotUpdatedRule(TDateTime pNow, int pNbDays,
                                 const std::vector<std::string>& pStatusToIgnore,
                                 const tyRestTeams& pSelectedTeams)
    : FImpl(std::make_unique<tyImpl>())
{
    FImpl->Limit = ToMs(pNow) - static_cast<std::int64_t>(pNbDays) * 86400000;
    for (const auto& lStatus : pStatusToIgnore)
        FImpl->Ignored.insert(Folded(lStatus));
    for (const auto& lTeam : pSelectedTeams)
        FImpl->Teams.insert(lTeam.id);
}

TNotUpdatedRule::~TNotUpdatedRule() = default;

bool TNotUpdatedRule::Matches(const tyRestTicket& pTicket) const
{
    if (ToMs(RestTimestamp2DateTime(pTicket.lastUpdate)) >= FImpl->Limit)
        return false;
    if (!FImpl->Teams.contains(pTicket.assignedTeam.id))
        return false;
    return !FImpl->Ignored.contains(Folded(pTicket.status._reference));
}

bool IsNotUpdatedTicket(const tyRestTicket& pTicket, TDateTime pNow, int pNbDays,
                        const std::vector<std::string>& pStatusToIgnore,
                        const tyRestTeams& pSelectedTeams)
{
    return TNotUpdatedRule(pNow, pNbDays, pStatusToIgnore, pSelectedTeams).Matches(pTicket);
}

tyClassification ClassifyTickets(const tyRestTickets& pTickets,
                                 const tyClassificationParams& pParams)
{
    tyClassification lResult;
    const TNotUpdatedRule lNotUpdated(pParams.Now, pParams.NbDays, pParams.StatusToIgnore,
                                      pParams.SelectedTeams);
    for (std::size_t lIndex = 0; lIndex < pTickets.size(); ++lIndex) {
        const tyRestTicket& lTicket = pTickets[lIndex];
        if (IsUnassignedTicket(lTicket, pParams.ExtractionTickets, pParams.NbMinutes))
            lResult.Unassigned.push_back(lIndex);
        if (lNotUpdated.Matches(lTicket))
            lResult.WithoutUpdate.push_back(lIndex);
        if (IsGt10ExchangesTicket(lTicket))
            lResult.Gt10Exch.push_back(lIndex);
    }
    return lResult;
}
