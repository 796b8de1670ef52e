/*
 * Tests each ticket against three independent rules and collects the indexes of those that match.
 * ClassifyTickets builds a working calendar only when it is enabled and hands the same pointer to
 * the two time rules, where null means plain elapsed time. The second rule is an object, so its
 * limit and lookup sets are computed once before the loop. Times are compared as whole
 * milliseconds rather than as fractional dates.
 */
#include "classification.h"

#include <QString>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "common/datetime.h"
#include "timestamps.h"

namespace {

// Empty once blanks and control characters are stripped from both ends.
bool IsBlank(std::string_view pText)
{
    // Without the cast, bytes of non-ASCII UTF-8 letters would be negative where char is signed,
    // and a name written only in such letters would count as blank.
    for (const char lChar : pText)
        if (static_cast<unsigned char>(lChar) > ' ')
            return false;
    return true;
}

QString Folded(std::string_view pText)
{
    // The size is passed along because a string_view need not end in a null character. Folding in
    // Unicode also matches accented letters whatever their case.
    return QString::fromUtf8(pText.data(), static_cast<qsizetype>(pText.size())).toCaseFolded();
}

// Rule 1. pCalendar null: every minute counts.
bool IsUnassignedTicket(const tyRestTicket& pTicket, TDateTime pExtraction, int pNbMinutes,
                        const TWorkingCalendar* pCalendar)
{
    if (!IsBlank(pTicket.assignedUser.name))
        return false;
    const TDateTime lCreation = RestTimestamp2DateTime(pTicket.creationDate);
    const std::int64_t lMs = pCalendar ? pCalendar->MsBetween(lCreation, pExtraction)
                                       : WholeMs(pExtraction) - WholeMs(lCreation);
    // The division drops the started minute: with a limit of 15, an age of 15 min 59 s gives 15
    // and does not match, while 16 min does. The absolute value makes a creation time after the
    // extraction count by its distance.
    return std::llabs(lMs) / 60000 > pNbMinutes;
}

// Rule 2, with the ignore list and the followed teams prepared once.
class TNotUpdatedRule {
public:
    TNotUpdatedRule(TDateTime pReportTime, int pNbDays,
                    const std::vector<std::string>& pStatusToIgnore,
                    const tyRestTeams& pSelectedTeams, const TWorkingCalendar* pCalendar)
        : FReportTime(pReportTime)
        , FCalendar(pCalendar)
    {
        // Only the limit of the chosen mode is set, and Matches must test that same one. The casts
        // widen before multiplying: 25 days are already 2,160,000,000 ms, beyond a 32-bit int.
        if (pCalendar)
            FMaxAgeMs = static_cast<std::int64_t>(pNbDays) * pCalendar->DayMs();
        else
            FLimit = WholeMs(pReportTime) - static_cast<std::int64_t>(pNbDays) * 86400000;
        for (const auto& lStatus : pStatusToIgnore)
            FIgnored.insert(Folded(lStatus));
        for (const auto& lTeam : pSelectedTeams)
            FTeams.insert(lTeam.id);
    }

    bool Matches(const tyRestTicket& pTicket) const
    {
        const TDateTime lLastUpdate = RestTimestamp2DateTime(pTicket.lastUpdate);
        // An update exactly at the limit is still recent enough in both modes.
        if (FCalendar) {
            if (FCalendar->MsBetween(lLastUpdate, FReportTime) <= FMaxAgeMs)
                return false;
        } else if (WholeMs(lLastUpdate) >= FLimit) {
            return false;
        }
        // With no followed teams the set is empty and this rule matches no ticket.
        if (!FTeams.contains(pTicket.assignedTeam.id))
            return false;
        return !FIgnored.contains(Folded(pTicket.status._reference));
    }

private:
    TDateTime FReportTime;
    // Not owned; the calendar must outlive the rule.
    const TWorkingCalendar* FCalendar;
    std::int64_t FLimit = 0;    // without calendar: last updates strictly before this are too old
    std::int64_t FMaxAgeMs = 0; // with it: more working time than this since the last update
    std::unordered_set<QString> FIgnored;
    std::unordered_set<std::int32_t> FTeams;
};

} // namespace

tyClassification ClassifyTickets(const tyRestTickets& pTickets,
                                 const tyClassificationParams& pParams)
{
    tyClassification lResult;
    std::optional<TWorkingCalendar> lCalendar;
    if (pParams.WorkingTime.Enabled)
        lCalendar.emplace(pParams.WorkingTime);
    // Points into the optional, so lCalendar must not be reset or refilled while the rules are in
    // use.
    const TWorkingCalendar* lWorking = lCalendar ? &*lCalendar : nullptr;
    const TNotUpdatedRule lNotUpdated(pParams.ReportTime, pParams.NbDays, pParams.StatusToIgnore,
                                      pParams.SelectedTeams, lWorking);
    // The indexes stored here are valid only while pTickets keeps its order and size.
    for (std::size_t lIndex = 0; lIndex < pTickets.size(); ++lIndex) {
        const tyRestTicket& lTicket = pTickets[lIndex];
        if (IsUnassignedTicket(lTicket, pParams.ExtractionTickets, pParams.NbMinutes, lWorking))
            lResult.Unassigned.push_back(lIndex);
        if (lNotUpdated.Matches(lTicket))
            lResult.WithoutUpdate.push_back(lIndex);
        if (lTicket.tenExchangesAdded)
            lResult.Gt10Exch.push_back(lIndex);
    }
    return lResult;
}
