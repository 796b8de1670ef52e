#include "records/failures.h"

std::string FailureLogText(const tyFailure& pFailure)
{
    std::string lText = pFailure.Subject;
    if (!pFailure.Query.empty())
        lText += " / " + pFailure.Query;
    if (pFailure.Page > 0)
        lText += " / page " + std::to_string(pFailure.Page);
    return lText + ": " + pFailure.Reason;
}

std::string FailureCauseText(const tyFailure& pFailure)
{
    std::string lText = pFailure.Reason;
    if (pFailure.Page > 0) {
        lText += " on page " + std::to_string(pFailure.Page);
        if (pFailure.Pages > 0)
            lText += " of " + std::to_string(pFailure.Pages);
    }
    return lText;
}

bool IsTicketRetrievalFailure(const tyFailure& pFailure)
{
    return !pFailure.Query.empty();
}

TFailureKind RunStopFailureKind(TRunStop pState)
{
    return pState == TRunStop::rsDeadline ? TFailureKind::fkTimeout : TFailureKind::fkTransport;
}
