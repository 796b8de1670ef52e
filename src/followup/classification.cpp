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

// Rule 1.
bool IsUnassignedTicket(const tyRestTicket& pTicket, std::int64_t pExtractionMs, int pNbMinutes)
{
    if (!IsBlank(pTicket.assignedUser.name))
        return false;
    const std::int64_t lCreation = ToMs(RestTimestamp2DateTime(pTicket.creationDate));
    const std::int64_t lMinutes = std::llabs(pExtractionMs - lCreation) / 60000;
    return lMinutes > pNbMinutes;
}

// Rule 2, with the ignore list and the followed teams prepared once.
class TNotUpdatedRule {
public:
    TNotUpdatedRule(TDateTime pReportTime, int pNbDays,
                    const std::vector<std::string>& pStatusToIgnore,
                    const tyRestTeams& pSelectedTeams)
        : FLimit(ToMs(pReportTime) - static_cast<std::int64_t>(pNbDays) * 86400000)
    {
        for (const auto& lStatus : pStatusToIgnore)
            FIgnored.insert(Folded(lStatus));
        for (const auto& lTeam : pSelectedTeams)
            FTeams.insert(lTeam.id);
    }

    bool Matches(const tyRestTicket& pTicket) const
    {
        if (ToMs(RestTimestamp2DateTime(pTicket.lastUpdate)) >= FLimit)
            return false;
        if (!FTeams.contains(pTicket.assignedTeam.id))
            return false;
        return !FIgnored.contains(Folded(pTicket.status._reference));
    }

private:
    std::int64_t FLimit; // last updates strictly before this are too old
    std::unordered_set<QString> FIgnored;
    std::unordered_set<std::int32_t> FTeams;
};

} // namespace

tyClassification ClassifyTickets(const tyRestTickets& pTickets,
                                 const tyClassificationParams& pParams)
{
    tyClassification lResult;
    const std::int64_t lExtraction = ToMs(pParams.ExtractionTickets);
    const TNotUpdatedRule lNotUpdated(pParams.ReportTime, pParams.NbDays, pParams.StatusToIgnore,
                                      pParams.SelectedTeams);
    for (std::size_t lIndex = 0; lIndex < pTickets.size(); ++lIndex) {
        const tyRestTicket& lTicket = pTickets[lIndex];
        if (IsUnassignedTicket(lTicket, lExtraction, pParams.NbMinutes))
            lResult.Unassigned.push_back(lIndex);
        if (lNotUpdated.Matches(lTicket))
            lResult.WithoutUpdate.push_back(lIndex);
        if (lTicket.tenExchangesAdded)
            lResult.Gt10Exch.push_back(lIndex);
    }
    return lResult;
}
