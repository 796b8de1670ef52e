// Shared by the query files of TdmRest (not part of its interface).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/trace.h"
#include "records/failures.h"
#include "rest/jsonread.h"
#include "rest/restclient.h"

// The reason recorded for a page without an array "content".
constexpr const char* cNoContentArray = "no \"content\" array";

// ---- what went wrong, as the outcome records it (the caller names the
// subject, query and page)

// "HTTP 404": 401 and 403 unauthorized, other 4xx client errors, 500 and
// above server errors.
tyFailure FailureOfStatus(long pStatus);
// A failed request. pStatus: the status of the answer the error was raised
// for (0 when none came), used when the error itself names no status.
tyFailure FailureOfError(const ERestError& pError, long pStatus);
// An answer that cannot be used: of a refusing status (400 and above) it is
// recorded as that status, otherwise as pKind with pReason.
tyFailure FailureOfAnswer(long pStatus, TFailureKind pKind, std::string pReason);
// The same for an answer of the wrong JSON kind (pKind: Empty, Invalid or
// another kind than the one the query needs).
tyFailure FailureOfAnswer(long pStatus, TJsonAnswerKind pKind);

// AnswerIs (rest/jsonread.h), noting the failure in pFault when the answer
// is not of the kind expected.
inline bool AnswerIs(TJsonAnswerKind pKind, TJsonAnswerKind pExpected, long pStatus,
                     std::optional<tyFailure>& pFault)
{
    if (AnswerIs(pKind, pExpected))
        return true;
    pFault = FailureOfAnswer(pStatus, pKind);
    return false;
}

// ---- paged queries

// The pages a paged query asks for at most: those announced, and no more
// than the announced elements fill with one page of slack, so that a page
// count out of all proportion never pages for ever.
std::int32_t PagesToAsk(std::int32_t pTotalPages, bool pHasTotalElements,
                        std::int32_t pTotalElements, std::int32_t pPageSize);
// Warns when a query that ended without a failure read fewer pages than the
// last announced "totalNumberOfPages", or more (one page is always read).
void TracePagesRead(std::int32_t pRead, bool pHasTotalPages, std::int32_t pTotalPages);

// Runs one step of a query; a failure of the request or of the reading of
// its answer is written to the trace as "Erreur API : " + its message and
// ends the step (the query keeps what was read). False after a failure,
// which is then noted in pFault (pResponse: the answer of the step).
template <typename TStep>
bool RunTrapped(TStep&& pStep, std::optional<tyFailure>& pFault, const TRESTResponse& pResponse)
{
    try {
        pStep();
        return true;
    } catch (const ERestError& lError) {
        SendDebugError(std::string("Erreur API : ") + lError.what());
        pFault = FailureOfError(lError, pResponse.StatusCode());
    } catch (const EJsonReadError& lError) {
        SendDebugError(std::string("Erreur API : ") + lError.what());
        pFault = tyFailure{{}, {}, 0, 0, TFailureKind::fkWrongAnswer, lError.what()};
    }
    return false;
}

// The same where nothing is recorded.
template <typename TStep> bool RunTrapped(TStep&& pStep)
{
    std::optional<tyFailure> lIgnored; // the inventory queries record nothing
    const TRESTResponse lNone;
    return RunTrapped(std::forward<TStep>(pStep), lIgnored, lNone);
}

// A compact page request object: {"page":P,"pageSize":S}.
inline std::string PageRequestJson(int pPage, int pPageSize)
{
    return "{\"page\":" + std::to_string(pPage) + ",\"pageSize\":" + std::to_string(pPageSize) +
           "}";
}
