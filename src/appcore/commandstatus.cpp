#include "commandstatus.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "common/trace.h"

namespace {

// Starts with its own full stop, so the text it is appended to must end without one.
const char* const cDetails = ". Details in the trace.";

// Bounds that keep one status line readable whatever the service names or
// says: the trace has the rest.
constexpr std::size_t cMaxReasonBytes = 160;
constexpr std::size_t cMaxNameBytes = 40;
constexpr std::size_t cMaxCauses = 3;
constexpr std::size_t cMaxPlaces = 3;
// All open tickets and the two searches for the supervisor's note.
constexpr std::size_t cQueriesPerOrganization = 3;

// pText cut to at most pMax bytes, on a character boundary, with "…" when cut.
// Secrets are masked before the cut: the start of a secret left by a cut
// would no longer be recognised as one.
std::string Clipped(const std::string& pText, std::size_t pMax)
{
    const std::string lText = RedactSecrets(pText);
    if (lText.size() <= pMax)
        return lText;
    std::size_t lEnd = pMax;
    while (lEnd > 0 && (static_cast<unsigned char>(lText[lEnd]) & 0xC0) == 0x80)
        --lEnd;
    return lText.substr(0, lEnd) + "\u2026";
}

// The reason of the first failure, "" when none was recorded.
std::string FirstReason(const tyFailures& pFailures)
{
    return pFailures.empty() ? std::string() : Clipped(pFailures.front().Reason, cMaxReasonBytes);
}

// The first ticket failure of each organization, in the order met.
std::vector<const tyFailure*> FirstOfEachOrganization(const tyFailures& pFailures)
{
    std::vector<const tyFailure*> lFirst;
    for (const tyFailure& lFailure : pFailures)
        if (IsTicketRetrievalFailure(lFailure) &&
            std::none_of(lFirst.begin(), lFirst.end(), [&](const tyFailure* pSeen) {
                return pSeen->Subject == lFailure.Subject;
            }))
            lFirst.push_back(&lFailure);
    return lFirst;
}

// "A, B and C", or "A, B, C and 4 more" past pMax items.
std::string Enumeration(const std::vector<std::string>& pItems, std::size_t pMax)
{
    const std::size_t lShown = pItems.size() > pMax ? pMax : pItems.size();
    std::string lText;
    for (std::size_t i = 0; i < lShown; ++i) {
        if (i > 0)
            lText += i + 1 == pItems.size() ? " and " : ", ";
        lText += pItems[i];
    }
    if (lShown < pItems.size())
        lText += " and " + std::to_string(pItems.size() - lShown) + " more";
    return lText;
}

// "Acme, Beta and Gamma".
std::string OrganizationNames(const tyFailures& pFailures)
{
    std::vector<std::string> lNames;
    for (const tyFailure* lFailure : FirstOfEachOrganization(pFailures))
        lNames.push_back(Clipped(lFailure->Subject, cMaxNameBytes));
    return Enumeration(lNames, cMaxPlaces);
}

// The queries of one organization that failed for one cause.
struct tyFailedPlace {
    std::string Organization;
    std::vector<std::string> Queries; // "all tickets at page 2", "French search"
};

// The queries that failed for one cause, by organization in the order met.
struct tyCauseGroup {
    std::string Reason;
    std::vector<tyFailedPlace> Places;
};

// A reason as a cause: without the time libcurl took to fail ("… port 443
// after 3 ms") and the bytes an answer over the cap had brought ("… (70001
// received)"), which differ from one query to the next for the same cause.
std::string CauseOf(const std::string& pReason)
{
    struct tyMeasure {
        std::string_view Before, After;
    };
    constexpr tyMeasure cMeasures[] = {{" after ", " ms"}, {" (", " received)"}};
    std::string lCause = pReason;
    for (const tyMeasure& lMeasure : cMeasures)
        for (size_t lAt = lCause.find(lMeasure.Before); lAt != std::string::npos;
             lAt = lCause.find(lMeasure.Before, lAt + 1)) {
            size_t lEnd = lAt + lMeasure.Before.size();
            const size_t lDigits = lEnd;
            while (lEnd < lCause.size() && lCause[lEnd] >= '0' && lCause[lEnd] <= '9')
                ++lEnd;
            if (lEnd > lDigits && lCause.compare(lEnd, lMeasure.After.size(), lMeasure.After) == 0)
                lCause.erase(lAt, lEnd + lMeasure.After.size() - lAt);
        }
    return lCause;
}

// Each failed query once, with its first failure, grouped by that failure's
// cause: a cause that every query met is said once, not once per query.
std::vector<tyCauseGroup> GroupByCause(const tyFailures& pFailures, std::size_t& pQueries)
{
    std::vector<tyCauseGroup> lGroups;
    std::set<std::pair<std::string, std::string>> lSeen;
    for (const tyFailure& lFailure : pFailures) {
        if (!IsTicketRetrievalFailure(lFailure) ||
            !lSeen.emplace(lFailure.Subject, lFailure.Query).second)
            continue;
        const std::string lCause = CauseOf(lFailure.Reason);
        auto lGroup = std::find_if(lGroups.begin(), lGroups.end(),
                                   [&](const tyCauseGroup& p) { return p.Reason == lCause; });
        if (lGroup == lGroups.end())
            lGroup = lGroups.insert(lGroups.end(), {lCause, {}});
        auto lPlace =
            std::find_if(lGroup->Places.begin(), lGroup->Places.end(), [&](const tyFailedPlace& p) {
                return p.Organization == lFailure.Subject;
            });
        if (lPlace == lGroup->Places.end())
            lPlace = lGroup->Places.insert(lGroup->Places.end(), {lFailure.Subject, {}});
        lPlace->Queries.push_back(
            lFailure.Query +
            (lFailure.Page > 0 ? " at page " + std::to_string(lFailure.Page) : std::string()));
    }
    pQueries = lSeen.size();
    return lGroups;
}

// "Acme (all tickets at page 2, French search), Beta: HTTP 500": an
// organization whose every query failed for this cause is named alone.
std::string CauseDetail(const tyCauseGroup& pGroup)
{
    std::vector<std::string> lPlaces;
    for (const tyFailedPlace& lPlace : pGroup.Places) {
        std::string lText = Clipped(lPlace.Organization, cMaxNameBytes);
        if (lPlace.Queries.size() < cQueriesPerOrganization) {
            std::string lQueries;
            for (const std::string& lQuery : lPlace.Queries)
                lQueries += (lQueries.empty() ? "" : ", ") + lQuery;
            lText += " (" + lQueries + ")";
        }
        lPlaces.push_back(lText);
    }
    return Enumeration(lPlaces, cMaxPlaces) + ": " + Clipped(pGroup.Reason, cMaxReasonBytes);
}

// pText and the pointer to the trace, one full stop between them.
std::string WithDetails(std::string pText)
{
    if (!pText.empty() && pText.back() == '.')
        pText.pop_back();
    return pText + cDetails;
}

} // namespace

std::string Counted(std::size_t pCount, const std::string& pSingular, const std::string& pPlural)
{
    // Zero takes the plural, "0 tickets"; pPlural is needed only where adding "s" would be wrong.
    return std::to_string(pCount) + " " +
           (pCount == 1 ? pSingular : (pPlural.empty() ? pSingular + "s" : pPlural));
}

tyCommandStatus GetTicketsStatus(TTicketsEnd pEnd, std::size_t pTickets, std::size_t pOrganizations,
                                 const tyFailures& pFailures)
{
    switch (pEnd) {
    case TTicketsEnd::teNoOrganization:
        return {"Get tickets: no organization is followed; choose them with \"Organizations & "
                "Teams\"",
                true};
    case TTicketsEnd::teNoToken: {
        const std::string lReason = FirstReason(pFailures);
        return {WithDetails("Get tickets: no token could be obtained" +
                            (lReason.empty() ? std::string() : " (" + lReason + ")")),
                true};
    }
    case TTicketsEnd::teLoaded:
        break;
    }
    std::size_t lFailedQueries = 0;
    const std::vector<tyCauseGroup> lGroups = GroupByCause(pFailures, lFailedQueries);
    if (lGroups.empty())
        return {Counted(pTickets, "open ticket") + " from " +
                    Counted(pOrganizations, "organization"),
                false};
    const std::size_t lQueries = cQueriesPerOrganization * pOrganizations;
    std::string lText = "Get tickets: " + std::to_string(lFailedQueries) + " of " +
                        std::to_string(lQueries) + " queries failed";
    // Where they failed matters only when not all failed alike.
    if (lGroups.size() == 1 && lFailedQueries >= lQueries)
        return {WithDetails(lText + ": " + Clipped(lGroups.front().Reason, cMaxReasonBytes)), true};
    std::string lCauses;
    for (std::size_t i = 0; i < lGroups.size() && i < cMaxCauses; ++i)
        lCauses += (i == 0 ? "" : "; ") + CauseDetail(lGroups[i]);
    if (lGroups.size() > cMaxCauses)
        lCauses += "; " + Counted(lGroups.size() - cMaxCauses, "other cause");
    return {WithDetails(lText + " \u2014 " + lCauses), true};
}

tyCommandStatus GenerateMailStatus(const tyReportFigures& pFigures,
                                   const tyFailures& pTicketFailures, const tyFailures& pFailures)
{
    tyCommandStatus lStatus{"Report: " + std::to_string(pFigures.Unassigned) + " unassigned, " +
                                std::to_string(pFigures.WithoutUpdate) + " without update, " +
                                std::to_string(pFigures.Gt10Exch) + " > 10 exchanges; " +
                                std::to_string(pFigures.To) + " To, " +
                                std::to_string(pFigures.Cc) + " Cc",
                            false};
    // The figures stay in the text even when the ticket list was incomplete; the warning is added
    // behind them and the status becomes a failure.
    const std::string lIncomplete = OrganizationNames(pTicketFailures);
    if (!lIncomplete.empty()) {
        lStatus.Text +=
            " \u2014 incomplete: the tickets of " + lIncomplete + " could not all be read";
        lStatus.Failure = true;
    }
    // Unlike the ticket failures, these are not filtered: a single entry of whatever kind adds
    // this warning, with the first reason. Both warnings can follow each other in one line.
    if (!pFailures.empty()) {
        lStatus.Text += " \u2014 the operators could not be loaded (" + FirstReason(pFailures) +
                        "), receivers may be missing";
        lStatus.Failure = true;
    }
    return lStatus;
}

tyCommandStatus SendMailStatus(bool pGenerated, const std::string& pError, const std::string& pTo,
                               std::size_t pCopies)
{
    if (!pGenerated)
        return {"Report not sent: no report was generated; press \"Generate Mail\" first", true};
    if (!pError.empty())
        return {"Report not sent: " + pError, true};
    std::string lText = "Report sent to " + pTo;
    if (pCopies > 0)
        lText += (pTo.empty() ? "" : " and ") + std::to_string(pCopies) + " in copy";
    return {lText, false};
}

tyCommandStatus ReferenceListsStatus(const std::string& pWhat, bool pLoaded,
                                     const tyFailures& pFailures, const std::string& pDone)
{
    // pLoaded decides alone: failures recorded along the way are not shown once the lists are
    // there.
    if (pLoaded)
        return {pDone, false};
    const std::string lReason = FirstReason(pFailures);
    if (lReason.empty())
        return {"Could not load " + pWhat + cDetails, true};
    return {"Could not load " + pWhat + ": " + lReason, true};
}

tyCommandStatus RunningStatus(TRunningCommand pCommand)
{
    switch (pCommand) {
    case TRunningCommand::rcOrganizationsAndTeams:
        return {"Loading the organizations and teams\u2026", false};
    case TRunningCommand::rcStatusAndPriorities:
        return {"Loading the statuses and priorities\u2026", false};
    case TRunningCommand::rcGetTickets:
        return {"Getting tickets\u2026", false};
    case TRunningCommand::rcGenerateMail:
        return {"Generating the report\u2026", false};
    case TRunningCommand::rcSendMail:
        return {"Sending the report\u2026", false};
    }
    return {};
}

std::string StatusToolTip(const std::string& pText)
{
    if (pText.empty())
        return cTraceHint;
    return pText + "\n" + cTraceHint;
}
