#include "commandstatus.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace {

const char* const cDetails = ". Details in the trace.";

// "all tickets, page 1: HTTP 500" (the query's part of a status line).
std::string QueryDetail(const tyFailure& pFailure)
{
    std::string lText = pFailure.Query;
    if (pFailure.Page > 0)
        lText += ", page " + std::to_string(pFailure.Page);
    return lText + ": " + pFailure.Reason;
}

// The reason of the first failure, "" when none was recorded.
std::string FirstReason(const tyFailures& pFailures)
{
    return pFailures.empty() ? std::string() : pFailures.front().Reason;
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

// "Acme Logistics (all tickets, page 1: HTTP 500), Beta (French search: not
// JSON)": each organization once, with its first failure.
std::string OrganizationsDetail(const tyFailures& pFailures)
{
    std::string lText;
    for (const tyFailure* lFailure : FirstOfEachOrganization(pFailures))
        lText +=
            (lText.empty() ? "" : ", ") + lFailure->Subject + " (" + QueryDetail(*lFailure) + ")";
    return lText;
}

// "Acme, Beta and Gamma".
std::string OrganizationNames(const tyFailures& pFailures)
{
    const std::vector<const tyFailure*> lFirst = FirstOfEachOrganization(pFailures);
    std::string lText;
    for (std::size_t i = 0; i < lFirst.size(); ++i) {
        if (i > 0)
            lText += i + 1 == lFirst.size() ? " and " : ", ";
        lText += lFirst[i]->Subject;
    }
    return lText;
}

} // namespace

std::string Counted(std::size_t pCount, const std::string& pSingular, const std::string& pPlural)
{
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
        return {"Get tickets: no token could be obtained" +
                    (lReason.empty() ? std::string() : " (" + lReason + ")") + cDetails,
                true};
    }
    case TTicketsEnd::teLoaded:
        break;
    }
    std::set<std::pair<std::string, std::string>> lFailedQueries;
    for (const tyFailure& lFailure : pFailures)
        if (IsTicketRetrievalFailure(lFailure))
            lFailedQueries.emplace(lFailure.Subject, lFailure.Query);
    if (lFailedQueries.empty())
        return {Counted(pTickets, "open ticket") + " from " +
                    Counted(pOrganizations, "organization"),
                false};
    return {"Get tickets: " + std::to_string(lFailedQueries.size()) + " of " +
                std::to_string(3 * pOrganizations) + " queries failed \u2014 " +
                OrganizationsDetail(pFailures) + cDetails,
            true};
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
    const std::string lIncomplete = OrganizationNames(pTicketFailures);
    if (!lIncomplete.empty()) {
        lStatus.Text +=
            " \u2014 incomplete: the tickets of " + lIncomplete + " could not all be read";
        lStatus.Failure = true;
    }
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
    if (pLoaded)
        return {pDone, false};
    const std::string lReason = FirstReason(pFailures);
    if (lReason.empty())
        return {"Could not load " + pWhat + cDetails, true};
    return {"Could not load " + pWhat + ": " + lReason, true};
}
